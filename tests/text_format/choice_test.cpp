/*
 * Checks the two placeholders that pick one text out of several options. Choice compares the
 * argument with the limit of each option, while concord first turns it into a plural category by
 * the rule in message 8055 and compares that. Each expectation holds both the text and the number
 * of reports, so a wrong option that is silently accepted fails too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/strings/strings.h"
#include "text_format/format_helpers.h"
#include "text_format/message_format.h"

namespace TextFormatTest
{
namespace
{

using TextFormat::Argument;

const Common::DateTime kNoon(Common::DateTime::kLocal, 2024, 1, 2, 12, 0, 0, 0, -1);
// A string object, because the cases join it to literals with +, which two plain literals do not
// allow.
const Common::String LE(1, u'\x2264');

struct ChoiceCase
{
    // Just the part after "{0,choice,"; the test adds the frame.
    Common::String options;
    Argument argument;
    Formatted expected;
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c)
{
    return out << Strings::ConvertToUtf8(c.options);
}

TEST(ChoiceSubformatTest, ReadsOptionsAndSelectsTheFirstThatWrites)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limit stands on the left of the comparison: 10>few takes 5 because 10 > 5, and 10 itself
    // fits neither 10>few nor 10<many. Integers are compared at full width: 2^63 is one above the
    // limit 9223372036854775807, and the largest uint64_t must not pass for -1. A string counts by
    // its length, so "xy" selects limit 2. An option with empty text is passed over, as in
    // 1#|1#second, and an unreadable one ends the search with a report. Quoting keeps | and , as
    // text.
    const ChoiceCase cases[] = {
        {u"0#none|1#one|1<many", int64_t{0}, {u"none", 0}},
        {u"0#none|1#one|1<many", int64_t{1}, {u"one", 0}},
        {u"0#none|1#one|1<many", int64_t{2}, {u"many", 0}},
        {u"1#one|2#two,x,y", int64_t{2}, {u"two", 0}},
        {u"10>few|10<many", int64_t{5}, {u"few", 0}},
        {u"10>few|10<many", int64_t{10}, {u"", 0}},
        {u"10>few|10<many", uint64_t{11}, {u"many", 0}},
        {u"1<above", 1.5, {u"above", 0}},
        {u"1" + LE + u"at most", 1.0, {u"at most", 0}},
        {u"5<big|5>small|5#nan", nan, {u"nan", 0}},
        {u"9223372036854775807<huge", uint64_t{1} << 63, {u"huge", 0}},
        {u"-1>negative|0<positive", std::numeric_limits<uint64_t>::max(), {u"positive", 0}},
        {u"-9223372036854775807>below", std::numeric_limits<int64_t>::min(), {u"below", 0}},
        {u"1#one", Common::String(u"x"), {u"one", 0}},
        {u"1#one|2#two", Common::String(u"xy"), {u"two", 0}},
        {u"x#a", int64_t{1}, {u"", 1}},
        {u"0#zero|", int64_t{0}, {u"zero", 0}},
        {u"0#zero|", int64_t{1}, {u"", 1}},
        {u"1# one", int64_t{1}, {u" one", 0}},
        {u" 1 #one", int64_t{1}, {u"one", 0}},
        {u"1#<x", int64_t{1}, {u"<x", 0}},
        {u"1>#at least", int64_t{1}, {u"at least", 0}},
        {u"1|2#x", int64_t{2}, {u"", 1}},
        {u"1#|1#second", int64_t{1}, {u"second", 0}},
        {u"1#" + Q + u"a|b, c" + Q, int64_t{1}, {u"a|b, c", 0}},
        {Q + u"1" + Q + u"#quoted limit", int64_t{1}, {u"quoted limit", 0}},
    };
    for (const ChoiceCase& c : cases)
        EXPECT_EQ(Format(u"{0,choice," + c.options + u"}", {c.argument}), c.expected) << c;
}

TEST(ChoiceSubformatTest, RefusesDateTimesErrorsAndGuids)
{
    // The single option has limit 0, so an argument mistaken for zero would write "zero" between
    // the brackets.
    for (const Argument& argument : {Argument(kNoon), Argument(Common::Error()), Argument(Common::Guid{})})
        EXPECT_EQ(Format(u"<{0,choice,0#zero}>", {argument}), (Formatted{u"<>", 1}));
}

// Under the plural rule (message 8055), each argument with the pattern gives its text, without reports.
void ExpectConcord(const char16_t* rule, const Common::String& pattern,
                   std::initializer_list<std::pair<Argument, const char16_t*>> cases)
{
    // The rule stays installed after this helper returns; the later calls in the two-form test
    // rely on that.
    InstallTexts({{8055, rule}});
    for (const auto& [argument, text] : cases)
        EXPECT_EQ(Format(pattern, {argument}), (Formatted{text, 0})) << Strings::ConvertToUtf8(text);
}

TEST(ConcordSubformatTest, ThreeFormRule)
{
    // The last digits decide: 21 and 101 take the first form, 22 and 24 the second, but 11 and 111
    // the third. The sign is ignored. 2^32 + 1 is 4294967297 and ends in 7, yet it expects the
    // first form, as its low 32 bits are 1. For doubles, 2.5 goes with 2.
    ExpectConcord(u"0", u"{0,concord,0#file|1#files-few|2#files-many}",
                  {
                      {int64_t{1}, u"file"}, {int64_t{21}, u"file"}, {uint64_t{101}, u"file"},
                      {int64_t{-21}, u"file"}, {(int64_t{1} << 32) + 1, u"file"},
                      {int64_t{2}, u"files-few"}, {int64_t{4}, u"files-few"}, {int64_t{22}, u"files-few"},
                      {int64_t{24}, u"files-few"}, {int64_t{102}, u"files-few"}, {2.0, u"files-few"},
                      {2.5, u"files-few"}, {1e12, u"files-few"},
                      {int64_t{0}, u"files-many"}, {int64_t{5}, u"files-many"}, {int64_t{11}, u"files-many"},
                      {int64_t{20}, u"files-many"}, {int64_t{25}, u"files-many"},
                      {int64_t{30}, u"files-many"}, {int64_t{111}, u"files-many"},
                      {int64_t{1000}, u"files-many"}, {5.0, u"files-many"},
                  });
}

TEST(ConcordSubformatTest, TwoFormRuleAndFallback)
{
    // Here 21 takes the plural, unlike under the three-form rule, and so do 1.5 and NaN.
    const Common::String pattern = u"{0,concord,0#file|1#files}";
    ExpectConcord(u"1", pattern,
                  {
                      {int64_t{1}, u"file"},  {uint64_t{1}, u"file"}, {1.0, u"file"},
                      {int64_t{0}, u"files"}, {int64_t{2}, u"files"}, {int64_t{21}, u"files"},
                      {1.5, u"files"},        {std::numeric_limits<double>::quiet_NaN(), u"files"},
                  });

    // No limit matches the category: the text of the last option tried.
    EXPECT_EQ(Format(u"{0,concord,3#three|4#four}", {int64_t{1}}), (Formatted{u"four", 0}));
    // A string counts as category 0, after a report.
    EXPECT_EQ(Format(pattern, {Common::String(u"x")}), (Formatted{u"file", 1}));
}

TEST(ConcordSubformatTest, EachCallStartsWithoutTheLastFallback)
{
    // One formatter serves both calls, so a fallback kept from the first would show up as "four"
    // in the second. The limits 3 and 4 lie outside the categories used by the rules above, which
    // makes the first call end in the fallback.
    auto formatter = TextFormat::MessageFormat::Create();
    EXPECT_EQ(Format(*formatter, u"{0,concord,3#three|4#four}", {int64_t{7}}), (Formatted{u"four", 0}));
    EXPECT_EQ(Format(*formatter, u"<{0,concord,3#three|4#four}>", {Common::Guid{}}), (Formatted{u"<>", 2}));
}

} // namespace
} // namespace TextFormatTest
