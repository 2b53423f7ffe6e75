/*
 * Writes a byte count as a number followed by a unit's name, and reads such texts back. A
 * formatter object fills its tables of divisors, thresholds and upper-cased names in its
 * constructor, and the later calls just look them up. Formatting picks a unit, then a digit count,
 * and ends in the three-argument Format, which divides and appends the name. The subformat on top
 * turns its argument into a double, maps the option to a unit and creates its formatter on first
 * use.
 */
#include "text_format/size_format.h"

#include <array>

#include "core/common/resources.h"
#include "core/common/safe_assert.h"
#include "text_format/icu_text.h"
#include "text_format/number_format.h"
#include "text_format/text_operations.h"

namespace TextFormat
{
namespace
{

constexpr std::array<const char16_t*, SU_SIZE> kOptionWords = {u"bytes", u"KB", u"MB", u"GB", u"TB"};

// The localised unit names, read once while the library loads (the host's bundle is current by then).
// Without a bundle the option words stand in.
const std::array<const char16_t*, SU_SIZE> g_unitNames = [] {
    // Indexed by unit, so the order counts although the numbers do not ascend.
    const uint32_t messages[SU_SIZE] = {1573, 1575, 1576, 1574, 1577};
    std::array<const char16_t*, SU_SIZE> names{};
    for (int32_t unit = 0; unit < SU_SIZE; ++unit)
    {
        const char16_t* text = Resources::GetText(messages[unit]);
        names[unit] = text ? text : kOptionWords[unit];
    }
    return names;
}();

// A unit outside 0 to 4 is reported; the automatic choice stands in for it.
bool IsUnit(int32_t requested)
{
    // The cast makes a negative unit huge (-1 becomes 4294967295), so one comparison rejects both
    // ends.
    const auto unit = static_cast<uint32_t>(requested);
    return SAFE_ASSERT(unit < SU_SIZE);
}

Common::String UpperTrimmed(const char16_t* text)
{
    icu::UnicodeString name(text);
    name.trim().toUpper();
    return ToString(name);
}

class SizeFormatImpl final : public SizeFormat
{
public:
    SizeFormatImpl() : numbers_(NumberFormat::Create())
    {
        double divisor = 1;
        for (int32_t unit = 0; unit < SU_SIZE; ++unit, divisor *= 1024)
        {
            divisors_[unit] = divisor;
            // With 999 as the limit, 999 bytes stay bytes, while 1000 bytes become 1000 / 1024,
            // about 0.977 KB.
            thresholds_[unit] = 999 * divisor;
            upperNames_[unit] = UpperTrimmed(g_unitNames[unit]);
        }
    }

    double GetDivisor(int32_t unit) const override { return divisors_[IsUnit(unit) ? unit : 0]; }
    const char16_t* GetUnitName(int32_t unit) const override { return g_unitNames[IsUnit(unit) ? unit : 0]; }

    int32_t ChooseUnit(double value) const override
    {
        // The last unit has no upper limit, so the loop leaves it out and larger counts fall
        // through to it.
        for (int32_t unit = 0; unit < SU_SIZE - 1; ++unit)
        {
            if (thresholds_[unit] >= value)
                return unit;
        }
        return SU_SIZE - 1;
    }

    int32_t GetFractionDigits(double scaled) const override
    {
        // Together with the digits before the point this gives about four significant digits: 1.5
        // may use three places, 15 two, 150 one.
        return scaled >= 1000 ? 0 : scaled >= 100 ? 1 : scaled >= 10 ? 2 : 3;
    }

    Common::String Format(double value) override { return FormatInUnit(value, ChooseUnit(value)); }

    Common::String FormatInUnit(double value, int32_t unit) override
    {
        // The detour ends after one step, because ChooseUnit returns only units that pass this
        // check.
        if (!IsUnit(unit))
            return Format(value);
        return Format(value, unit, GetFractionDigits(value / divisors_[unit]));
    }

    Common::String FormatWithDigits(double value, int32_t digits) override
    {
        return Format(value, ChooseUnit(value), digits);
    }

    Common::String Format(double value, int32_t unit, int32_t digits) override
    {
        if (!IsUnit(unit))
            unit = ChooseUnit(value);
        // The setting stays in the shared formatter, so it is made anew before each number is
        // written.
        numbers_->SetMaximumFractionDigits(digits);
        // Nothing is put between number and name; a space appears only if the unit name brings it.
        return numbers_->Format(value / divisors_[unit]) + g_unitNames[unit];
    }

    int32_t Parse(const char16_t* text, double& value) const override
    {
        const int32_t length = numbers_->Parse(text, value);
        if (length == 0)
            return 0;
        int32_t at = length;
        while (text[at] == u' ')
            ++at;
        icu::UnicodeString rest(text + at);
        // Both sides are upper-cased, which makes the match ignore case; the stored names are
        // trimmed too, since the spaces were skipped above.
        const Common::String upper = ToString(rest.toUpper());
        for (int32_t unit = 0; unit < SU_SIZE; ++unit)
        {
            const Common::String& name = upperNames_[unit];
            // Only the start of the rest is compared, so text after the name does not matter.
            if (upper.compare(0, name.size(), name) == 0)
            {
                value *= divisors_[unit];
                return at + static_cast<int32_t>(name.size());
            }
        }
        // Without a unit name the skipped spaces are not counted, and the value stays a plain byte
        // count.
        return length;
    }

    int32_t Parse(const char16_t* text, double& value, int32_t unit) const override
    {
        const int32_t length = numbers_->Parse(text, value);
        if (length > 0)
            value *= GetDivisor(unit);
        return length;
    }

private:
    std::unique_ptr<NumberFormat> numbers_;
    std::array<double, SU_SIZE> divisors_{};
    std::array<double, SU_SIZE> thresholds_{};
    std::array<Common::String, SU_SIZE> upperNames_;
};

// The unit named by the option: 0 to 4, -1 for no option, SU_SIZE for an unknown one.
int32_t OptionUnit(std::u16string_view option)
{
    if (option.empty())
        return -1;
    for (int32_t unit = 0; unit < SU_SIZE; ++unit)
    {
        // The comparison is exact: "kb" is an unknown option.
        if (option == kOptionWords[unit])
            return unit;
    }
    return SU_SIZE;
}

} // namespace

std::unique_ptr<SizeFormat> SizeFormat::Create()
{
    return std::make_unique<SizeFormatImpl>();
}

void SizeSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields)
{
    double value = 0;
    if (!VisitNumber(argument, [&](auto number) { value = static_cast<double>(number); }))
    {
        SAFE_ASSERT(false);
        return;
    }
    const int32_t unit = OptionUnit(TrimmedSpaces(fields[3]));
    if (!format_)
        format_ = SizeFormat::Create();
    if (unit >= 0 && unit < SU_SIZE)
    {
        out += format_->FormatInUnit(value, unit);
        return;
    }
    // A missing option is a normal request for the automatic unit; only an unknown word is
    // reported.
    if (unit == SU_SIZE)
        SAFE_ASSERT(false);
    out += format_->Format(value);
}

} // namespace TextFormat
