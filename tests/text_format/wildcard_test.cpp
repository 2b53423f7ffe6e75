/*
 * Checks a matcher that compares a whole text with a pattern holding two wildcards chosen by the
 * caller, one for a run of units, possibly empty, and one for exactly one unit.
 */
#include <gtest/gtest.h>

#include "core/strings/strings.h"
#include "text_format/wildcard.h"

namespace
{

struct WildcardCase
{
    const char16_t* pattern;
    const char16_t* text;
    bool matches;
};

TEST(WildcardMatchTest, PercentAndUnderscore)
{
    // An empty pattern matches any text. Some rows need a second try: in %c against abcc the first
    // c fits but leaves text over, so the run has to grow by one. Letter case counts.
    const WildcardCase cases[] = {
        {u"", u"abc", true},       {u"", u"", true},           {u"%", u"", true},
        {u"%", u"abc", true},      {u"_", u"a", true},         {u"_", u"", false},
        {u"_", u"ab", false},      {u"a%", u"a", true},        {u"a%", u"abc", true},
        {u"a%", u"ba", false},     {u"%c", u"abc", true},      {u"%c", u"abcc", true},
        {u"%c", u"abcd", false},   {u"%a%b", u"xaxb", true},   {u"a_c", u"abc", true},
        {u"a_c", u"abcd", false},  {u"a_c", u"ac", false},     {u"%.txt", u"a.txt.txt", true},
        {u"A%", u"abc", false},    {u"100_", u"100%", true},   {u"%bc", u"abcbc", true},
        {u"abc", u"", false},      {u"a%%c", u"ac", true},     {u"%_%", u"", false},
        {u"a%b%c", u"aXbYbZc", true}, {u"a%b%c", u"aXbYbZ", false},
    };
    for (const WildcardCase& c : cases)
        EXPECT_EQ(Common::WildcardMatch(c.text, c.pattern, u'%', u'_'), c.matches)
            << Strings::ConvertToUtf8(c.pattern) << " ~ " << Strings::ConvertToUtf8(c.text);
}

TEST(WildcardMatchTest, ChosenUnitsAndLengthsNotZeroUnits)
{
    EXPECT_TRUE(Common::WildcardMatch(u"file.txt", u"*.t?t", u'*', u'?'));
    // With other wildcards chosen, % and _ are ordinary units.
    EXPECT_FALSE(Common::WildcardMatch(u"file.txt", u"%.t_t", u'*', u'?'));
    // A unit chosen as both wildcards counts as the many-wildcard.
    EXPECT_TRUE(Common::WildcardMatch(u"abc", u"a*", u'*', u'*'));
    // The explicit length keeps the part after the zero, which a plain literal would lose.
    const Common::String withZero(u"a\0b", 3);
    EXPECT_TRUE(Common::WildcardMatch(withZero, Common::String(u"a_b"), u'%', u'_'));
    EXPECT_FALSE(Common::WildcardMatch(withZero, Common::String(u"a"), u'%', u'_'));
    // A lone surrogate is compared as an ordinary unit.
    EXPECT_TRUE(Common::WildcardMatch(Common::String(u"\xD800x"), Common::String(u"\xD800_"), u'%', u'_'));
}

} // namespace
