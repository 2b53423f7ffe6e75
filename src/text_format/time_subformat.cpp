/*
 * Writes date-times and durations into the output of a pattern. Both subformats report an argument
 * of the wrong kind and then append nothing. They create their formatter on first use and keep it
 * for later calls; the date-time one replaces it when the style changes.
 */
#include "text_format/time_subformat.h"

#include <cmath>
#include <limits>

#include "core/common/safe_assert.h"
#include "text_format/text_operations.h"

namespace TextFormat
{
namespace
{

// The style of the option: "full" 3, "long" 2, "short" 0; anything else is reported and gives full.
uint32_t OptionStyle(const Common::String& field)
{
    const std::u16string_view option = TrimmedSpaces(field);
    if (option == u"full")
        return 3;
    if (option == u"long")
        return 2;
    if (option == u"short")
        return 0;
    SAFE_ASSERT(false);
    return 3;
}

class TimeSpanFormatImpl final : public TimeSpanFormat
{
public:
    Common::String Format(uint32_t milliseconds) const override
    {
        // For 3725999 this gives 1 hour, then 125999 / 60000 = 2 minutes, then 5999 / 1000 = 5
        // seconds: "1:2:5".
        Common::String text = UInt64ToString(milliseconds / 3600000);
        text += u':';
        text += UInt64ToString(milliseconds % 3600000 / 60000);
        text += u':';
        text += UInt64ToString(milliseconds % 60000 / 1000);
        return text;
    }
};

// A double is truncated toward zero (a NaN counts as 0, values beyond the 64-bit range as its ends).
int64_t WholeMilliseconds(double value)
{
    // A NaN fails both comparisons below and would reach the cast, whose result is then undefined.
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    // As a double the maximum rounds up to 2^63, which no longer fits, so equality has to be
    // caught here too.
    if (value >= static_cast<double>(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(value);
}

int64_t WholeMilliseconds(int64_t value) { return value; }
// Values above the signed range turn negative, but their low 32 bits, which the caller uses, stay
// the same.
int64_t WholeMilliseconds(uint64_t value) { return static_cast<int64_t>(value); }

} // namespace

void TimeSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields)
{
    // The option is read first, so a bad one is reported even when the argument is wrong as well.
    const uint32_t style = OptionStyle(fields[3]);
    const auto* value = boost::get<Common::DateTime>(&argument);
    if (!value)
    {
        SAFE_ASSERT(false);
        return;
    }
    // The null check is needed for the first call: style_ starts at 0, which is also the value of
    // "short".
    if (!format_ || style != style_)
    {
        format_ = Common::TimeFormat::Create(style, kind_);
        style_ = style;
    }
    Common::String text;
    format_->Format(*value, text);
    out += text;
}

std::unique_ptr<TimeSpanFormat> TimeSpanFormat::Create()
{
    return std::make_unique<TimeSpanFormatImpl>();
}

void TimeSpanSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields&)
{
    int64_t milliseconds = 0;
    if (!VisitNumber(argument, [&](auto value) { milliseconds = WholeMilliseconds(value); }))
    {
        SAFE_ASSERT(false);
        return;
    }
    if (!format_)
        format_ = TimeSpanFormat::Create();
    // The cast wraps modulo 2^32: -1 becomes 4294967295 and is written as "1193:2:47".
    out += format_->Format(static_cast<uint32_t>(milliseconds));
}

} // namespace TextFormat
