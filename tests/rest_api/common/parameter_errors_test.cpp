/*
 * Pins the texts of the errors for refused parameters and the behaviour of the JSON helpers that
 * throw them. The error makers take the line tag of their caller, and the errors made here map to
 * HTTP status 400. Required returns a member or throws, and its result can be passed straight to
 * operator>>, which extracts a string or throws and leaves the target as it was.
 */
#include <gtest/gtest.h>

#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_members.h"
#include "support/error_capture.h"

namespace
{

// Comparing this id with the head of each error shows that it carries the caller's place, not that
// of the function making it.
constexpr Common::LineTag kTag{0x51, "areas/lists", "ListThings", 51};

TEST(ParameterErrors, MessagesAndCallerTag)
{
    struct Case
    {
        Common::Error error;
        const char* message;
    };
    // A null argument cuts the message off where its text would have gone: null details also drop
    // the final newline, and a null name drops the details too.
    const Case cases[] = {
        {RestApi::MakeInvalidParameterError(kTag, "limit", "too big"), "Invalid parameter: limit\nDetails: too big\n"},
        {RestApi::MakeInvalidParameterError(kTag, "limit", nullptr), "Invalid parameter: limit\nDetails: "},
        {RestApi::MakeInvalidParameterError(kTag, nullptr, "too big"), "Invalid parameter: "},
        {RestApi::MakePageNotFoundError(kTag, "30"), "Invalid parameter: 30\nDetails: Requested page is not found.\n"},
        {RestApi::MakeRequiredParameterNotFoundError(kTag, "path"), "Required parameter 'path' is not found."},
        {RestApi::MakeRequiredParameterNotFoundError(kTag, nullptr), "Required parameter '"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.error.Code(), 0x2900002u);
        EXPECT_EQ(RestTest::MessageOf(c.error), c.message);
        EXPECT_EQ(c.error.Head()->tag.id, kTag.id);
        EXPECT_EQ(RestApi::ErrorToHttpStatus(c.error), 400);
    }
}

TEST(JsonMembers, RequiredFindsMembersAndRefusesMissingOnes)
{
    Json::Value body(Json::objectValue);
    body["name"] = "docs";
    body["empty"] = Json::Value();
    EXPECT_EQ(Required(body, "name").asString(), "docs");
    // A member that holds null counts as found; Required refuses only absence.
    EXPECT_TRUE(Required(body, "empty").isNull());

    // Null, an array and a string have no members, and they get the same refusal as an object
    // without this one.
    const Json::Value withoutTheMember[] = {body, Json::Value(), Json::Value(Json::arrayValue), Json::Value("name")};
    for (const Json::Value& value : withoutTheMember)
    {
        const Common::Error error = RestTest::ErrorOf([&] { Required(value, "missing"); });
        EXPECT_EQ(error.Code(), 0x2900002u);
        EXPECT_EQ(RestTest::MessageOf(error), "Required parameter 'missing' is not found.");
    }
}

TEST(JsonMembers, StringExtraction)
{
    Json::Value body(Json::objectValue);
    // The explicit length keeps the zero byte inside the string; extraction must return all three
    // characters.
    body["name"] = std::string("a\0b", 3);
    body["size"] = 3;
    std::string name;
    Required(body, "name") >> name;
    EXPECT_EQ(name, std::string("a\0b", 3));

    // Extraction does not convert: jsoncpp's asString would turn 3, null or true into text, but
    // here they are refused.
    for (const Json::Value& value : {body["size"], Json::Value(), Json::Value(true), body})
    {
        std::string out = "kept";
        const Common::Error error = RestTest::ErrorOf([&] { value >> out; });
        EXPECT_EQ(RestTest::MessageOf(error), "Invalid parameter: Type mismach.\nDetails: String expected.\n");
        EXPECT_EQ(out, "kept");
    }
}

} // namespace
