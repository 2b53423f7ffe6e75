/*
 * Checks the Guid type from several sides: its text form, its layout in memory, parsing, the
 * looser syntax check, random generation and ordering. Parsing tests start from an output already
 * holding kMarker, so a guid that a failed call changed, or that a successful call did not write,
 * shows up in the comparison. The parser is also run against a scanf pattern over a large set of
 * damaged texts, and the two must agree on both the verdict and the value. Tests for null text and
 * an unknown kind measure the assertion report counter before and after the call, because those
 * calls return false instead of ending the process.
 */
#include "core/common/guid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/common/safe_assert.h"

namespace
{

using Common::Guid;

// The first three fields spell 12345678, 9ABC and 4DEF, and the last eight bytes run 01 to EF, so
// a swapped field or reversed byte order changes the text.
const Guid kExample = {0x12345678, 0x9ABC, 0x4DEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
// Preset for output arguments. It differs from kExample and the nil GUID, so a parse that wrongly
// leaves or alters the output cannot pass for either of them.
const Guid kMarker = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(GuidTest, TextFormIsUpperCaseWithoutBraces)
{
    EXPECT_EQ("00000000-0000-0000-0000-000000000000", Guid::ToString(Guid{}));
    EXPECT_EQ("12345678-9ABC-4DEF-0123-456789ABCDEF", Guid::ToString(kExample));
    // With every bit set, a field printed too wide or with its sign extended would lengthen the
    // text.
    const Guid ones = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    EXPECT_EQ("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", Guid::ToString(ones));
    EXPECT_EQ(u"12345678-9ABC-4DEF-0123-456789ABCDEF", Common::GuidToString(kExample));
}

TEST(GuidTest, FieldsAreStoredLittleEndian)
{
    // Looks at the object's raw storage. The three leading fields are integers and appear lowest
    // byte first, so 0x12345678 is stored as 78 56 34 12, while the trailing eight bytes keep the
    // order of the text.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&kExample);
    const uint8_t expected[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xEF, 0x4D,
                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_TRUE(std::equal(bytes, bytes + 16, expected));
}

TEST(GuidTest, TextRoundTrips)
{
    std::vector<Guid> guids = {Guid{}, kExample, kMarker};
    for (int i = 0; i < 50; ++i)
    {
        Guid guid;
        // A fatal check, so that a guid which was not generated does not enter the list.
        ASSERT_TRUE(Guid::Generate(guid));
        guids.push_back(guid);
    }
    for (const Guid& guid : guids)
    {
        // The preset means a parser that returned true without writing anything would fail the
        // comparison below for the other entries.
        Guid back = kMarker;
        ASSERT_TRUE(Guid::Parse(back, Guid::ToString(guid).c_str())) << Guid::ToString(guid);
        EXPECT_EQ(guid, back) << Guid::ToString(guid);
        Guid fromWide = kMarker;
        ASSERT_TRUE(Guid::ParseString(fromWide, Common::GuidToString(guid)));
        EXPECT_EQ(guid, fromWide);
    }
}

TEST(GuidTest, ParseReadsThePatternAndIgnoresWhatFollows)
{
    // Digits may be of either case, and reading ends after the last one: a closing brace, a blank
    // or more words do not matter. An opening brace does, as the next test shows.
    for (const char* text : {"12345678-9abc-4def-0123-456789abcdef", "12345678-9ABC-4DEF-0123-456789ABCDEF}",
                             "12345678-9ABC-4DEF-0123-456789ABCDEF xyz", "12345678-9aBc-4DeF-0123-456789AbCdEf"})
    {
        Guid guid = kMarker;
        EXPECT_TRUE(Guid::Parse(guid, text)) << text;
        EXPECT_EQ(kExample, guid) << text;
    }
}

TEST(GuidTest, ParseRefusesOtherShapesAndLeavesTheGuid)
{
    // The pattern has fixed hyphens and no braces, and a text must supply all sixteen bytes. The
    // last entry fails because a hyphen splits the fourth group, where two bytes must stand
    // together.
    for (const char* text : {"{12345678-9ABC-4DEF-0123-456789ABCDEF}", "12345678 9ABC 4DEF 0123 456789ABCDEF",
                             "12345678-9ABC-4DEF-0123", "12345678-9ABC-4DEF-0123-456789ABCD", "", "xyz",
                             "12345678:9ABC-4DEF-0123-456789ABCDEF", "12345678-9ABC-4DEF-01-23-456789ABCDEF"})
    {
        Guid guid = kMarker;
        EXPECT_FALSE(Guid::Parse(guid, text)) << text;
        // Holds even when the leading fields were good: "12345678-9ABC-4DEF-0123" supplies five of
        // the eleven fields before it ends, and none of them may reach the guid.
        EXPECT_EQ(kMarker, guid) << text;
    }
}

// The text form's scanf pattern: what Parse has always read, quirks included.
bool ReadByPattern(Guid& guid, const char* text)
{
    unsigned int data1 = 0;
    unsigned short data2 = 0;
    unsigned short data3 = 0;
    // The %02X conversion writes an unsigned int, so the bytes are read into wider variables and
    // narrowed afterwards.
    unsigned int b[8] = {};
    // Eleven conversions are three leading fields plus eight bytes. The widths are upper limits,
    // so "1-2-3-4567-89ABCDEF0123" also matches, giving 1, 2 and 3 for the leading fields. Hex
    // conversions also skip leading white space and take a sign or a 0x prefix, which is where the
    // odd texts in the comparison test come from.
    if (std::sscanf(text, "%08X-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X", &data1, &data2, &data3, &b[0], &b[1],
                    &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
        return false;
    // Assigned only once all fields have matched, so a refusal leaves the caller's guid as it was.
    // The comparison test depends on this.
    guid = {data1, data2, data3, {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint8_t(b[3]), uint8_t(b[4]),
                                  uint8_t(b[5]), uint8_t(b[6]), uint8_t(b[7])}};
    return true;
}

TEST(GuidTest, ParseReadsWhatThePatternReads)
{
    const std::string good = "12345678-9ABC-4DEF-0123-456789ABCDEF";
    // Mixes ordinary texts with ones that use scanf's leniency. A text one digit short still
    // matches: the final field then reads the single digit E and the last byte becomes 0x0E.
    std::vector<std::string> texts = {
        good, "12345678-9abc-4def-0123-456789abcdef", "fEdCbA98-7654-3210-aBcD-Ef0123456789",
        "00000000-0000-0000-0000-000000000000", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "{" + good + "}",
        good + "}", good + "0", good + " xyz", good.substr(0, 35), " " + good, "\t" + good,
        "12345678 9ABC 4DEF 0123 456789ABCDEF", "0x345678-9ABC-4DEF-0123-456789ABCDEF",
        "+2345678-9ABC-4DEF-0123-456789ABCDEF", "-2345678-9ABC-4DEF-0123-456789ABCDEF",
        "1-2-3-4567-89ABCDEF0123", "12345678-9ABC-4DEF-0123-456789ABCDE", "12345678-9ABC-4DEF-0123- 56789ABCDEF",
        "12345678-0x12-4DEF-0123-456789ABCDEF", "12345678--9ABC-4DEF-0123-456789ABCDEF", "",
    };
    // Each place of the good text holding a wrong digit, a blank, a hyphen, or the end of the text.
    for (size_t i = 0; i < good.size(); ++i)
    {
        // 'x' has its own place here because it can form a 0x prefix, as when the group 0123
        // becomes 0x23.
        for (const char c : {'g', ' ', '-', 'x'})
        {
            std::string changed = good;
            changed[i] = c;
            texts.push_back(changed);
        }
        // Runs from the empty text at i = 0 to the text lacking its last digit at i = 35.
        texts.push_back(good.substr(0, i));
    }
    for (const std::string& text : texts)
    {
        // Equal presets let the final comparison cover both outcomes: the same value after a
        // match, the untouched marker after a refusal.
        Guid expected = kMarker;
        Guid parsed = kMarker;
        const bool read = ReadByPattern(expected, text.c_str());
        EXPECT_EQ(read, Guid::Parse(parsed, text.c_str())) << text;
        EXPECT_EQ(expected, parsed) << text;
    }
}

TEST(GuidTest, ParseOfNullReportsAndFails)
{
    Guid guid = kMarker;
    // The counter belongs to the whole process and may already have grown, so only its increase is
    // checked.
    const uint64_t before = SafeAssert::ReportCount();
    EXPECT_FALSE(Guid::Parse(guid, nullptr));
    EXPECT_EQ(before + 1, SafeAssert::ReportCount());
    EXPECT_EQ(kMarker, guid);
}

TEST(GuidTest, ParseStringStopsAtTheFirstZeroUnit)
{
    Guid guid = kMarker;
    // The explicit length keeps the zero inside the string: 36 units of text, the zero and the 4
    // units of "junk" make 41.
    EXPECT_TRUE(Guid::ParseString(guid, Common::String(u"12345678-9ABC-4DEF-0123-456789ABCDEF\0junk", 41)));
    EXPECT_EQ(kExample, guid);

    guid = kMarker;
    // Here the zero comes after the second group, so only "12345678-9ABC" is seen, which is too
    // short.
    EXPECT_FALSE(Guid::ParseString(guid, Common::String(u"12345678-9ABC\0-4DEF-0123-456789ABCDEF", 37)));
    EXPECT_FALSE(Guid::ParseString(guid, u"12345678-9ABC-4DEF-0123-45678\u00E9ABCDEF"));
    // The text begins with the full-width forms of 1 and 2, which are not accepted as hex digits.
    EXPECT_FALSE(Guid::ParseString(guid, u"\uFF11\uFF12345678-9ABC-4DEF-0123-456789ABCDEF"));
    EXPECT_EQ(kMarker, guid);
}

TEST(GuidTest, SyntaxCheckAcceptsBothShapesWithEitherSeparator)
{
    // Each separator may be a hyphen or a blank independently of the others, and braces are
    // allowed as a pair. Parse is stricter here, as it takes neither blanks nor an opening brace.
    for (const char* text :
         {"12345678-9ABC-4DEF-0123-456789ABCDEF", "12345678-9abc-4def-0123-456789abcdef",
          "12345678-9aBc-4DeF-0123-456789AbCdEf", "{12345678-9ABC-4DEF-0123-456789ABCDEF}",
          "12345678 9ABC 4DEF 0123 456789ABCDEF", "{12345678 9ABC-4DEF 0123-456789ABCDEF}",
          "00000000-0000-0000-0000-000000000000"})
        EXPECT_TRUE(Common::IsGuidString(text)) << text;
}

TEST(GuidTest, SyntaxCheckRefusesEverythingElse)
{
    const std::string good = "12345678-9ABC-4DEF-0123-456789ABCDEF";
    // Unlike Parse, the check covers the text to its end, so one extra digit or newline is
    // refused. A brace without its partner and a separator in the wrong place are refused too.
    std::vector<std::string> texts = {
        "{" + good,
        good + "}",
        good.substr(1),
        good + "0",
        good + "\n",
        " " + good,
        "{" + good + "}\n",
        "(" + good + ")",
        "12345678_9ABC-4DEF-0123-456789ABCDEF",
        "1234567-89ABC-4DEF-0123-456789ABCDEF",
        "12345678-9ABC-4DEF-0123456789ABCDEF-",
        "",
    };
    for (size_t i = 0; i < good.size(); ++i)
    {
        // Separators are tried in the table above; this loop damages only the 32 digits, with the
        // first letter past F.
        if (good[i] == '-')
            continue;
        std::string withG = good;
        withG[i] = 'g';
        texts.push_back(withG);
    }
    for (const std::string& text : texts)
        EXPECT_FALSE(Common::IsGuidString(text.c_str())) << text;
    EXPECT_FALSE(Common::IsGuidString(nullptr));
}

// Callers check the syntax, then parse, and take a text that does not parse as the nil GUID.
TEST(GuidTest, BracedTextPassesTheCheckButDoesNotParse)
{
    const char* braced = "{12345678-9ABC-4DEF-0123-456789ABCDEF}";
    // Starting from nil is what turns a failed parse into the nil GUID, since Parse does not touch
    // its output on failure.
    Guid guid{};
    EXPECT_TRUE(Common::IsGuidString(braced));
    EXPECT_FALSE(Guid::Parse(guid, braced));
    EXPECT_EQ(Guid{}, guid);
}

TEST(GuidTest, GeneratedGuidsAreRandomVersionFour)
{
    std::set<std::string> texts;
    // anyBits gathers bits seen set at least once, allBits keeps those set in every guid. They
    // therefore start from all zeros and all ones.
    uint8_t anyBits[16] = {};
    uint8_t allBits[16];
    std::fill(std::begin(allBits), std::end(allBits), 0xFF);
    for (int i = 0; i < 500; ++i)
    {
        Guid guid;
        ASSERT_TRUE(Guid::Generate(guid, 0));
        const std::string text = Guid::ToString(guid);
        // Index 14 is the first digit of the third group and index 19 that of the fourth. Variant
        // bits 10 leave 8, 9, A or B for the latter.
        EXPECT_EQ('4', text[14]) << text;
        EXPECT_NE(std::string::npos, std::string("89AB").find(text[19])) << text;
        texts.insert(text);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&guid);
        for (int b = 0; b < 16; ++b)
        {
            anyBits[b] |= bytes[b];
            allBits[b] &= bytes[b];
        }
    }
    EXPECT_EQ(500u, texts.size());
    // Exactly the version nibble (top of byte 7) and the variant bits (top of byte 8) are fixed.
    for (int b = 0; b < 16; ++b)
    {
        // The version sits in byte 7, not byte 6, because the third field is stored lowest byte
        // first. For byte 7 the expected union is 0x0F | 0x40 = 0x4F and the intersection 0x40;
        // for byte 8 they are 0xBF and 0x80.
        const uint8_t fixedMask = b == 7 ? 0xF0 : b == 8 ? 0xC0 : 0x00;
        const uint8_t fixedValue = b == 7 ? 0x40 : b == 8 ? 0x80 : 0x00;
        // A free bit fails this only if it comes out the same in all 500 guids, which chance
        // practically rules out.
        EXPECT_EQ(uint8_t(0xFF & ~fixedMask) | fixedValue, anyBits[b]) << "byte " << b;
        EXPECT_EQ(fixedValue, allBits[b]) << "byte " << b;
    }
}

TEST(GuidTest, GenerateOfAnUnknownKindReportsAndLeavesTheGuid)
{
    Guid guid = kMarker;
    const uint64_t before = SafeAssert::ReportCount();
    EXPECT_FALSE(Guid::Generate(guid, 1));
    EXPECT_EQ(before + 1, SafeAssert::ReportCount());
    EXPECT_EQ(kMarker, guid);
}

TEST(GuidTest, OrderFollowsTheTextForm)
{
    // Listed from largest to smallest, so the sort has work to do even before the random guids are
    // added.
    std::vector<Guid> guids = {kMarker, kExample, Guid{}};
    for (int i = 0; i < 20; ++i)
    {
        Guid guid;
        Guid::Generate(guid);
        guids.push_back(guid);
    }
    std::sort(guids.begin(), guids.end());
    for (size_t i = 1; i < guids.size(); ++i)
    {
        // Comparing raw memory would not give this order: 0x00000100 is stored as 00 01 00 00 and
        // would sort before 0x00000001, stored as 01 00 00 00. The strict comparison also rules
        // out duplicates.
        EXPECT_LT(Guid::ToString(guids[i - 1]), Guid::ToString(guids[i]));
        EXPECT_NE(guids[i - 1], guids[i]);
    }
}

} // namespace
