/*
 * Pins what the RestApi helpers read from a request's bearer token: the user id, the recovery flag
 * and the errors for unusable tokens. Each test builds a claims text, wraps it into an
 * Authorization header and passes the request to the helpers. Token times are taken from the
 * current clock, so the cases do not age. Refusals are checked by code, and for decoding failures
 * also by the line in the error's tag.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "core/jwt/jwt_test_util.h"
#include "core/network/jwt/api.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/request_token.h"
#include "enterprise/rest_api/common/token_validator.h"
#include "ext/include/http/utility/request.h"
#include "services/identity/token_client.h"

namespace
{

using JwtTest::ErrorOf;
using RestApi::UserIdUse;

// The expiry lies one hour ahead, so time is no reason to refuse these claims. The comma depends
// on members: Claims("") gives {"exp":N}, where a fixed comma would give malformed JSON.
std::string Claims(const std::string& members)
{
    const long hour = static_cast<long>(std::time(nullptr)) + 3600;
    return "{" + members + (members.empty() ? "" : ",") + "\"exp\":" + std::to_string(hour) + "}";
}

std::string Bearer(const std::string& claims)
{
    // Header and third part are the same for every token, so two tokens differ in their claims
    // only. The prefix is seven characters long, which is why substr(7) further down yields the
    // bare token.
    return "Bearer " + JwtTest::Token(R"({"alg":"HS256","typ":"JWT"})", claims, "c2ln");
}

struct Request
{
    explicit Request(const std::string& authorization)
    {
        // An empty text stands for a request with no Authorization header at all.
        if (!authorization.empty())
            request.GetHeaders().Set("Authorization", authorization);
    }
    Http::SimpleRequest request;
};

TEST(RequestToken, UserIdAndRecoveryFlag)
{
    // The flag needs role "recovery_user" and rn "protection" in the same scope object, at any
    // position. The match is case-sensitive, and a bare string in place of an object gives false,
    // not an error.
    const struct
    {
        const char* scope;
        bool recovery;
    } cases[] = {
        {R"([{"tid":"t","rn":"protection","role":"recovery_user"}])", true},
        {R"([{"tid":"t","rn":"generic","role":"readonly"},{"tid":"t","rn":"protection","role":"recovery_user"}])",
         true},
        {R"([{"tid":"t","rn":"protection","role":"readonly"}])", false},
        {R"([{"tid":"t","rn":"Protection","role":"recovery_user"}])", false},
        {R"(["recovery_user"])", false},
        {"[]", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scope);
        Request r(Bearer(Claims(std::string(R"("uid":"u1","scope":)") + c.scope)));
        // Starts as the opposite of the expected value, so a helper that never writes the flag
        // fails every case.
        bool recovery = !c.recovery;
        EXPECT_EQ(RestApi::GetRequestUser(r.request, recovery), u"u1");
        EXPECT_EQ(recovery, c.recovery);
        EXPECT_EQ(RestApi::GetRequestUserId(r.request), u"u1");
        EXPECT_EQ(RestApi::GetRequestToken(r.request)->userId, u"u1");
    }
}

TEST(RequestToken, EmptyUserIdIsRefusedWhereItIsCompared)
{
    // With sub but no uid the token still decodes and the user id is empty. Read returns that
    // empty id; a use that compares ids must refuse it.
    Request r(Bearer(Claims(R"("sub":"s","scope":[{"tid":"t","rn":"protection","role":"recovery_user"}])")));
    bool recovery = false;
    EXPECT_EQ(RestApi::GetRequestUser(r.request, recovery, UserIdUse::Read), u"");
    EXPECT_TRUE(recovery);
    EXPECT_EQ(RestApi::GetRequestUserId(r.request, UserIdUse::Read), u"");

    // The Read call left the flag true. Resetting it lets the check after the refusal show that a
    // refused call does not write it, although the token carries the recovery role.
    recovery = false;
    const Common::Error refused = ErrorOf([&] { RestApi::GetRequestUser(r.request, recovery); });
    EXPECT_EQ(refused.Code(), RestApi::kNoUserIdCode);
    EXPECT_EQ(RestApi::ErrorToHttpStatus(refused), 403);
    EXPECT_FALSE(recovery);
    EXPECT_EQ(ErrorOf([&] { RestApi::GetRequestUserId(r.request, UserIdUse::Compare); }).Code(),
              RestApi::kNoUserIdCode);
}

TEST(RequestToken, DecodingFailuresPassUnchanged)
{
    const long past = static_cast<long>(std::time(nullptr)) - 10;
    const struct
    {
        const char* name;
        std::string authorization;
        uint32_t code;
        uint32_t line;
    } cases[] = {
        {"expired", Bearer(R"({"uid":"u","exp":)" + std::to_string(past) + "}"), Network::JWT::kTokenExpired,
         526},
        {"not valid yet", Bearer(R"({"uid":"u","nbf":)" + std::to_string(past + 600) + "}"),
         Network::JWT::kTokenNotYetValid, 529},
        {"two spaces", "Bearer  " + Bearer(Claims(R"("uid":"u")")).substr(7), Network::JWT::kInvalidToken,
         509},
        {"no user", Bearer(Claims("")), Network::JWT::kInvalidToken, 366},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Request r(c.authorization);
        bool recovery = true;
        // One flag is shared by all cases' helpers within an iteration and must still be true
        // afterwards, as a failed decode writes nothing. Equal code and tag line from all three
        // show that none wraps the error in a record of its own.
        for (const Common::Error& error :
             {ErrorOf([&] { RestApi::GetRequestToken(r.request); }),
              ErrorOf([&] { RestApi::GetRequestUser(r.request, recovery, UserIdUse::Read); }),
              ErrorOf([&] { RestApi::GetRequestUserId(r.request, UserIdUse::Read); })})
        {
            EXPECT_EQ(error.Code(), c.code);
            EXPECT_EQ(error.Head()->tag.line, c.line);
        }
        EXPECT_TRUE(recovery);
    }
}

TEST(RequestToken, RequestWithoutBearerTokenIsRefused)
{
    for (const char* authorization : {"", "Bearer"})
    {
        Request r(authorization);
        EXPECT_EQ(ErrorOf([&] { RestApi::GetRequestToken(r.request); }).Code(), Network::JWT::kInvalidToken)
            << authorization;
    }
}

// The helpers judge time themselves, whatever the host's validator said about the token.
TEST(RequestToken, ExpiredTokenIsRefusedEvenWhenTheHostAcceptedIt)
{
    const long past = static_cast<long>(std::time(nullptr)) - 10;
    const std::string token = Bearer(R"({"uid":"u","exp":)" + std::to_string(past) + "}").substr(7);
    StandIn::ScriptedQuorinClient host;
    Http::QuorinValidator validator(&host);
    EXPECT_NO_THROW(validator.Validate(token));

    Request r("Bearer " + token);
    bool recovery = false;
    EXPECT_EQ(ErrorOf([&] { RestApi::GetRequestUser(r.request, recovery); }).Code(),
              Network::JWT::kTokenExpired);
}

} // namespace
