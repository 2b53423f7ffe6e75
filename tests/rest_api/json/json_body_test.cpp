/*
 * Checks how a request body's text is parsed and which error each kind of bad body gives, and how
 * a string is split at a separator. BodyError runs GetJsonBody and hands back the error it ends
 * with. Two codes divide the failures: 0x2900001 for text that does not parse, 0x2900002 for text
 * that parses but has the wrong type or unacceptable strings. The tests that map these errors to a
 * status expect 400.
 */
#include <gtest/gtest.h>

#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "support/error_capture.h"

namespace
{

using RestApi::JsonTypeSet;

Common::Error BodyError(const std::string& text, const JsonTypeSet& types)
{
    return RestTest::ErrorOf([&] { GetJsonBody(text, types); });
}

TEST(JsonBody, AcceptedTypesAreReturned)
{
    // Members come back sorted by name, so "a" is written before "b" although the text has them
    // the other way round.
    EXPECT_EQ(RestApi::WriteJson(GetJsonBody("{\"b\": [1], \"a\": \"x\"}", {Json::objectValue})),
              "{\"a\":\"x\",\"b\":[1]}\n");
    EXPECT_EQ(GetJsonBody("[1]", {Json::arrayValue, Json::objectValue}).size(), 1u);
}

TEST(JsonBody, TypeMismatchNamesBothSides)
{
    struct Case
    {
        const char* text;
        JsonTypeSet types;
        const char* message;
    };
    // A body of "null" parses and then fails on its type, so it gets the mismatch message and not
    // the parse error.
    const Case cases[] = {
        {"[1]", {Json::objectValue}, "Body type mismatch. Expected one of 'object' types. Actual type is 'array'."},
        {"null", {Json::objectValue}, "Body type mismatch. Expected one of 'object' types. Actual type is 'null'."},
        {"-1", {Json::nullValue, Json::realValue, Json::booleanValue},
         "Body type mismatch. Expected one of 'null, real, boolean' types. Actual type is 'int'."},
    };
    for (const Case& c : cases)
    {
        const Common::Error error = BodyError(c.text, c.types);
        EXPECT_EQ(error.Code(), 0x2900002u) << c.text;
        EXPECT_EQ(RestTest::MessageOf(error), c.message);
        EXPECT_EQ(RestApi::ErrorToHttpStatus(error), 400);
    }
    // Types are listed in the order of the JSON library's enum, not in the order given:
    // stringValue comes before objectValue.
    EXPECT_EQ(RestApi::JsonTypeNames({Json::objectValue, Json::stringValue}), "string, object");
}

TEST(JsonBody, UnparseableBodiesAreBadRequests)
{
    // A sign before a number and a byte-order mark are not JSON, whichever reader looks for repeats.
    for (const char* text : {"", "{", "{\"a\": }", "[1,]x", "{\"a\": +1}", "\xEF\xBB\xBF{}"})
    {
        const Common::Error error = BodyError(text, {Json::objectValue});
        EXPECT_EQ(error.Code(), 0x2900001u) << text;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the column and the parser's own wording open.
        EXPECT_EQ(RestTest::MessageOf(error).rfind("Failed to parse request json: * Line 1, Column ", 0), 0u)
            << RestTest::MessageOf(error);
        EXPECT_EQ(RestApi::ErrorToHttpStatus(error), 400);
        EXPECT_STREQ(error.Head()->tag.function, "GetJsonBody");
    }
}

TEST(JsonBody, RepeatedMemberAtAnyDepthDoesNotParse)
{
    for (const char* text : {R"({"path":"/","path":"/srv/data"})", R"({"a":{"b":[{"c":1,"c":1}]}})",
                             R"({"p":1,"\u0070":2})"})
    {
        const Common::Error error = BodyError(text, {Json::objectValue});
        EXPECT_EQ(error.Code(), 0x2900001u) << text;
        EXPECT_EQ(RestTest::MessageOf(error).rfind("Failed to parse request json: ", 0), 0u) << RestTest::MessageOf(error);
    }
    // The same name in two sibling objects is no repeat; only names within one object have to
    // differ.
    EXPECT_EQ(GetJsonBody(R"({"a":{"p":1},"b":{"p":1}})", {Json::objectValue}).size(), 2u);
}

TEST(JsonBody, TextWithAZeroOrMalformedUtf8IsRefusedNamingItsMember)
{
    const struct
    {
        std::string text;
        const char* member;
    } cases[] = {
        {R"({"path":"a\u0000b"})", "path"},
        {R"({"parent":{"root":"nfs","path":"x\u0000"}})", "path"},
        {"{\"items\":[\"ok\",\"\xC0\xAE\"]}", "items"},
        {"{\"name\":\"a\x80\"}", "name"},
        {"{\"a\xC0\x80\":1}", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"({"k\u0000":1})", "k\xEF\xBF\xBD"},
    };
    // The error names the member nearest to the bad text: "path" and not "parent", and "items" for
    // an element of its array. If the name itself is bad, each offending byte is shown as U+FFFD,
    // so "a" followed by C0 80 is reported with two of them.
    for (const auto& c : cases)
    {
        const Common::Error error = BodyError(c.text, {Json::objectValue});
        EXPECT_EQ(error.Code(), 0x2900002u) << c.text;
        EXPECT_EQ(RestTest::MessageOf(error).rfind("Invalid parameter: " + std::string(c.member) + "\n", 0), 0u)
            << RestTest::MessageOf(error);
    }
    EXPECT_EQ(GetJsonBody("{\"n\":\"\xC3\xA9\"}", {Json::objectValue})["n"].asString(), "\xC3\xA9");
}

// The reader gives up on deep nesting by throwing instead of answering false: still a body that does not parse.
TEST(JsonBody, TooDeeplyNestedBodyIsABadRequest)
{
    // The brackets are balanced, so depth is the only thing wrong with this text.
    const std::string text = std::string(5000, '[') + std::string(5000, ']');
    Common::Error error;
    EXPECT_NO_THROW(error = BodyError(text, {Json::arrayValue}));
    EXPECT_EQ(error.Code(), 0x2900001u);
    EXPECT_EQ(RestTest::MessageOf(error).rfind("Failed to parse request json: ", 0), 0u) << RestTest::MessageOf(error);
    EXPECT_EQ(RestApi::ErrorToHttpStatus(error), 400);
}

TEST(SplitString, PiecesBetweenSeparators)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"bearer", {"bearer"}},
        {"", {""}},
        {"a b ", {"a", "b", ""}},
        {"a  b", {"a", "", "b"}},
        {" ", {"", ""}},
    };
    for (const Case& c : cases)
    {
        // Pieces are appended and what the vector already holds stays. There is one piece more
        // than there are separators: "a  b" has two blanks and gives "a", "" and "b", and an empty
        // text gives one empty piece.
        std::vector<std::string> out{"kept"};
        RestApi::SplitString(c.text, ' ', out);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expected) << '"' << c.text << '"';
    }
}

} // namespace
