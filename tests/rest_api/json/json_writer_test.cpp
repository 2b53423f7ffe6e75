/*
 * Checks the quoting of strings, the UTF-8 check beneath it and the two layouts in which JSON
 * values are written. Quoting is tested first on short texts and then with special bytes at
 * shifting places in longer ones. The layouts are compared with the JSON library's own writers on
 * plain ASCII documents, and texts beyond ASCII are held against fixed strings.
 */
#include "enterprise/rest_api/common/json_writer.h"

#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/writer.h>

namespace
{

// The length is passed along, so a zero byte inside the text is quoted and does not end it.
std::string Quote(const std::string& bytes) { return Json::valueToQuotedString(bytes.data(), bytes.size()); }

TEST(JsonQuoting, ByteTable)
{
    struct Case
    {
        std::string bytes;
        std::string quoted;
    };
    // Valid UTF-8 is copied as it is, but one bad byte changes the whole text: C3 A9 alone stays,
    // while C3 A9 FF has all three bytes escaped one by one. The slash and 0x7F are copied too.
    // The text with a zero byte needs its length spelled out, or the string would end at "A".
    const Case cases[] = {
        {"", "\"\""},
        {std::string("A\0B", 3), "\"A\\u0000B\""},
        {"\x01\x1f", "\"\\u0001\\u001F\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"a/b\x7f~ ", "\"a/b\x7f~ \""},
        {"\xc3\xa9", "\"\xc3\xa9\""},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"\xc3\x28", "\"\\u00C3(\""},
        {"\xc3\xa9\xff", "\"\\u00C3\\u00A9\\u00FF\""},
        {"x\xed\xa0\x80", "\"x\\u00ED\\u00A0\\u0080\""},
        {"\xc3", "\"\\u00C3\""},
        // An invalid sequence after escapes and valid ones: the whole text is quoted again, once.
        {"\n\xc3\xa9\"\xff", "\"\\n\\u00C3\\u00A9\\\"\\u00FF\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Quote(c.bytes), c.quoted) << testing::PrintToString(c.bytes);
}

// Long texts are checked eight bytes at a time: each byte that is not copied as it is, at every place of
// the first words, and the edges of the copied range (space, 0x7F) all through a word.
TEST(JsonQuoting, SpecialBytesAtEveryPlaceOfALongText)
{
    const std::pair<std::string, std::string> specials[] = {
        {std::string(1, '\0'), "\\u0000"}, {"\x1f", "\\u001F"}, {"\"", "\\\""}, {"\\", "\\\\"},
        {"\t", "\\t"}, {"\xc3\xa9", "\xc3\xa9"}, {" ", " "}, {"\x7f", "\x7f"},
    };
    // Offsets 0 to 16 put the special byte at every place of the first two eight-byte words and at
    // the start of the third. The nine letters after it make even the shortest text longer than
    // one word.
    for (std::size_t at = 0; at < 17; ++at)
    {
        const std::string before(at, 'a');
        for (const auto& [bytes, quoted] : specials)
            EXPECT_EQ(Quote(before + bytes + "bcdefghij"), "\"" + before + quoted + "bcdefghij\"")
                << at << " " << testing::PrintToString(bytes);
        // An invalid byte anywhere: every high byte of the text is escaped.
        EXPECT_EQ(Quote(before + "\xc3\xa9\xff" + "bcdefghij"), "\"" + before + "\\u00C3\\u00A9\\u00FFbcdefghij\"")
            << at;
    }
    // Each of the two edge bytes fills three whole words.
    const std::string edges = std::string(24, ' ') + std::string(24, '\x7f');
    EXPECT_EQ(Quote(edges), "\"" + edges + "\"");
}

TEST(JsonQuoting, ValidateUtf8NextResults)
{
    struct Case
    {
        std::string bytes;
        int result;
        uint32_t codePoint; // checked on success
        size_t consumed;
    };
    // A sequence cut off by the end of the text is NoRoom, while a wrong byte within it is
    // Incomplete. Overlong means that fewer bytes would do: E0 9F BF is only 0x7FF. F4 90 80 80 is
    // 0x110000, just past the last code point. F0 8D A0 80 decodes to 0xD800, which is both a
    // surrogate and overlong, so it shows which check comes first.
    const Case cases[] = {
        {"A", Json::kUtf8Valid, 0x41, 1},
        {"\xc3\xa9rest", Json::kUtf8Valid, 0xE9, 2},
        {"\xe2\x82\xac", Json::kUtf8Valid, 0x20AC, 3},
        {"\xf4\x8f\xbf\xbf", Json::kUtf8Valid, 0x10FFFF, 4},
        {"\xc3", Json::kUtf8NoRoom, 0, 0},
        {"\xe2\x82", Json::kUtf8NoRoom, 0, 0},
        {"\xf0\x9f\x98", Json::kUtf8NoRoom, 0, 0},
        {"\x80", Json::kUtf8BadLead, 0, 0},
        {"\xbf", Json::kUtf8BadLead, 0, 0},
        {"\xf8\x80\x80\x80\x80", Json::kUtf8BadLead, 0, 0},
        {"\xff", Json::kUtf8BadLead, 0, 0},
        {"\xc3\x28", Json::kUtf8Incomplete, 0, 0},
        {"\xe2\x82\x28", Json::kUtf8Incomplete, 0, 0},
        {"\xc0\x80", Json::kUtf8Overlong, 0, 0},
        {"\xe0\x9f\xbf", Json::kUtf8Overlong, 0, 0},
        {"\xf0\x8f\xbf\xbf", Json::kUtf8Overlong, 0, 0},
        {"\xed\xa0\x80", Json::kUtf8BadCodePoint, 0, 0},
        {"\xf4\x90\x80\x80", Json::kUtf8BadCodePoint, 0, 0},
        // the code-point check comes before the overlong check
        {"\xf0\x8d\xa0\x80", Json::kUtf8BadCodePoint, 0, 0},
    };
    for (const Case& c : cases)
    {
        const char* position = c.bytes.data();
        // A marker value: on failure both the code point and the position must be left untouched,
        // which the checks below confirm.
        uint32_t codePoint = 0xDEADBEEF;
        const int result = Json::validateUtf8Next(position, c.bytes.data() + c.bytes.size(), codePoint);
        EXPECT_EQ(result, c.result) << testing::PrintToString(c.bytes);
        EXPECT_EQ(static_cast<size_t>(position - c.bytes.data()), c.consumed) << testing::PrintToString(c.bytes);
        EXPECT_EQ(codePoint, c.result == Json::kUtf8Valid ? c.codePoint : 0xDEADBEEF);
    }
}

Json::Value Parse(const std::string& text)
{
    Json::Value root;
    Json::Reader reader;
    // A text that does not parse is reported here, but the test goes on with whatever root holds.
    EXPECT_TRUE(reader.parse(text, root, false)) << text;
    return root;
}

// ASCII documents where the JSON library's writers and ours must agree byte for byte.
const char* const kAsciiDocuments[] = {
    "null",
    "\"text\"",
    "-12",
    "18446744073709551615",
    "[]",
    "{}",
    "[1, 2.5, -0.125, 1e300, true, false, null, \"a\\\"b\"]",
    "{\"zeta\": 1, \"Alpha\": {\"b\": [], \"a\": {}}, \"alpha\": [1, [2, 3], {\"x\": null}], \"\": \"empty\"}",
    "{\"items\": [{\"name\": \"a/b\", \"size\": 3}, {\"name\": \"c\", \"size\": 4}], \"paging\": null}",
    "[[1, 2], [], [3]]",
    "[\"0123456789\", \"0123456789\", \"0123456789\", \"0123456789\", \"0123456789\", \"0123456789\", \"x\"]",
    "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]",
    "{\"a\": [1, 2], \"b\": {\"c\": [\"x\", {\"d\": 1}]}}",
};

TEST(JsonWriter, CompactLayoutMatchesFastWriter)
{
    Json::FastWriter fast;
    for (const char* text : kAsciiDocuments)
    {
        const Json::Value value = Parse(text);
        EXPECT_EQ(RestApi::WriteJson(value), fast.write(value)) << text;
    }
    // Indexes an array holds no element for are written as null.
    Json::Value sparse(Json::arrayValue);
    // Setting index 3 makes the array four long, though only two elements were stored.
    sparse[1] = 1;
    sparse[3] = 3;
    EXPECT_EQ(RestApi::WriteJson(sparse), "[null,1,null,3]\n");
    EXPECT_EQ(fast.write(sparse), "[null,1,null,3]\n");
}

TEST(JsonWriter, StyledLayoutMatchesStyledWriter)
{
    Json::StyledWriter styled;
    // The long arrays in the table matter most here, because the styled layout keeps a short array
    // on one line and breaks a long one over several.
    for (const char* text : kAsciiDocuments)
    {
        const Json::Value value = Parse(text);
        EXPECT_EQ(RestApi::WriteStyledJson(value), styled.write(value)) << text;
    }
}

TEST(JsonWriter, MembersInByteOrderAndNamesQuotedByTheSameRule)
{
    // The order is by byte value: "B" (0x42), "a" (0x61), "b" (0x62), then the name starting with
    // C3. Each string is judged by itself: the lone E9 is escaped in its own value, while the
    // valid accented name and value in the same document keep their bytes.
    Json::Value value(Json::objectValue);
    value["\xc3\xa9t\xc3\xa9"] = "caf\xc3\xa9";
    value["b"] = 1;
    value["B"] = 2;
    value[std::string("a\0z", 3)] = "bad \xe9";
    EXPECT_EQ(RestApi::WriteJson(value),
              "{\"B\":2,\"a\\u0000z\":\"bad \\u00E9\",\"b\":1,\"\xc3\xa9t\xc3\xa9\":\"caf\xc3\xa9\"}\n");
    EXPECT_EQ(RestApi::WriteStyledJson(value),
              "{\n   \"B\" : 2,\n   \"a\\u0000z\" : \"bad \\u00E9\",\n   \"b\" : 1,\n"
              "   \"\xc3\xa9t\xc3\xa9\" : \"caf\xc3\xa9\"\n}\n");
}

} // namespace
