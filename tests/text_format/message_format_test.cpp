#include <gtest/gtest.h>

#include "text_format/format_helpers.h"
#include "text_format/message_format.h"

namespace TextFormatTest
{
namespace
{

using TextFormat::Argument;
using Args = std::vector<Argument>;

Argument Str(const char16_t* text) { return Common::String(text); }

struct PatternCase
{
    const char* name;
    Common::String pattern;
    Args arguments;
    Formatted expected;
};

void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.name; }

class PatternTest : public ::testing::TestWithParam<PatternCase>
{
};

TEST_P(PatternTest, WritesTextAndReportsProblems)
{
    const PatternCase& c = GetParam();
    EXPECT_EQ(Format(c.pattern, c.arguments), c.expected);
}

const Args kAB = {Str(u"a"), Str(u"b")};

// Far deeper than any real pattern nests: taken as an unclosed placeholder instead of overflowing the stack.
const Common::String kDeeplyNested = u"Hi " + Common::String(200000, u'{') + u"0" + Common::String(200000, u'}');

INSTANTIATE_TEST_SUITE_P(
    Walk, PatternTest,
    ::testing::Values(
        PatternCase{"Literal", u"Hello {0}!", {Str(u"world")}, {u"Hello world!", 0}},
        PatternCase{"Reordered", u"{1}{0}", kAB, {u"ba", 0}},
        PatternCase{"Repeated", u"{0}-{0}", kAB, {u"a-a", 0}},
        PatternCase{"IndexBeyondArguments", u"x{2}y", kAB, {u"x{2}y", 1}},
        PatternCase{"IndexNotANumber", u"{x}", kAB, {u"{x}", 1}},
        PatternCase{"EmptyIndex", u"{}", kAB, {u"{}", 1}},
        PatternCase{"SignedIndex", u"{-1}", kAB, {u"{-1}", 1}},
        PatternCase{"SpacesAroundIndex", u"{ 1 }", kAB, {u"b", 0}},
        PatternCase{"SpaceInsideIndex", u"{0 1}", kAB, {u"{0 1}", 1}},
        PatternCase{"HexPrefixIndex", u"{0x1}", kAB, {u"b", 0}},
        PatternCase{"HexSuffixIndex", u"{1h}", kAB, {u"b", 0}},
        PatternCase{"UnknownName", u"<{0,unknown}>", kAB, {u"<>", 1}},
        PatternCase{"EmptyName", u"<{0,}>", kAB, {u"<>", 1}},
        PatternCase{"NameCaseSensitive", u"<{0,Number}>", {int64_t{5}}, {u"<>", 1}},
        PatternCase{"NameTrimmed", u"{0, number ,simple}", {int64_t{-7}}, {u"-7", 0}},
        PatternCase{"NumberFormTrimmed", u"{0,number, simple }", {int64_t{-7}}, {u"-7", 0}},
        PatternCase{"QuotedPlaceholder", Q + u"{0}" + Q + u"{0}", kAB, {u"{0}a", 0}},
        PatternCase{"QuoteKeptInIndex", u"{" + Q + u"0" + Q + u"}", kAB, {u"{" + Q + u"0" + Q + u"}", 1}},
        PatternCase{"BracesAndCommasOutside", u"a,b}", kAB, {u"a,b}", 0}},
        PatternCase{"NestedIndex", u"{{0}}", {Str(u"1"), Str(u"b")}, {u"b", 0}},
        PatternCase{"NestedOption", u"{0,number,{1}}", {int64_t{255}, Str(u"hex")}, {u"FF", 0}},
        PatternCase{"NestedFailureFeedsOuter", u"{{5}}", kAB, {u"{{5}}", 2}},
        PatternCase{"FourthCommaJoinsLastOption", u"{0,number,integer,0,0}", {int64_t{5}}, {u"05", 0}},
        PatternCase{"UnclosedPlaceholder", u"Hi {0", kAB, {u"Hi {0", 1}},
        PatternCase{"UnclosedNestedPlaceholder", u"Hi {0,{1", kAB, {u"Hi {0,{1", 1}},
        PatternCase{"NestingTooDeep", kDeeplyNested, kAB, {kDeeplyNested, 1}},
        PatternCase{"TextAfterLastPlaceholder", u"{0}{1} tail", kAB, {u"ab tail", 0}}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return info.param.name; });

TEST(MessageFormatTest, OneFormatterServesManyCalls)
{
    auto formatter = TextFormat::MessageFormat::Create();
    const Args args = {int64_t{1234}, Str(u"x")};
    const Common::String first = formatter->Format(u"{1}:{0}", args.data(), 2);
    EXPECT_EQ(first, u"x:1,234");
    EXPECT_EQ(formatter->Format(u"{1}:{0}", args.data(), 2), first);
    EXPECT_EQ(formatter->Format(u"{1}", args.data(), 1), u"{1}");
}

} // namespace
} // namespace TextFormatTest
