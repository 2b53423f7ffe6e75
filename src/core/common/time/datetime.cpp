/*
 * Holds a point in time both as calendar fields and as seconds with nanoseconds, and keeps the two
 * in step. Additions work on the fields from the smallest unit up, each passing its carry to the
 * next, until Renormalise has mktime or timegm work out the seconds and tidy the fields. A result
 * that cannot be converted or lies out of range becomes the invalid time, which SetInvalid
 * defines.
 */
#include "core/common/time/datetime.h"

#include <sys/time.h>

#include "core/common/safe_assert.h"
#include "core/common/time/calendar.h"

namespace Common
{
namespace
{

constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int64_t kNanosecondsPerMillisecond = 1000000;

void Check(bool condition, const char* expression, int32_t line)
{
    if (!condition)
        SafeAssert::AssertionFailed(expression, Calendar::kCheckSource, line);
}

bool InRange(int64_t seconds)
{
    return seconds >= DateTime::kMinSeconds && seconds <= DateTime::kMaxSeconds;
}

bool FitsInt32(int64_t value)
{
    return value >= INT32_MIN && value <= INT32_MAX;
}

// Adds the amount to a field kept in [0, base) and returns the carry for the next field.
int64_t AddToField(int& field, int64_t amount, int64_t base)
{
    // Splitting the amount first keeps the sum small, so it cannot overflow. Adding 135 to 50
    // seconds gives 50 + 15 = 65, so the field becomes 5 and the carry 2 + 1 = 3.
    int64_t value = field + amount % base;
    const int64_t carry = amount / base + Calendar::Carry(value, base);
    field = int(value);
    return carry;
}

} // namespace

DateTime::DateTime() : tm_(), seconds_(kInvalidSeconds), nanoseconds_(0), kind_(kUtc) {}

DateTime::DateTime(int32_t kind, int64_t seconds, uint32_t nanoseconds)
    : tm_(), seconds_(seconds), nanoseconds_(nanoseconds), kind_(kind)
{
    const time_t instant = seconds;
    // The range is tested before the conversion, and a failure of either makes the time invalid.
    const bool broken = InRange(seconds) &&
                        (kind == kLocal ? localtime_r(&instant, &tm_) : gmtime_r(&instant, &tm_)) != nullptr;
    if (!broken)
        SetInvalid();
}

DateTime::DateTime(int32_t kind, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                   int32_t second, int64_t nanoseconds, int32_t isdst)
    : tm_(), seconds_(0), nanoseconds_(0), kind_(kind)
{
    int64_t monthIndex = int64_t(month) - 1;
    // Months outside 1 to 12 move the year: month 14 of 2023 becomes February 2024, and month 0
    // becomes December of the year before.
    const int64_t year1900 = int64_t(year) - 1900 + Calendar::Carry(monthIndex, 12);
    if (!FitsInt32(year1900))
    {
        SetInvalid();
        return;
    }
    tm_.tm_year = int(year1900);
    tm_.tm_mon = int(monthIndex);
    tm_.tm_mday = day;
    tm_.tm_hour = hour;
    tm_.tm_min = minute;
    tm_.tm_sec = second;
    // The other fields are stored unchecked; this call carries them into range and fills in the
    // seconds.
    AddNanoseconds(nanoseconds, isdst);
}

DateTime DateTime::Now()
{
    timeval now{};
    // Cut to whole milliseconds: 123456 microseconds become 123000000 nanoseconds.
    if (gettimeofday(&now, nullptr) == 0)
        return DateTime(kUtc, now.tv_sec, uint32_t(now.tv_usec / 1000 * kNanosecondsPerMillisecond));
    const time_t seconds = time(nullptr);
    if (seconds != time_t(-1))
        return DateTime(kUtc, seconds, 0);
    return DateTime();
}

const DateTime& DateTime::Epoch()
{
    static const DateTime epoch(kUtc, 0, 0);
    return epoch;
}

// Changes this object and returns it. An invalid time is reported and stays as it is.
DateTime& DateTime::operator+(int64_t milliseconds)
{
    Check(IsValid(), "IsValid()", 596);
    if (IsValid() && milliseconds != 0)
        AddMilliseconds(milliseconds);
    return *this;
}

int64_t DateTime::DifferenceMs(const DateTime& rhs) const
{
    const bool valid = IsValid() && rhs.IsValid();
    Check(valid, "IsValid() && rhs.IsValid()", 752);
    if (!valid)
        return 0;
    // The unsigned difference is read as signed, which works because it stays within a billion
    // either way. From 4.9 s to 5.1 s this is 1000 - 800 = 200.
    return (seconds_ - rhs.seconds_) * 1000 + int32_t(nanoseconds_ - rhs.nanoseconds_) / kNanosecondsPerMillisecond;
}

int DateTime::Compare(const DateTime& rhs) const
{
    // Kind and fields play no part, so a local and a UTC time of the same instant are equal, as
    // are two invalid times.
    if (seconds_ != rhs.seconds_)
        return seconds_ < rhs.seconds_ ? -1 : 1;
    if (nanoseconds_ != rhs.nanoseconds_)
        return nanoseconds_ < rhs.nanoseconds_ ? -1 : 1;
    return 0;
}

void DateTime::SetInvalid()
{
    tm_ = {};
    seconds_ = kInvalidSeconds;
    nanoseconds_ = 0;
}

int32_t DateTime::Millisecond() const
{
    Check(IsValid(), "IsValid()", 691);
    return int32_t(nanoseconds_ / kNanosecondsPerMillisecond);
}

int32_t DateTime::Second() const
{
    Check(IsValid(), "IsValid()", 697);
    return tm_.tm_sec;
}

int32_t DateTime::Minute() const
{
    Check(IsValid(), "IsValid()", 703);
    return tm_.tm_min;
}

int32_t DateTime::Hour() const
{
    Check(IsValid(), "IsValid()", 709);
    return tm_.tm_hour;
}

int32_t DateTime::Day() const
{
    Check(IsValid(), "IsValid()", 715);
    return tm_.tm_mday;
}

int32_t DateTime::Month() const
{
    Check(IsValid(), "IsValid()", 733);
    return tm_.tm_mon + 1;
}

int32_t DateTime::Year() const
{
    Check(IsValid(), "IsValid()", 739);
    // A failed check does not stop the accessors: the cleared fields of an invalid time give year
    // 1900, month 1 and day 0.
    return tm_.tm_year + 1900;
}

void DateTime::AddNanoseconds(int64_t amount, int32_t isdst)
{
    int64_t value = int64_t(nanoseconds_) + amount % kNanosecondsPerSecond;
    const int64_t carry = amount / kNanosecondsPerSecond + Calendar::Carry(value, kNanosecondsPerSecond);
    nanoseconds_ = uint32_t(value);
    // Needed even without a carry, because the constructor's fields have not been converted yet.
    if (carry == 0)
        Renormalise(isdst);
    else
        AddSeconds(carry, isdst);
}

void DateTime::AddMilliseconds(int64_t amount)
{
    // Set aside and added back, so the part below a millisecond survives: 999.5 ms plus 1 ms
    // carries one second and leaves 500000 ns.
    const int64_t belowMillisecond = nanoseconds_ % kNanosecondsPerMillisecond;
    int64_t millisecond = nanoseconds_ / kNanosecondsPerMillisecond + amount % 1000;
    const int64_t carry = amount / 1000 + Calendar::Carry(millisecond, 1000);
    nanoseconds_ = uint32_t(millisecond * kNanosecondsPerMillisecond + belowMillisecond);
    // Without a carry neither the fields nor the seconds change, so no conversion is needed. The
    // current daylight flag goes along, so that mktime reads the moved local fields under the
    // state they came from.
    if (carry != 0)
        AddSeconds(carry, tm_.tm_isdst);
}

void DateTime::AddSeconds(int64_t amount, int32_t isdst)
{
    // Seconds, minutes and hours each carry into the next field; what is left goes to the days.
    int* const fields[] = {&tm_.tm_sec, &tm_.tm_min, &tm_.tm_hour};
    const int64_t bases[] = {60, 60, 24};
    for (int i = 0; i < 3; ++i)
    {
        // What is left in `amount` is the carry in units of the next field; once it is 0 the
        // higher fields stay as they are.
        amount = AddToField(*fields[i], amount, bases[i]);
        if (amount == 0)
            return Renormalise(isdst);
    }
    AddDays(amount, isdst);
}

void DateTime::AddDays(int64_t amount, int32_t isdst)
{
    int64_t day = 0;
    // A day count that fits the field is left for the conversion to sort out. Otherwise the field
    // still has its old value, so FoldIntoYear is given the whole amount.
    if (!__builtin_add_overflow(int64_t(tm_.tm_mday), amount, &day) && FitsInt32(day))
        tm_.tm_mday = int(day);
    else if (!Calendar::FoldIntoYear(tm_, amount))
        return SetInvalid();
    Renormalise(isdst);
}

void DateTime::Renormalise(int32_t isdst)
{
    tm_.tm_isdst = isdst;
    if (!ConvertFields())
    {
        const int year = tm_.tm_year;
        // A second conversion is tried only if folding moved the year.
        if (!Calendar::FoldIntoYear(tm_, 0) || tm_.tm_year == year || !ConvertFields())
            return SetInvalid();
    }
    if (!InRange(seconds_))
        SetInvalid();
}

bool DateTime::ConvertFields()
{
    // Works on a copy, because after a failure Renormalise folds the original fields. The -1 in
    // the day of week shows afterwards whether the conversion filled it in.
    struct tm fields = tm_;
    fields.tm_wday = -1;
    fields.tm_yday = -1;
    const time_t seconds = kind_ == kLocal ? mktime(&fields) : timegm(&fields);
    // -1 is a real time (1969-12-31T23:59:59 UTC) when the day of week was filled in.
    if (seconds == time_t(-1) && fields.tm_wday == -1)
        return false;
    tm_ = fields;
    seconds_ = seconds;
    return true;
}

} // namespace Common
