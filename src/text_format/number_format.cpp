/*
 * Writes and reads numbers in the default locale's form through ICU, with a shortcut for integers.
 * The constructor creates the ICU format and probes how it writes integers; if the result is
 * simple enough, signed integers are later written here directly. Doubles and parsing go to ICU.
 * Without an ICU format, formatting gives empty text and parsing reads nothing.
 */
#include "text_format/number_format.h"

#include <unicode/numfmt.h>

#include <cstdint>
#include <limits>

#include "core/common/safe_assert.h"
#include "text_format/icu_text.h"
#include "text_format/text_operations.h"

namespace TextFormat
{
namespace
{

// A failure is reported, but the pointer is returned as it is, so users of the result must test it
// for null.
std::unique_ptr<icu::NumberFormat> CreateIcuNumberFormat()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> IcuNumberFormat(icu::NumberFormat::createInstance(status));
    SAFE_ASSERT(U_SUCCESS(status));
    SAFE_ASSERT(IcuNumberFormat.get());
    return IcuNumberFormat;
}

// How the locale writes integers when it writes them as ASCII digits, a minus sign before them and
// (optionally) one separator between groups of three: then they are written here without ICU.
struct IntegerShape
{
    bool plain = false;
    char16_t minus = u'-';
    char16_t separator = 0; // 0: no grouping

    Common::String Write(int64_t value) const
    {
        // Filled from the end backwards. The longest result has 19 digits, 6 separators and a
        // minus, 26 units in all.
        char16_t text[32];
        char16_t* end = text + sizeof text / sizeof text[0];
        char16_t* at = end;
        // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude
        // 9223372036854775808 does not fit int64_t.
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        int digits = 0;
        do
        {
            // The separator goes in before the fourth, seventh and further digits from the right:
            // 1234 is written as 4, 3, 2, separator, 1.
            if (separator != 0 && digits > 0 && digits % 3 == 0)
                *--at = separator;
            *--at = static_cast<char16_t>(u'0' + magnitude % 10);
            magnitude /= 10;
            ++digits;
        } while (magnitude != 0);
        if (value < 0)
            *--at = minus;
        return Common::String(at, end);
    }
};

// Learns the shape from what ICU writes and keeps it only when it agrees with ICU on every probe.
IntegerShape ProbeIntegerShape(const icu::NumberFormat& format)
{
    const auto icuText = [&format](int64_t value) {
        icu::UnicodeString text;
        format.format(value, text);
        return ToString(text);
    };
    IntegerShape shape;
    const Common::String minusOne = icuText(-1);
    const Common::String million = icuText(1234567);
    // Turns away locales with a trailing sign, a longer sign or digits other than ASCII ones.
    if (minusOne.size() != 2 || minusOne[1] != u'1')
        return shape;
    shape.minus = minusOne[0];
    // "1,234,567" has nine units with equal ones at 1 and 5. "12,34,567" also has nine, but "2"
    // and "," there, so it is refused.
    if (million.size() == 9 && million[1] == million[5])
        shape.separator = million[1];
    else if (million != u"1234567")
        return shape;
    // The probes cover both ends of the range and the edges of groups. A locale that starts
    // grouping only at five digits passes the test above but fails here at 1000.
    static constexpr int64_t kProbes[] = {0,         7,          -7,         999,     1000,     1234,
                                          -1234,     12345,      123456,     1000000, -999999,  1234567890,
                                          INT64_MAX, INT64_MIN,  INT64_MIN + 1};
    for (const int64_t probe : kProbes)
    {
        // Returning early leaves plain false, so the minus and separator already stored are not
        // used.
        if (shape.Write(probe) != icuText(probe))
            return shape;
    }
    shape.plain = true;
    return shape;
}

class NumberFormatIcu final : public NumberFormat
{
public:
    NumberFormatIcu() : format_(CreateIcuNumberFormat())
    {
        // Probing once here spares each later integer the comparison with ICU.
        if (format_)
            integers_ = ProbeIntegerShape(*format_);
    }

    Common::String Format(double value) const override { return FormatWithIcu(value); }
    Common::String Format(int64_t value) const override
    {
        return integers_.plain ? integers_.Write(value) : FormatWithIcu(value);
    }

    Common::String Format(uint64_t value) const override
    {
        // Values that fit take the signed overload and so share its shortcut.
        if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return Format(static_cast<int64_t>(value));
        if (!format_)
            return Common::String();
        SAFE_ASSERT(false);
        return UInt64ToString(value);
    }

    // Reads only the leading number: "12x" sets value to 12 and returns 2. When nothing is read,
    // value keeps what it held.
    int32_t Parse(const char16_t* text, double& value) const override
    {
        if (!format_)
            return 0;
        icu::Formattable result;
        icu::ParsePosition position(0);
        format_->parse(icu::UnicodeString(text), result, position);
        if (position.getIndex() == 0)
            return 0;
        // ICU chooses the result's type by the number read, so each numeric type has to be
        // converted to double.
        switch (result.getType())
        {
        case icu::Formattable::kLong:
            value = result.getLong();
            break;
        case icu::Formattable::kInt64:
            value = static_cast<double>(result.getInt64());
            break;
        case icu::Formattable::kDouble:
            value = result.getDouble();
            break;
        default:
            SAFE_ASSERT(false);
            break;
        }
        return position.getIndex();
    }

    void SetMaximumFractionDigits(int32_t digits) override
    {
        // The probed integer shape stays valid, because a maximum adds no fraction digits to a
        // whole number.
        if (format_)
            format_->setMaximumFractionDigits(digits);
    }

private:
    template <typename Value>
    Common::String FormatWithIcu(Value value) const
    {
        if (!format_)
            return Common::String();
        icu::UnicodeString text;
        format_->format(value, text);
        return ToString(text);
    }

    std::unique_ptr<icu::NumberFormat> format_;
    IntegerShape integers_;
};

} // namespace

std::unique_ptr<NumberFormat> NumberFormat::Create()
{
    return std::make_unique<NumberFormatIcu>();
}

} // namespace TextFormat
