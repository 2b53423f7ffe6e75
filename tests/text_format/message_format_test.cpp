/*
 * Runs patterns through the message formatter and checks the text together with the number of
 * assertions reported on the way, so a failure has to be both visible in the text and counted.
 * Rows of the table go through FormatCaseTest, which gets a new formatter per call. A separate
 * test keeps one formatter for several calls to show that nothing carries over between them.
 */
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

const Args kAB = {Str(u"a"), Str(u"b")};

// Far deeper than any real pattern nests: taken as an unclosed placeholder, not a stack overflow.
const Common::String kDeeplyNested =
    u"Hi " + Common::String(200000, u'{') + u"0" + Common::String(200000, u'}');

// A placeholder with an unusable index stays as written, while a usable index with an unknown name
// gives empty text; both report. Nesting resolves from the inside out: {{0}} becomes {1}, which
// picks "b". In {{5}} the inner failure leaves {5} as the outer index, which fails too, hence 2
// reports. Quote characters vanish outside placeholders but stay inside them.
INSTANTIATE_TEST_SUITE_P(
    MessageWalk, FormatCaseTest,
    ::testing::Values(
        FormatCase{"Literal", u"Hello {0}!", {Str(u"world")}, {u"Hello world!", 0}},
        FormatCase{"Reordered", u"{1}{0}", kAB, {u"ba", 0}},
        FormatCase{"Repeated", u"{0}-{0}", kAB, {u"a-a", 0}},
        FormatCase{"IndexBeyondArguments", u"x{2}y", kAB, {u"x{2}y", 1}},
        FormatCase{"IndexNotANumber", u"{x}", kAB, {u"{x}", 1}},
        FormatCase{"EmptyIndex", u"{}", kAB, {u"{}", 1}},
        FormatCase{"SignedIndex", u"{-1}", kAB, {u"{-1}", 1}},
        FormatCase{"SpacesAroundIndex", u"{ 1 }", kAB, {u"b", 0}},
        FormatCase{"SpaceInsideIndex", u"{0 1}", kAB, {u"{0 1}", 1}},
        FormatCase{"HexPrefixIndex", u"{0x1}", kAB, {u"b", 0}},
        FormatCase{"HexSuffixIndex", u"{1h}", kAB, {u"b", 0}},
        FormatCase{"UnknownName", u"<{0,unknown}>", kAB, {u"<>", 1}},
        FormatCase{"EmptyName", u"<{0,}>", kAB, {u"<>", 1}},
        FormatCase{"NameCaseSensitive", u"<{0,Number}>", {int64_t{5}}, {u"<>", 1}},
        FormatCase{"NameTrimmed", u"{0, number ,simple}", {int64_t{-7}}, {u"-7", 0}},
        FormatCase{"NumberFormTrimmed", u"{0,number, simple }", {int64_t{-7}}, {u"-7", 0}},
        FormatCase{"QuotedPlaceholder", Q + u"{0}" + Q + u"{0}", kAB, {u"{0}a", 0}},
        FormatCase{"QuoteKeptInIndex", u"{" + Q + u"0" + Q + u"}", kAB, {u"{" + Q + u"0" + Q + u"}", 1}},
        FormatCase{"BracesAndCommasOutside", u"a,b}", kAB, {u"a,b}", 0}},
        FormatCase{"NestedIndex", u"{{0}}", {Str(u"1"), Str(u"b")}, {u"b", 0}},
        FormatCase{"NestedOption", u"{0,number,{1}}", {int64_t{255}, Str(u"hex")}, {u"FF", 0}},
        FormatCase{"NestedFailureFeedsOuter", u"{{5}}", kAB, {u"{{5}}", 2}},
        FormatCase{"FourthCommaJoinsLastOption", u"{0,number,integer,0,0}", {int64_t{5}}, {u"05", 0}},
        FormatCase{"UnclosedPlaceholder", u"Hi {0", kAB, {u"Hi {0", 1}},
        FormatCase{"UnclosedNestedPlaceholder", u"Hi {0,{1", kAB, {u"Hi {0,{1", 1}},
        FormatCase{"NestingTooDeep", kDeeplyNested, kAB, {kDeeplyNested, 1}},
        FormatCase{"TextAfterLastPlaceholder", u"{0}{1} tail", kAB, {u"ab tail", 0}}),
    FormatCaseName);

TEST(MessageFormatTest, OneFormatterServesManyCalls)
{
    auto formatter = TextFormat::MessageFormat::Create();
    const Args args = {int64_t{1234}, Str(u"x")};
    const Common::String first = formatter->Format(u"{1}:{0}", args.data(), 2);
    EXPECT_EQ(first, u"x:1,234");
    EXPECT_EQ(formatter->Format(u"{1}:{0}", args.data(), 2), first);
    // The count passed bounds the index, not the array behind it: with a count of 1, index 1 is
    // out of range although args holds two, so the placeholder stays.
    EXPECT_EQ(formatter->Format(u"{1}", args.data(), 1), u"{1}");
}

} // namespace
} // namespace TextFormatTest
