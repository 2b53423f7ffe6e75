/*
 * Checks how numbers become text and text becomes numbers, from placeholders down to the digit
 * writers. The table covers the hex, simple, integer and locale forms of a number placeholder, and
 * later tests call the number formatter and the parsing and writing helpers directly. Many inputs
 * sit at the edges of the 64-bit types, where a conversion to signed or to double would change the
 * value. The last test replaces a text bundle, which acts on the whole process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/common/safe_assert.h"
#include "core/strings/strings.h"
#include "text_format/format_helpers.h"
#include "text_format/number_format.h"
#include "text_format/number_helpers.h"
#include "text_format/text_operations.h"

namespace TextFormatTest
{
namespace
{

using TextFormat::Argument;

constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();
// The first unsigned value that no longer fits int64_t; kTwoTo63 - 1 is the last one that does.
constexpr uint64_t kTwoTo63 = uint64_t{1} << 63;
// Its magnitude has no positive int64_t counterpart, so plain negation would overflow.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Hex writes a sign and the magnitude, not two's complement: -255 gives -FF. A comma inside the
// pattern separates options and is dropped, so #,##0 acts without grouping unless it is quoted. A
// bad integer pattern reports once and falls back to the text of the simple form, such as
// 2.500000000 for 2.5. Above the signed range the integer form writes plain digits silently, but
// the locale form reports as well.
INSTANTIATE_TEST_SUITE_P(
    NumberForms, FormatCaseTest,
    ::testing::Values(
        FormatCase{"HexNegative", u"{0,number,hex}", {int64_t{-255}}, {u"-FF", 0}},
        FormatCase{"HexUnsigned", u"{0,number,hex}", {uint64_t{255}}, {u"FF", 0}},
        FormatCase{"HexZero", u"{0,number,hex}", {int64_t{0}}, {u"0", 0}},
        FormatCase{"HexSmallest", u"{0,number,hex}", {kMin}, {u"-8000000000000000", 0}},
        FormatCase{"HexTop", u"{0,number,hex}", {kTop}, {u"FFFFFFFFFFFFFFFF", 0}},
        FormatCase{"HexOfDoubleRefused", u"<{0,number,hex}>", {1.5}, {u"<>", 1}},
        FormatCase{"SimpleDouble", u"{0,number,simple}", {1.5}, {u"1.500000000", 0}},
        FormatCase{"SimpleSigned", u"{0,number,simple}", {int64_t{-7}}, {u"-7", 0}},
        FormatCase{"SimpleSmallest", u"{0,number,simple}", {kMin}, {u"-9223372036854775808", 0}},
        FormatCase{"SimpleTop", u"{0,number,simple}", {kTop}, {u"18446744073709551615", 0}},
        FormatCase{"CommaOfPatternIsSeparator", u"{0,number,integer,#,##0}", {int64_t{1234567}},
                   {u"1234567", 0}},
        FormatCase{"QuotedComma", u"{0,number,integer," + Q + u"#,##0" + Q + u"}", {int64_t{1234567}},
                   {Q + u"1,234,567" + Q, 0}},
        FormatCase{"IntegerDouble", u"{0,number,integer,0.00}", {3.14159}, {u"3.14", 0}},
        FormatCase{"IntegerPadded", u"{0,number,integer,000}", {int64_t{-5}}, {u"-005", 0}},
        FormatCase{"IntegerUnsignedTwoTo63", u"{0,number,integer,0}", {kTwoTo63},
                   {u"9223372036854775808", 0}},
        FormatCase{"IntegerUnsignedTop", u"{0,number,integer,#,##0}", {kTop}, {u"18446744073709551615", 0}},
        FormatCase{"IntegerBadPatternSigned", u"{0,number,integer,0#}", {int64_t{-5}}, {u"-5", 1}},
        FormatCase{"IntegerBadPatternUnsigned", u"{0,number,integer,0#}", {kTop},
                   {u"18446744073709551615", 1}},
        FormatCase{"IntegerBadPatternDouble", u"{0,number,integer,0#}", {2.5}, {u"2.500000000", 1}},
        FormatCase{"LocaleSigned", u"{0,number}", {int64_t{-1234567}}, {u"-1,234,567", 0}},
        FormatCase{"LocaleDouble", u"{0,number,other}", {1234.5}, {u"1,234.5", 0}},
        FormatCase{"LocaleUnsignedAboveSignedRange", u"{0,number}", {kTop}, {u"18446744073709551615", 1}},
        FormatCase{"StringRefused", u"<{0,number}>", {Common::String(u"12")}, {u"<>", 1}}),
    FormatCaseName);

TEST(NumberSubformatTest, SameTextAsPlaceholderWithoutName)
{
    // The values take different routes: a fraction, a negative integer, an unsigned one at the
    // signed limit, a NaN and a double beyond the 64-bit range. Comparing whole results also
    // compares the report counts.
    for (const Argument& argument : {Argument(0.125), Argument(int64_t{-98765}), Argument(kTwoTo63 - 1),
                                     Argument(std::nan("")), Argument(1e20)})
        EXPECT_EQ(Format(u"{0,number}", {argument}), Format(u"{0}", {argument}));
}

TEST(NumberFormatTest, FormatsParsesAndLimitsFractionDigits)
{
    auto format = TextFormat::NumberFormat::Create();
    // Without a limit set, three fraction digits are kept: 1.23456 rounds to 1.235.
    EXPECT_EQ(format->Format(1.23456), u"1.235");
    format->SetMaximumFractionDigits(1);
    // 1.25 is exact in binary, so this is a true tie, and it goes to the even digit: 1.2, not 1.3.
    EXPECT_EQ(format->Format(1.25), u"1.2");
    EXPECT_EQ(format->Format(int64_t{1000}), u"1,000");
    EXPECT_EQ(format->Format(kTwoTo63 - 1), u"9,223,372,036,854,775,807");

    double value = -1;
    // Parse returns how many units it read. "1,234.5" is 7 units long, and the rest of the text is
    // left to the caller, which is how a unit name can follow.
    EXPECT_EQ(format->Parse(u"1,234.5 KB", value), 7);
    EXPECT_EQ(value, 1234.5);
    EXPECT_EQ(format->Parse(u"42", value), 2);
    EXPECT_EQ(value, 42);
    // A return of 0 means no number was found, and the value keeps its earlier 42.
    EXPECT_EQ(format->Parse(u"abc", value), 0);
    EXPECT_EQ(value, 42);
}

TEST(NumberFormatTest, UnsignedAboveSignedRangeIsReportedAndWrittenPlain)
{
    auto format = TextFormat::NumberFormat::Create();
    // The report counter runs on through the process, so only the difference between two readings
    // is meaningful.
    const uint64_t before = SafeAssert::ReportCount();
    EXPECT_EQ(format->Format(kTop), u"18446744073709551615");
    EXPECT_EQ(SafeAssert::ReportCount() - before, 1u);
}

TEST(ParseUInt64Test, AcceptsTheNumberRule)
{
    // Base 10 is passed, yet an h suffix or an 0x prefix switches to hex, in either letter case
    // for the digits and the x. Spaces around the number are allowed, and so are further zeros
    // before the prefix: 000x10 is 16.
    const std::pair<const char16_t*, uint64_t> accepted[] = {
        {u"42", 42},   {u" 12 ", 12}, {u"ffh", 255}, {u"2ah ", 42}, {u"0x2A", 42}, {u"0X2a", 42},
        {u"000x10", 16}, {u"0", 0},  {u"18446744073709551615", kTop}, {u"FFFFFFFFFFFFFFFFh", kTop},
    };
    for (const auto& [text, expected] : accepted)
    {
        uint64_t value = 0;
        EXPECT_TRUE(Common::ParseUInt64(value, text, 10)) << Common::String(text).size();
        EXPECT_EQ(value, expected);
    }
}

TEST(ParseUInt64Test, RefusesEverythingElse)
{
    // Signs, inner spaces, a prefix or suffix without digits, and prefix and suffix together are
    // refused. 18446744073709551616 is one above the largest value. U+0661 is a digit only in the
    // Unicode sense, and the low byte of U+0120 is that of a space, so a reader that narrowed
    // units to bytes would accept it.
    const char16_t* refused[] = {u"",   u" ",   u"1 2", u"-1", u"+1",     u"0x", u"1x2",
                                 u"h",  u"1h2", u"42.0", u"0x2Ah", u"18446744073709551616",
                                 u"1\u0661", u"\u0661", u"1\u0120"};
    for (const char16_t* text : refused)
    {
        uint64_t value = 0;
        EXPECT_FALSE(Common::ParseUInt64(value, text, 10)) << Strings::ConvertToUtf8(text);
    }
}

TEST(TextOperationsTest, SignedReadersRefuseMagnitudesBeyondTheirRange)
{
    // The magnitude is limited to the positive maximum before the sign is applied, so -2147483647
    // is read but -2147483648 is refused, although int32_t could hold it. The minus must be the
    // first unit: a leading space before it is refused.
    int32_t i32 = 0;
    EXPECT_TRUE(TextFormat::ParseInt32(u"2147483647", i32));
    EXPECT_EQ(i32, 2147483647);
    EXPECT_TRUE(TextFormat::ParseInt32(u"-2147483647", i32));
    EXPECT_EQ(i32, -2147483647);
    EXPECT_FALSE(TextFormat::ParseInt32(u"-2147483648", i32));
    EXPECT_FALSE(TextFormat::ParseInt32(u"2147483648", i32));
    EXPECT_FALSE(TextFormat::ParseInt32(u"--1", i32));
    EXPECT_FALSE(TextFormat::ParseInt32(u" -1", i32));

    int64_t i64 = 0;
    EXPECT_TRUE(TextFormat::ParseInt64(u"-9223372036854775807", i64));
    EXPECT_EQ(i64, -9223372036854775807);
    EXPECT_TRUE(TextFormat::ParseInt64(u"-0x10", i64));
    EXPECT_EQ(i64, -16);
    EXPECT_FALSE(TextFormat::ParseInt64(u"-9223372036854775808", i64));
}

TEST(TextOperationsTest, DigitWritersAndTexts)
{
    // Room for the 20 digits of the largest uint64_t and the terminating zero that the String
    // constructor below relies on.
    char16_t buffer[21];
    EXPECT_EQ(TextFormat::WriteDecimal(buffer, 0), 1u);
    EXPECT_EQ(Common::String(buffer), u"0");
    EXPECT_EQ(TextFormat::WriteDecimal(buffer, kTop), 20u);
    EXPECT_EQ(Common::String(buffer), u"18446744073709551615");
    // The hex writers use a fixed width of 2, 4, 8 or 16 digits with leading zeros, whereas
    // UInt32ToHexString leaves them out: 0x2900002 gives 02900002 in one and 2900002 in the other.
    TextFormat::WriteHexByte(buffer, 0x0A);
    EXPECT_EQ(Common::String(buffer), u"0A");
    TextFormat::WriteHexWord(buffer, 0xBEEF);
    EXPECT_EQ(Common::String(buffer), u"BEEF");
    TextFormat::WriteHexDword(buffer, 0x2900002);
    EXPECT_EQ(Common::String(buffer), u"02900002");
    TextFormat::WriteHexQword(buffer, 1);
    EXPECT_EQ(Common::String(buffer), u"0000000000000001");

    EXPECT_EQ(TextFormat::UInt32ToHexString(0), u"0");
    EXPECT_EQ(TextFormat::UInt32ToHexString(0x2900002), u"2900002");
    EXPECT_EQ(TextFormat::Int64ToString(0), u"0");
    EXPECT_EQ(TextFormat::DoubleToString(-0.5), u"-0.500000000");

    Common::String text = u"  a b  ";
    TextFormat::TrimSpaces(text);
    EXPECT_EQ(text, u"a b");
    // Only the space character is trimmed, so the leading tab stays and also shields the space
    // behind it.
    text = u"\t a ";
    TextFormat::TrimSpaces(text);
    EXPECT_EQ(text, u"\t a");
    text = u"   ";
    TextFormat::TrimSpaces(text);
    EXPECT_EQ(text, u"");
}

TEST(LocalizedIntegerTest, ReadsMessage8055AsAtoiDoes)
{
    const std::pair<const char16_t*, int> cases[] = {
        {u"1", 1}, {u" \t-42abc", -42}, {u"+7", 7}, {u"x1", 0}, {u"", 0}, {u"99999999999", 2147483647}};
    for (const auto& [text, expected] : cases)
    {
        // The text is replaced before each call, so the integer must be read from the current
        // bundle every time and not remembered. Text without leading digits gives 0, and a number
        // too large for int stops at 2147483647.
        InstallTexts({{8055, text}});
        EXPECT_EQ(TextFormat::GetLocalizedInteger(), expected) << Strings::ConvertToUtf8(text);
    }
}

} // namespace
} // namespace TextFormatTest
