#include "text_format/choice_subformat.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/common/safe_assert.h"
#include "text_format/number_helpers.h"
#include "text_format/text_operations.h"

namespace TextFormat
{
namespace
{

constexpr char16_t kLessOrEqual = 0x2264;

enum class Part
{
    Limit,
    Relation,
    Text,
};

bool IsRelationUnit(char16_t unit)
{
    return unit == u'#' || unit == u'>' || unit == kLessOrEqual;
}

Common::String& PartText(ChoiceOption& option, Part part)
{
    return part == Part::Limit ? option.limit : part == Part::Relation ? option.relation : option.text;
}

// Reads the options ("limit relation text", separated by "|") one by one: each but the last is tested
// into a scratch text and the first that yields a text wins; the last is tested into the output.
void ReadOptions(ChoiceSubformat& subformat, Common::String& out, const Argument& argument,
                 const Common::String& options)
{
    ChoiceOption option;
    Part part = Part::Limit;
    bool quoted = false;
    for (const char16_t unit : options)
    {
        if (unit == kQuote)
        {
            quoted = !quoted;
            if (part == Part::Relation)
                part = Part::Text;
        }
        else if (quoted)
        {
            PartText(option, part) += unit;
        }
        else if (part == Part::Limit && (IsRelationUnit(unit) || unit == u'<'))
        {
            option.relation += unit;
            part = Part::Relation;
        }
        else if (part == Part::Relation && IsRelationUnit(unit))
        {
            option.relation += unit;
        }
        else if (unit == u' ' && part == Part::Limit)
        {
            continue;
        }
        else if (unit == u'|' && part != Part::Limit)
        {
            Common::String chosen;
            subformat.Select(chosen, argument, option);
            if (!chosen.empty())
            {
                out += chosen;
                return;
            }
            option = ChoiceOption();
            part = Part::Limit;
        }
        else
        {
            if (part == Part::Relation)
                part = Part::Text;
            PartText(option, part) += unit;
        }
    }
    subformat.Select(out, argument, option);
}

// -1, 0 or 1 as the value lies below, at or above the limit; a NaN is equal to every limit.
int Compare(double value, int64_t limit)
{
    const double bound = static_cast<double>(limit);
    return value < bound ? -1 : value > bound ? 1 : 0;
}

int Compare(int64_t value, int64_t limit)
{
    return value < limit ? -1 : value > limit ? 1 : 0;
}

int Compare(uint64_t value, int64_t limit)
{
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return 1;
    return Compare(static_cast<int64_t>(value), limit);
}

// The comparison of the argument with the limit; strings compare by their length in units.
int CompareArgument(const Argument& argument, int64_t limit)
{
    int result = 0;
    if (!VisitNumber(argument, [&](auto value) { result = Compare(value, limit); }))
        result = Compare(static_cast<uint64_t>(boost::get<Common::String>(argument).size()), limit);
    return result;
}

bool Holds(char16_t relation, int comparison)
{
    switch (relation)
    {
    case u'#':
    case kLessOrEqual:
        return comparison == 0;
    case u'<':
        return comparison > 0;
    case u'>':
        return comparison < 0;
    default:
        SAFE_ASSERT(false);
        return false;
    }
}

// The plural category of a whole number under rule 0, the rule of languages with three forms.
uint32_t WholeNumberCategory(int32_t number)
{
    const int64_t rest = std::llabs(int64_t{number}) % 100;
    if (rest >= 5 && rest <= 20)
        return 2;
    if (rest % 10 == 1)
        return 0;
    if (rest % 10 >= 2 && rest % 10 <= 4)
        return 1;
    return 2;
}

// Integers count by their low 32 bits as a signed value; a double only when it is such a whole number.
uint32_t ThreeFormCategory(int64_t value) { return WholeNumberCategory(static_cast<int32_t>(value)); }
uint32_t ThreeFormCategory(uint64_t value) { return WholeNumberCategory(static_cast<int32_t>(value)); }

uint32_t ThreeFormCategory(double value)
{
    if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()))
        return 1;
    const auto whole = static_cast<int32_t>(value);
    return static_cast<double>(whole) == value ? WholeNumberCategory(whole) : 1;
}

// Rule 0 has three forms; every other rule two: exactly 1, and everything else.
uint32_t PluralCategory(int rule, const Argument& argument)
{
    uint32_t category = 0;
    const bool numeric = VisitNumber(argument, [&](auto value) {
        category = rule == 0 ? ThreeFormCategory(value) : value == decltype(value){1} ? 0 : 1;
    });
    if (!numeric)
        SAFE_ASSERT(false);
    return category;
}

} // namespace

void ChoiceSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields)
{
    if (!IsNumber(argument) && !IsString(argument))
    {
        SAFE_ASSERT(false);
        return;
    }
    ReadOptions(*this, out, argument, fields[3]);
}

void ChoiceSubformat::Select(Common::String& out, const Argument& argument, const ChoiceOption& option)
{
    int64_t limit = 0;
    if (!ParseInt64(option.limit, limit))
    {
        SAFE_ASSERT(false);
        return;
    }
    const int comparison = CompareArgument(argument, limit);
    for (const char16_t relation : option.relation)
    {
        if (Holds(relation, comparison))
        {
            out += option.text;
            return;
        }
    }
}

void ConcordSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields)
{
    fallback_.clear();
    category_ = PluralCategory(GetLocalizedInteger(), argument);
    Common::String chosen;
    ChoiceSubformat::Format(chosen, argument, fields);
    out += chosen.empty() ? fallback_ : chosen;
}

void ConcordSubformat::Select(Common::String& out, const Argument&, const ChoiceOption& option)
{
    uint64_t limit = 0;
    if (Common::ParseUInt64(limit, option.limit.c_str(), 10) && limit == category_)
        out += option.text;
    else
        fallback_ = option.text;
}

} // namespace TextFormat
