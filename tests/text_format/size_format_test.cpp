/*
 * Checks how byte counts are written with a unit and read back. The tables go through the size
 * placeholder, first with the unit chosen from the value and then with the unit named in the
 * pattern. The later tests call the size formatter directly for parsing, for the choice of unit
 * and digits, and for units outside the range. Units are numbered from 0 for bytes to 4 for TB,
 * and each step is a factor of 1024.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/common/safe_assert.h"
#include "core/strings/strings.h"
#include "text_format/format_helpers.h"
#include "text_format/size_format.h"

namespace TextFormatTest
{
namespace
{

using TextFormat::Argument;

constexpr double KB = 1024.0;
constexpr double MB = KB * 1024;
constexpr double GB = MB * 1024;
constexpr double TB = GB * 1024;

// A unit is left once the value exceeds 999 of it, not 1023, so a number has at most three digits
// before the point until TB is reached. 1000 bytes is therefore 1000 / 1024 = 0.977 KB, and 999 KB
// plus one byte is 1022977 / 1048576 = 0.976 MB. TB is the last unit and grows on: 2,000 TB.
INSTANTIATE_TEST_SUITE_P(
    SizeBoundaries, FormatCaseTest,
    ::testing::Values(FormatCase{"Zero", u"{0,size}", {int64_t{0}}, {u"0 bytes", 0}},
                      FormatCase{"LargestInBytes", u"{0,size}", {int64_t{999}}, {u"999 bytes", 0}},
                      FormatCase{"Thousand", u"{0,size}", {int64_t{1000}}, {u"0.977 KB", 0}},
                      FormatCase{"BelowOneKB", u"{0,size}", {int64_t{1023}}, {u"0.999 KB", 0}},
                      FormatCase{"OneKB", u"{0,size}", {uint64_t{1024}}, {u"1 KB", 0}},
                      FormatCase{"KBAndAHalf", u"{0,size}", {1536.0}, {u"1.5 KB", 0}},
                      FormatCase{"TwoFractionDigits", u"{0,size}", {12.5 * KB}, {u"12.5 KB", 0}},
                      FormatCase{"LargestInKB", u"{0,size}", {999 * KB}, {u"999 KB", 0}},
                      FormatCase{"AboveLargestInKB", u"{0,size}", {999 * KB + 1}, {u"0.976 MB", 0}},
                      FormatCase{"OneMB", u"{0,size}", {int64_t{1048576}}, {u"1 MB", 0}},
                      FormatCase{"LargestInMB", u"{0,size}", {999 * MB}, {u"999 MB", 0}},
                      FormatCase{"LargestInGB", u"{0,size}", {999 * GB}, {u"999 GB", 0}},
                      FormatCase{"AboveLargestInGB", u"{0,size}", {999 * GB + MB}, {u"0.976 TB", 0}},
                      FormatCase{"FiveTB", u"{0,size}", {5 * TB}, {u"5 TB", 0}},
                      FormatCase{"ManyTB", u"{0,size}", {2000 * TB}, {u"2,000 TB", 0}},
                      FormatCase{"NegativeStaysInBytes", u"{0,size}", {int64_t{-5}}, {u"-5 bytes", 0}}),
    FormatCaseName);

// A named unit is kept however small the result gets: 1536 / 1048576 is written as 0.001 MB. Names
// are case sensitive here, and an unknown one reports and falls back to the automatic choice.
INSTANTIATE_TEST_SUITE_P(
    SizeOptions, FormatCaseTest,
    ::testing::Values(FormatCase{"MB", u"{0,size,MB}", {int64_t{1536}}, {u"0.001 MB", 0}},
                      FormatCase{"Bytes", u"{0,size,bytes}", {int64_t{1048576}}, {u"1,048,576 bytes", 0}},
                      FormatCase{"GBTrimmed", u"{0,size, GB }", {1.5 * GB}, {u"1.5 GB", 0}},
                      FormatCase{"TB", u"{0,size,TB}", {1024 * GB}, {u"1 TB", 0}},
                      FormatCase{"KB", u"{0,size,KB}", {2 * MB}, {u"2,048 KB", 0}},
                      FormatCase{"CaseSensitive", u"{0,size,kb}", {int64_t{1536}}, {u"1.5 KB", 1}},
                      FormatCase{"Unknown", u"{0,size,PB}", {5 * TB}, {u"5 TB", 1}},
                      FormatCase{"StringRefused", u"<{0,size}>", {Common::String(u"1024")}, {u"<>", 1}}),
    FormatCaseName);

TEST(SizeFormatTest, ParsesNumbersWithEachUnitName)
{
    auto format = TextFormat::SizeFormat::Create();
    const struct
    {
        const char16_t* text;
        double value;
        // Units of text consumed: the number, the spaces before a recognised unit name and that
        // name. Unlike the pattern option, the name may be in any letter case. In "7 XB" nothing
        // is recognised, so only the 7 is read and it counts as bytes.
        int32_t read;
    } cases[] = {
        {u"1.5 kb", 1.5 * KB, 6}, {u"12", 12, 2},       {u"3bytes", 3, 6},   {u"7 BYTES!", 7, 7},
        {u"2 MB", 2 * MB, 4},     {u"1,024 gb", TB, 8}, {u"0.5 Tb", 0.5 * TB, 6},
        {u"9  KBx", 9 * KB, 5},   {u"7 XB", 7, 1},
    };
    for (const auto& c : cases)
    {
        double value = -1;
        EXPECT_EQ(format->Parse(c.text, value), c.read) << Strings::ConvertToUtf8(c.text);
        EXPECT_EQ(value, c.value) << Strings::ConvertToUtf8(c.text);
    }
    double value = -1;
    EXPECT_EQ(format->Parse(u"abc", value), 0);

    // With a unit given as the third argument, the name in the text is not read: only "2" is
    // consumed, and it is taken as 2 GB.
    EXPECT_EQ(format->Parse(u"2 KB", value, 3), 1);
    EXPECT_EQ(value, 2 * GB);
}

TEST(SizeFormatTest, ChoosesUnitAndDigits)
{
    auto format = TextFormat::SizeFormat::Create();
    EXPECT_EQ(format->ChooseUnit(999), 0);
    // The limit is compared without rounding, so 999.5 already moves on to KB.
    EXPECT_EQ(format->ChooseUnit(999.5), 1);
    EXPECT_EQ(format->ChooseUnit(999 * GB), 3);
    EXPECT_EQ(format->ChooseUnit(1e30), 4);
    EXPECT_EQ(format->GetDivisor(4), TB);
    // The argument is the number already divided by its unit. Larger numbers get fewer fraction
    // digits: 9.99 may have three, 10 two, 999.9 one and 1000 none.
    EXPECT_EQ(format->GetFractionDigits(1000), 0);
    EXPECT_EQ(format->GetFractionDigits(999.9), 1);
    EXPECT_EQ(format->GetFractionDigits(10), 2);
    EXPECT_EQ(format->GetFractionDigits(9.99), 3);
    // The second argument is a digit limit here but a unit in FormatInUnit. 1536 bytes is 1.5 KB,
    // and with no fraction digits the tie goes to the even 2.
    EXPECT_EQ(format->FormatWithDigits(1536, 0), u"2 KB");
    EXPECT_EQ(format->FormatInUnit(1536, 0), u"1,536 bytes");
    // Digits are a maximum, so two allowed digits still give 1.5 and not 1.50.
    EXPECT_EQ(format->Format(1536, 1, 2), u"1.5 KB");
}

TEST(SizeFormatTest, UnitOutsideRangeIsReportedAndChosenAutomatically)
{
    auto format = TextFormat::SizeFormat::Create();
    const uint64_t before = SafeAssert::ReportCount();
    EXPECT_EQ(format->Format(1536, 7, 1), u"1.5 KB");
    EXPECT_EQ(format->FormatInUnit(1536, -1), u"1.5 KB");
    EXPECT_EQ(SafeAssert::ReportCount() - before, 2u);
}

// The unit names are read by a static initialiser of the library: the host runtime's bundle was
// current before that ran (else these would be the bare option words), and later bundles change nothing.
TEST(SizeFormatTest, UnitNamesComeFromTheBundleCurrentAtLoad)
{
    auto format = TextFormat::SizeFormat::Create();
    // The name carries its own leading space, so the number and the name are joined with nothing
    // between them.
    EXPECT_EQ(Common::String(format->GetUnitName(0)), u" bytes");
    EXPECT_EQ(Common::String(format->GetUnitName(3)), u" GB");
    InstallTexts({{1575, u" KiB"}});
    EXPECT_EQ(Format(u"{0,size}", {1536.0}).text, u"1.5 KB");
}

} // namespace
} // namespace TextFormatTest
