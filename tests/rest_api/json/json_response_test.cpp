/*
 * Checks the responses built from JSON values and errors, and the reading of a request body. The
 * helpers BodyText and Header read a finished response back so that the tests can compare plain
 * strings. Whatever the builder, a JSON answer carries its own content type and a compact body
 * ending in a newline, except that status 204 leaves the body empty.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "enterprise/rest_api/common/http_format.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace
{

constexpr Common::LineTag kTag{0x7, "rest/answer", "Answer", 7};

std::string BodyText(const Http::Response& response)
{
    Http::Body& body = *response.GetBody();
    const uint8_t* data = body.Data(body.Size());
    // Data may give null, as for an empty body, and a string must not be built from a null
    // pointer.
    return data ? std::string(reinterpret_cast<const char*>(data), body.Size()) : std::string();
}

std::string Header(const Http::Response& response, const std::string& name)
{
    // Stays in place when Get finds no such header, which tells a missing header from an empty
    // one.
    std::string value = "(absent)";
    response.GetHeaders().Get(name, value);
    return value;
}

Json::Value Object(const char* name, int value)
{
    Json::Value object(Json::objectValue);
    object[name] = value;
    return object;
}

TEST(JsonResponse, StatusHeadersAndCompactBody)
{
    struct Case
    {
        std::unique_ptr<Http::Response> response;
        uint16_t status;
        const char* body;
    };
    // Only the low 16 bits of the status are kept: 0x100C9 becomes 0xC9, which is 201. An empty
    // error passed to MakeMappedErrorResponse counts as success and gives 200, while
    // MakeErrorResponse keeps the status it is given.
    Case cases[] = {
        {RestApi::MakeJsonResponse(200, Object("b", 1)), 200, "{\"b\":1}\n"},
        {RestApi::MakeJsonResponse(0x100C9, Json::Value()), 201, "null\n"},
        {RestApi::MakeRestErrorResponse(RestApi::Error{409, Object("a", 1)}), 409, "{\"a\":1}\n"},
        {RestApi::MakeMappedErrorResponse(Common::Error()), 200, "null\n"},
        {RestApi::MakeErrorResponse(400, Common::Error()), 400, "null\n"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.response->GetStatus(), c.status);
        EXPECT_EQ(Header(*c.response, "Content-Type"), "application/json");
        EXPECT_EQ(BodyText(*c.response), c.body);
    }
}

TEST(JsonResponse, ContentTypeReplacesTheCallersAndOtherHeadersStay)
{
    const auto response =
        RestApi::MakeJsonResponse(202, Json::Value("x"), {{"Content-Type", "text/plain"}, {"Retry-After", "5"}});
    EXPECT_EQ(Header(*response, "Content-Type"), "application/json");
    EXPECT_EQ(Header(*response, "Retry-After"), "5");
    // Header names are looked up with their case, so the lower-case spelling finds nothing.
    EXPECT_EQ(Header(*response, "content-type"), "(absent)");
}

TEST(JsonResponse, MappedErrorsCarryTheirDocument)
{
    Common::Error error = Common::Error::CreateWithMessage(0x2900003, "Cannot list", kTag);
    error.SetCause(Common::Error::Create(0x40011, kTag));
    const auto response = RestApi::MakeMappedErrorResponse(error);
    // The head 0x2900003 alone would map to 500; the 404 comes from its cause 0x40011.
    EXPECT_EQ(response->GetStatus(), 404);
    EXPECT_EQ(Header(*response, "Content-Type"), "application/json");
    const std::string body = BodyText(*response);
    EXPECT_EQ(body.rfind("{\"context\":{\"$module\":\"korvel_lxa64_43043\"},\"domain\":\"UnknownDomain\","
                         "\"message\":\"Cannot list\",",
                         0),
              0u)
        << body;
    EXPECT_NE(body.find("\"reason\":\"SpecifiedFileDoesNotExist\",\"serCode\":\"0x02900003+0x00040011\"}\n"),
              std::string::npos)
        << body;
}

TEST(JsonResponse, NoContentAnswersCarryNoBody)
{
    const Common::Error error = Common::Error::Create(0x2900002, kTag);
    // 0x100CC keeps 0xCC, which is 204, so the rule has to look at the reduced status and not at
    // the number passed in.
    const std::unique_ptr<Http::Response> responses[] = {
        RestApi::MakeJsonResponse(204, Json::Value("")),
        RestApi::MakeJsonResponse(0x100CC, Object("a", 1)),
        RestApi::MakeErrorResponse(204, error),
        RestApi::MakeErrorResponse(204, {{"X-Kept", "1"}}, error),
        RestApi::MakeRestErrorResponse(RestApi::Error{204, Object("a", 1)}),
    };
    for (const auto& response : responses)
    {
        EXPECT_EQ(response->GetStatus(), 204);
        // The body object still exists and is merely empty, so code that reads it needs no null
        // check here.
        ASSERT_NE(response->GetBody(), nullptr);
        EXPECT_EQ(response->GetBody()->Size(), 0u);
    }
    // Dropping the body does not drop the headers, neither the content type nor the caller's own.
    EXPECT_EQ(Header(*responses[0], "Content-Type"), "application/json");
    EXPECT_EQ(Header(*responses[3], "X-Kept"), "1");
}

TEST(JsonResponse, RequestBodyOfSeveralBlocksIsReadWhole)
{
    auto block = [](const std::string& text) {
        // The memory comes from new[], so the shared pointer needs the array deleter.
        std::shared_ptr<uint8_t> data(new uint8_t[text.size()], std::default_delete<uint8_t[]>());
        std::memcpy(data.get(), text.data(), text.size());
        return Http::Block{data, text.size(), text.size()};
    };
    Http::SimpleRequest request;
    // A request without a body reads as empty text.
    EXPECT_EQ(RestApi::GetBodyText(request), "");
    // The cut falls inside the name "name", so neither block parses by itself and they have to be
    // joined first.
    request.SetBody(std::make_unique<Http::BlockChainBody>(Http::BlockList{block("{\"na"), block("me\": \"x\"}")}));
    EXPECT_EQ(RestApi::GetBodyText(request), "{\"name\": \"x\"}");
    // The body was already read once above; reading does not use it up.
    EXPECT_EQ(GetJsonBody(request, {Json::objectValue})["name"].asString(), "x");
}

} // namespace
