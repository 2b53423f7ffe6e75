/*
 * Checks how names are matched against masks with wildcards, sets, groups and alternatives. A
 * table fixes single answers, the bounds tests fix how deep groups may nest or follow one another,
 * and the reference tests compare the compiled NameMask with the recursive NameMaskWalk.
 * MatchNameMask takes the name first and the mask second, while MaskCase lists the mask first, so
 * take care with the order when adding cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "enterprise/rest_api/archive_browsing/name_mask.h"
#include "support/name_mask_walk.h"

namespace
{

struct MaskCase
{
    std::u16string mask;
    std::u16string name;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MaskCase. Each UTF-16 unit is narrowed to one char, so U+0130 prints as the character 0x30, a
// zero.
void PrintTo(const MaskCase& c, std::ostream* out)
{
    std::string mask(c.mask.begin(), c.mask.end()), name(c.name.begin(), c.name.end());
    *out << "mask '" << mask << "' name '" << name << "'";
}

class NameMask : public testing::TestWithParam<MaskCase>
{
};

TEST_P(NameMask, Matches)
{
    EXPECT_EQ(ArchiveBrowsing::MatchNameMask(GetParam().name, GetParam().mask), GetParam().matches);
}

// Some rows are less plain than they look. Case is ignored in negated sets too, so [!a]x refuses
// Ax. A ']' right after '[' is a member, which leaves [] unclosed, and an unclosed set matches
// nothing, not even its own text. An unclosed group still matches its alternatives. A slash in the
// mask matches a backslash in the name, but an escaped backslash doesn't.
INSTANTIATE_TEST_SUITE_P(
    Table, NameMask,
    testing::Values(
        // letter case and the one-character wildcard
        MaskCase{u"*.TXT", u"Notes.txt", true}, MaskCase{u"a?c", u"abc", true}, MaskCase{u"a?c", u"ac", false},
        MaskCase{u"a?", u"a", false},
        // alternatives at the top and in groups
        MaskCase{u"report.doc,report.xls", u"report.xls", true},
        MaskCase{u"report.doc,report.xls", u"report.doc", true},
        MaskCase{u"report.doc,report.xls", u"report.pdf", false},
        MaskCase{u"report.(doc|xls)", u"report.xls", true}, MaskCase{u"report.(doc|xls)", u"report.doc", true},
        MaskCase{u"report.(doc|xls)", u"report.pdf", false}, MaskCase{u"a(b(c|d)|e)f", u"abdf", true},
        MaskCase{u"a(b(c|d)|e)f", u"aef", true}, MaskCase{u"a(b(c|d)|e)f", u"abf", false},
        MaskCase{u"(a|b", u"b", true}, MaskCase{u"(a|b", u"c", false}, MaskCase{u"a),b", u"b", false},
        // sets: negation, ranges, ']' first, '-' last, escapes inside
        MaskCase{u"[!a]x", u"bx", true}, MaskCase{u"[!a]x", u"ax", false}, MaskCase{u"[!a]x", u"Ax", false},
        MaskCase{u"[^0-9]", u"5", false}, MaskCase{u"[^0-9]", u"q", true}, MaskCase{u"[A-C]x", u"bx", true},
        MaskCase{u"[a-c]x", u"dx", false}, MaskCase{u"[]a]", u"]", true}, MaskCase{u"[]a]", u"b", false},
        MaskCase{u"[a-]", u"-", true}, MaskCase{u"[\\]]", u"]", true}, MaskCase{u"[abc", u"a", false},
        MaskCase{u"[abc", u"[abc", false}, MaskCase{u"[]", u"]", false}, MaskCase{u"[a]", u"", false},
        // escapes and separators in names
        MaskCase{u"\\*", u"*", true}, MaskCase{u"\\*", u"a", false}, MaskCase{u"a\\,b", u"a,b", true},
        MaskCase{u"a\\(b\\)", u"a(b)", true}, MaskCase{u"dir/file", u"dir\\file", true},
        MaskCase{u"dir\\\\file", u"dir\\file", false},
        // runs of wildcards
        MaskCase{u"*", u"", true}, MaskCase{u"*", u"anything", true}, MaskCase{u"a**c", u"abbbc", true},
        MaskCase{u"*b*", u"abc", true}, MaskCase{u"*b", u"abc", false},
        // full lower-casing: the capital I with a dot lowers to i and a combining dot
        MaskCase{u"\u0130x", u"i\u0307x", true}, MaskCase{u"\u0130x", u"ix", false}));

// Nested(2) gives ((a)), which matches what a alone matches as long as the depth is allowed.
std::u16string Nested(int levels)
{
    return std::u16string(static_cast<std::size_t>(levels), u'(') + u"a" +
           std::u16string(static_cast<std::size_t>(levels), u')');
}

// The 65th level makes only its own alternative fail: with ",a" added, the same mask matches
// again. The 100000 levels show that depth doesn't exhaust the stack.
TEST(NameMaskBounds, GroupsNestedBeyondSixtyFourMatchNothing)
{
    EXPECT_TRUE(ArchiveBrowsing::MatchNameMask(u"a", Nested(64)));
    EXPECT_FALSE(ArchiveBrowsing::MatchNameMask(u"a", Nested(65)));
    EXPECT_FALSE(ArchiveBrowsing::MatchNameMask(u"a", Nested(100000)));
    EXPECT_TRUE(ArchiveBrowsing::MatchNameMask(u"a", Nested(65) + u",a"));
}

TEST(NameMaskBounds, LongRunsOfGroupsAndWildcardsMatchNothingInsteadOfExhaustingTheStack)
{
    // Each group or wildcard in sequence takes one more level of the walk.
    const auto repeat = [](const std::u16string& piece, int times) {
        std::u16string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    EXPECT_TRUE(ArchiveBrowsing::MatchNameMask(u"a", repeat(u"()", 500) + u"a"));
    // The walk follows 1023 groups in sequence, not 1024; an alternative before such a one still matches.
    EXPECT_TRUE(ArchiveBrowsing::MatchNameMask(u"a", repeat(u"()", 1023) + u"a"));
    EXPECT_FALSE(ArchiveBrowsing::MatchNameMask(u"a", repeat(u"()", 1024) + u"a"));
    EXPECT_TRUE(ArchiveBrowsing::MatchNameMask(u"b", u"b|" + repeat(u"()", 1024) + u"a"));
    // Here the order of alternatives counts: b would match, but the walk meets the overlong
    // sequence first and the whole mask then fails. In the line above, b comes first and is found
    // in time.
    EXPECT_FALSE(ArchiveBrowsing::MatchNameMask(u"b", repeat(u"()", 1024) + u"a|b"));
    EXPECT_TRUE(ArchiveBrowsing::MatchNameMask(u"aaa", repeat(u"*", 500) + repeat(u"*(a)", 3)));
    EXPECT_FALSE(ArchiveBrowsing::MatchNameMask(u"a", repeat(u"()", 100000) + u"a"));
    EXPECT_FALSE(ArchiveBrowsing::MatchNameMask(u"aaa", repeat(u"*(a)", 100000)));
    EXPECT_FALSE(ArchiveBrowsing::MatchNameMask(u"b", u"(" + repeat(u"()", 100000) + u"a|b)"));
}

// The 30 stars can share out 255 letters in a vast number of ways, and without a final b in the
// name each of them fails. A matcher that tried them one by one would not finish.
TEST(NameMaskBounds, ManyWildcardsDoNotBacktrackWithoutEnd)
{
    std::u16string mask;
    for (int i = 0; i < 30; ++i)
        mask += u"*a";
    const std::u16string name(255, u'a');
    EXPECT_FALSE(ArchiveBrowsing::MatchNameMask(name, mask + u"b"));
    EXPECT_TRUE(ArchiveBrowsing::MatchNameMask(name + u"b", mask + u"b"));
    EXPECT_FALSE(ArchiveBrowsing::MatchNameMask(name, u"(" + mask + u"|" + mask + u")b"));
}

// That makes 1 + 8 + 64 + 512 + 4096 + 32768 = 37449 masks, each tried on 12 names.
TEST(NameMaskReference, EveryShortMaskAnswersAsTheRecursiveWalk)
{
    // Every mask of up to five of these units against names that meet them: group ends, alternatives,
    // unclosed groups and sets, escapes and ')' that close nothing in every arrangement.
    const char16_t units[] = {u'a', u'(', u')', u'|', u'*', u'[', u']', u'\\'};
    const std::u16string names[] = {u"", u"a", u"b", u"aa", u"ab", u"ba", u"(", u"]", u"a(", u"\\", u"*", u"aaa"};
    std::vector<std::u16string> masks = {u""};
    for (std::size_t begin = 0, length = 1; length <= 5; ++length)
    {
        // Taken before the inner loops, because they append to masks. The range from begin to end
        // holds the masks of the previous length: first the empty one, then 8, then 64.
        const std::size_t end = masks.size();
        for (std::size_t i = begin; i < end; ++i)
            for (const char16_t unit : units)
                masks.push_back(masks[i] + unit);
        begin = end;
    }
    int differences = 0;
    for (const std::u16string& mask : masks)
    {
        const ArchiveBrowsing::NameMask compiled(mask);
        for (const std::u16string& name : names)
        {
            // Each difference is counted but only the first ten are reported. The printed case
            // carries the opposite of the compiled answer, which is the answer of the reference.
            if (compiled.Matches(name) != NameMaskWalk::MatchNameMask(name, mask) && ++differences <= 10)
                ADD_FAILURE() << testing::PrintToString(MaskCase{mask, name, !compiled.Matches(name)});
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(NameMaskReference, TheLongestMaskOfOpenGroupsAndWildcardsIsCompiledOnce)
{
    // 8 KB of "(*": the groups below the 64th match nothing, so no name matches.
    std::u16string mask;
    while (mask.size() < 8000)
        mask += u"(*";
    const ArchiveBrowsing::NameMask compiled(mask);
    // The 4000 open groups go far beyond the nesting limit, yet they don't make the mask count as
    // too deep; they just never match.
    EXPECT_FALSE(compiled.TooDeep());
    for (const std::u16string name : {u"", u"a", u"report.doc"})
    {
        EXPECT_FALSE(compiled.Matches(name));
        EXPECT_EQ(compiled.Matches(name), NameMaskWalk::MatchNameMask(name, mask));
    }
}

} // namespace
