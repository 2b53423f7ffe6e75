/*
 * Checks the conversions between UTF-8 and UTF-16, placeholder filling, number parsing, case
 * mapping and the packing of error codes. Larger groups loop over a local table of inputs and
 * expected results and attach the row's name or input to a failure, so a broken row can be told
 * from its neighbours. Decoder and encoder are checked apart and then against each other in a
 * round trip. Rows share no state: outputs are declared anew in each pass, preset to a stale value
 * where the function must overwrite it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/strings/strings.h"

namespace
{

using Common::String;

struct DecodeCase
{
    const char* name;
    // Handed over as c_str(), so a row with an inner zero byte must build its string with an
    // explicit length.
    std::string bytes;
    size_t maxBytes;
    String expected;
    // False for malformed input. The output is compared even then, because decoding goes on after
    // the damage.
    bool valid;
};

// The largest size_t acts as "no limit": the conversion then ends at the first zero byte or unit.
constexpr size_t kAll = size_t(-1);

TEST(Utf8ToUtf16, DecodesTableOfSequences)
{
    // An overlong form still yields its character but makes the result false: E0 81 81 carries the
    // bits 0, 1 and 1, so (1 << 6) | 1 = 0x41, the letter A. A cut-off sequence gives one U+FFFD
    // for each byte present, so E2 82 gives two, while the complete F4 90 80 80 gives a single
    // one.
    const DecodeCase cases[] = {
        {"ascii", "abc", kAll, u"abc", true},
        {"two bytes", "\xC3\xA9", kAll, u"\u00E9", true},
        {"overlong two bytes", std::string("\xC0\x80", 2), kAll, String(1, u'\0'), false},
        {"overlong three bytes", "\xE0\x81\x81", kAll, u"\u0041", false},
        {"truncated by length", "\xE2\x82\xAC", 2, u"\uFFFD\uFFFD", false},
        {"truncated by zero byte", "\xE2\x82", kAll, u"\uFFFD\uFFFD", false},
        {"not a continuation", "\xC3" "A", kAll, u"\uFFFDA", false},
        {"lone continuation", "\x80x", kAll, u"\uFFFDx", false},
        {"bytes F8 to FF", "\xF8\xFF", kAll, u"\uFFFD\uFFFD", false},
        {"three-byte surrogate", "\xED\xA0\x80", kAll, u"\xD800", true},
        {"four bytes", "\xF0\x9F\x98\x80", kAll, u"\xD83D\xDE00", true},
        {"four bytes above U+10FFFF", "\xF4\x90\x80\x80" "a", kAll, u"\uFFFDa", false},
        {"overlong four bytes", "\xF0\x80\x81\x81", kAll, u"\u0041", false},
        {"explicit length without zero byte", "abcdef", 3, u"abc", true},
        {"explicit length stops at zero byte", std::string("ab\0cd", 5), 5, u"ab", true},
    };
    for (const auto& c : cases)
    {
        String out = u"old";
        EXPECT_EQ(c.valid, Strings::Utf8ToUtf16(out, c.bytes.c_str(), c.maxBytes)) << c.name;
        EXPECT_EQ(c.expected, out) << c.name;
    }
}

// Has no validity flag, since the encoder must return true for each row, unpaired surrogates
// included.
struct EncodeCase
{
    const char* name;
    String units;
    size_t maxUnits;
    std::string expected;
};

TEST(IsWellFormedText, RefusesZeroBytesAndWhatTheDecoderRefuses)
{
    // The check takes the whole std::string, so zero bytes count as content: "a\0" with size 2 is
    // refused although its c_str() reads as "a". C0 AE and E0 80 AE are overlong spellings of
    // 0x2E, a dot that a plain byte comparison would not find.
    const struct
    {
        std::string bytes;
        bool wellFormed;
    } cases[] = {
        {"", true},
        {"plain/\xC3\xA9\xF0\x9F\x98\x80", true},
        {std::string("a\0b", 3), false},
        {std::string("a\0", 2), false},
        {std::string("\0", 1), false},
        {"a\xC0\x80" "b", false},
        {"\xC0\xAE\xC0\xAE", false},
        {"a\x80" "b", false},
        {"\xE0\x80\xAE", false},
        {"\xF0\x80\x80\xAE", false},
        {"\xC3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Strings::IsWellFormedText(c.bytes), c.wellFormed) << testing::PrintToString(c.bytes);
}

TEST(Utf16ToUtf8, EncodesTableOfUnits)
{
    // The pair D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and takes four bytes. A
    // surrogate without its partner is written as three bytes of its own, which lets the decoder
    // restore the same unit.
    const EncodeCase cases[] = {
        {"ascii", u"abc", kAll, "abc"},
        {"two bytes", u"\u00E9\u07FF", kAll, "\xC3\xA9\xDF\xBF"},
        {"three bytes", u"\u20AC", kAll, "\xE2\x82\xAC"},
        {"surrogate pair", u"\xD83D\xDE00", kAll, "\xF0\x9F\x98\x80"},
        {"unpaired high", u"\xD800" "a", kAll, "\xED\xA0\x80" "a"},
        {"unpaired low", u"\xDC00", kAll, "\xED\xB0\x80"},
        {"pair split by the length", u"\xD83D\xDE00", 1, "\xED\xA0\xBD"},
        {"stops at zero unit", String(u"ab\0c", 4), kAll, "ab"},
        {"explicit length", u"abcdef", 2, "ab"},
    };
    for (const auto& c : cases)
    {
        std::string out = "old";
        EXPECT_TRUE(Strings::Utf16ToUtf8(out, c.units.c_str(), c.maxUnits)) << c.name;
        EXPECT_EQ(c.expected, out) << c.name;
    }
}

TEST(Utf16ToUtf8, RoundTripsEveryUnitWithoutZero)
{
    // Zero is left out because the conversion would end there. The units rise, so DBFF is directly
    // followed by DC00 and these two travel as a pair, while the other surrogates of the run stay
    // single.
    String all;
    for (uint32_t unit = 1; unit <= 0xFFFF; ++unit)
        all.push_back(static_cast<char16_t>(unit));
    all += u"\xD83D\xDE00\xDBFF\xDFFF";

    std::string utf8;
    Strings::Utf16ToUtf8(utf8, all.c_str());
    String back;
    EXPECT_TRUE(Strings::Utf8ToUtf16(back, utf8.c_str()));
    EXPECT_EQ(all, back);
}

TEST(StringWrappers, HandleNullZeroUnitsAndClearing)
{
    EXPECT_EQ(String(), Strings::StringFromUtf8(nullptr));
    EXPECT_EQ(u"\u00E9\uFFFD", Strings::StringFromUtf8("\xC3\xA9\xFF"));
    EXPECT_EQ("ab", Strings::ConvertToUtf8(String(u"ab\0cd", 5)));

    std::string out = "old";
    // A null source counts as success, but it must still empty the output.
    EXPECT_TRUE(Strings::Utf16ToUtf8(out, nullptr));
    EXPECT_EQ("", out);

    String text = u"something";
    Strings::ClearString(text);
    EXPECT_TRUE(text.empty());
}

struct PlaceholderCase
{
    std::string pattern;
    std::vector<std::string> arguments;
    std::string expected;
};

TEST(FormatPlaceholders, FillsTableOfPatterns)
{
    // Filling is one pass: inserted text is not scanned again, so "{0}{1}" with "{1}" and "b"
    // gives "{1}b". A number without an argument ends the filling and the rest is copied as it
    // stands, whereas "{x}" is plain text and later placeholders still work. 4294967296 is 2^32
    // and selects argument 0, as a 32-bit index would.
    const PlaceholderCase cases[] = {
        {"{1} and {0}", {"a", "b"}, "b and a"},
        {"{0}{0}", {"a"}, "aa"},
        {"{0}{1}", {"a", "b"}, "ab"},
        {"{0}{2}{1}", {"a", "b"}, "a{2}{1}"},
        {"{0}", {"{0}"}, "{0}"},
        {"{0}{1}", {"{1}", "b"}, "{1}b"},
        {"{x}{0}", {"a"}, "{x}a"},
        {"{{0}}", {"a"}, "{a}"},
        {"{}", {"a"}, "{}"},
        {"{0", {"a"}, "{0"},
        {"{01}", {"a", "b"}, "b"},
        {"{0a}{0}", {"a"}, "{0a}a"},
        {"unused {0}", {"a", "b", "c"}, "unused a"},
        {"{0}", {}, "{0}"},
        {"{4294967296}", {"a"}, "a"},
        {"{99999999999999999999999}{0}", {"a"}, "{99999999999999999999999}{0}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Strings::FormatPlaceholders(c.pattern, c.arguments)) << c.pattern;
}

TEST(FormatOneArgument, FillsOnlyTheFirstPlaceholderAndRefusesNoFormat)
{
    // Only index 0 has an argument, so {1} stays as text, while a repeated {0} is filled each
    // time.
    EXPECT_EQ(u"Archive A-1 is gone {1}", Strings::FormatOneArgument(u"Archive {0} is gone {1}", u"A-1"));
    EXPECT_EQ(u"A-1A-1", Strings::FormatOneArgument(u"{0}{0}", u"A-1"));
    EXPECT_THROW(Strings::FormatOneArgument(nullptr, u"A-1"), std::logic_error);
}

TEST(FormatPlaceholdersW, FillsUtf16PatternsLikeTheByteForm)
{
    EXPECT_EQ(u"\u00E9 b {2}", Strings::FormatPlaceholdersW(u"{0} {1} {2}", {u"\u00E9", u"b"}));
    EXPECT_EQ(u"{\xD800}", Strings::FormatPlaceholdersW(u"{{0}}", {u"\xD800"}));
}

struct NumberCase
{
    const char* text;
    bool ok;
    uint64_t value;
};

TEST(StringToUInt64, ReadsTableOfTexts)
{
    // With base 10 a text may switch to hexadecimal by a 0x prefix or an h suffix, but not by
    // both. Outer spaces are skipped, inner ones refused. 18446744073709551615 is 2^64 - 1, and
    // one more must fail instead of wrapping to 0. The colon follows '9' in ASCII, so "4:2"
    // catches a digit test that reaches one too far.
    const NumberCase cases[] = {
        {"42", true, 42},
        {"  42  ", true, 42},
        {"0x2A", true, 42},
        {"0X2a", true, 42},
        {"2Ah", true, 42},
        {"2ah ", true, 42},
        {"000x10", true, 16},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"ffffffffffffffffh", true, 18446744073709551615ull},
        {"0", true, 0},
        {"", false, 0},
        {" ", false, 0},
        {"h", false, 0},
        {"4 2", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"0x", false, 0},
        {"x1", false, 0},
        {"1x2", false, 0},
        {"0x0x1", false, 0},
        {"0x2Ah", false, 0},
        {"1h2", false, 0},
        {"42.0", false, 0},
        {"2A", false, 0},
        {"4:2", false, 0},
        {"18446744073709551616", false, 0},
        {"10000000000000000h", false, 0},
    };
    for (const auto& c : cases)
    {
        // No row expects 7, so a success that stores nothing is noticed.
        uint64_t value = 7;
        EXPECT_EQ(c.ok, Common::StringToUInt64(value, c.text, 10)) << '"' << c.text << '"';
        if (c.ok)
        {
            EXPECT_EQ(c.value, value) << '"' << c.text << '"';
        }
    }
}

TEST(StringToUInt64, OtherBasesTakeNoPrefixOrSuffix)
{
    uint64_t value = 0;
    EXPECT_TRUE(Common::StringToUInt64(value, "ff", 16));
    EXPECT_EQ(255u, value);
    EXPECT_FALSE(Common::StringToUInt64(value, "ffh", 16));
    EXPECT_FALSE(Common::StringToUInt64(value, "0x1", 16));
    EXPECT_FALSE(Common::StringToUInt64(value, nullptr, 10));
}

TEST(CaseMapping, MapsWithFullUnicodeRules)
{
    // The sharp s becomes two letters, so the text grows from 8 to 9 units, and lowering it again
    // does not bring the sharp s back.
    String text = u"stra\u00DFe \u00E9";
    EXPECT_TRUE(Common::ToUpper(text));
    EXPECT_EQ(u"STRASSE \u00C9", text);
    EXPECT_TRUE(Common::ToLower(text));
    EXPECT_EQ(u"strasse \u00E9", text);

    String bad = u"a\xD800Z";
    EXPECT_TRUE(Common::ToLower(bad));
    EXPECT_EQ(u"a\xD800z", bad);
}

TEST(ErrorCodes, SplitAndJoinFacilityAndNumber)
{
    EXPECT_EQ(0xac0002u, Common::MakeErrorCode(0xac, 2));
    EXPECT_EQ(0x290u, Common::GetErrorFacility(0x2900005));
    EXPECT_EQ(5u, Common::GetErrorNumber(0x2900005));
    // The result is 0x52345, because bit 16 of the number meets a bit that facility 5 already has.
    // Adding instead of OR-ing would give 0x62345.
    EXPECT_EQ(0x50000u | 0x12345u, Common::MakeErrorCode(5, 0x12345));
}

} // namespace
