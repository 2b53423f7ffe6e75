// ISO 8601 text: a text that reads writes back to a text that reads to the same value, and every
// date-time written with zone and milliseconds reads back to the same instant.
#include <ctime>
#include <memory>
#include <string>

#include "core/common/time/datetime.h"
#include "core/common/time/time_format_iso.h"
#include "fuzz_support.h"

using Common::DateTime;
using Common::TimeFormatISO;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SilenceSafeAssertions();
    // A zone with summer time, east of UTC, so that offsets and their changes are exercised.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    return 0;
}

namespace
{

constexpr int64_t kDay = 86400;
constexpr int64_t kLastReadable = 253402300799; // 9999-12-31T23:59:59: the reader takes four-digit years

// Years the reader cannot take back: five digits, and the first day of 1601 east of UTC.
bool Readable(const DateTime& value)
{
    return value.Year() <= 9999 && !(value.Year() == 1601 && value.Month() == 1 && value.Day() == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const uint32_t part = data.ConsumeIntegralInRange<uint32_t>(0, 2);
    const uint32_t zone = data.ConsumeBool() ? TimeFormatISO::kWithZone : TimeFormatISO::kNoZone;
    const bool milliseconds = data.ConsumeBool();
    const std::unique_ptr<Common::TimeFormat> format = TimeFormatISO::Create(part, zone, milliseconds);

    const int32_t kind = data.ConsumeBool() ? DateTime::kLocal : DateTime::kUtc;
    const int64_t seconds = data.ConsumeIntegralInRange<int64_t>(DateTime::kMinSeconds + 2 * kDay, kLastReadable - 2 * kDay);
    const uint32_t millisecond = data.ConsumeIntegralInRange<uint32_t>(0, 999);
    const DateTime instant(kind, seconds, millisecond * 1000000u);
    Common::String written;
    const std::unique_ptr<Common::TimeFormat> full = TimeFormatISO::Create(TimeFormatISO::kDateTime, TimeFormatISO::kWithZone, true);
    FUZZ_CHECK(full->Format(instant, written) == written.size() && !written.empty());
    DateTime read;
    FUZZ_CHECK(full->Parse(written, read) == 0 && read.Compare(instant) == 0);

    // A fraction reads as its first three digits, padded with zeros on the right.
    std::string fraction;
    for (int digits = data.ConsumeIntegralInRange(1, 9); digits > 0; --digits)
        fraction.push_back(static_cast<char>('0' + data.ConsumeIntegralInRange(0, 9)));
    const std::string padded = (fraction + "00").substr(0, 3);
    DateTime timeOfDay;
    const std::unique_ptr<Common::TimeFormat> times = TimeFormatISO::Create(TimeFormatISO::kTime, TimeFormatISO::kNoZone, true);
    FUZZ_CHECK(times->Parse(u"12:34:56." + Common::String(fraction.begin(), fraction.end()), timeOfDay) == 0);
    FUZZ_CHECK(timeOfDay.Millisecond() == std::stoi(padded));

    const Common::String text = Fuzz::ConsumeText16(data, 40);
    DateTime first;
    if (format->Parse(text, first) != 0)
    {
        FUZZ_CHECK(!first.IsValid());
        return 0;
    }
    FUZZ_CHECK(first.IsValid());
    if (!Readable(first))
        return 0;
    Common::String again;
    format->Format(first, again);
    DateTime second;
    FUZZ_CHECK(format->Parse(again, second) == 0);
    Common::String third;
    format->Format(second, third);
    FUZZ_CHECK(third == again);
    return 0;
}
