/*
 * Sends requests through a router and checks what comes back: status, body, log lines and whether
 * the handler ran. In the fixture a request passes a token check and then a local-address rule
 * before it reaches the shared handler, whose behaviour the outcome field picks. The handler
 * counts its calls and the validator records its tokens, so a test can tell where a request was
 * stopped. The tests without the fixture cover request lines, asynchronous completion, the
 * registrar's refusals and scope pairs.
 */
#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/safe_assert.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/register_handler.h"
#include "enterprise/rest_api/common/registrar.h"
#include "enterprise/rest_api/common/request_log.h"
#include "enterprise/rest_api/common/token_validator.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "services/http/router.h"
#include "stand_in/log_capture.h"

namespace
{

using StandIn::LogKind;

// Tokens it knows answer their scope entries; any other token is refused with a message naming it.
class ScriptedValidator : public Http::IdpToken::Validator
{
public:
    // Goes through the claims variant and drops the claims, so a token is recorded and refused the
    // same way on both paths.
    void Validate(const std::string& token) override
    {
        Json::Value claims;
        ValidateAndQueryClaims(token, claims);
    }
    void ValidateAndQueryClaims(const std::string& token, Json::Value& claims) override
    {
        // Recorded before the lookup, so that refused tokens show up in the list too.
        seen.push_back(token);
        const auto found = tokens.find(token);
        if (found == tokens.end())
            throw Common::Error::CreateWithMessage(0x27B0008, ("token refused: '" + token + "'").c_str(),
                                                   COMMON_LINE_TAG());
        Json::Value scope(Json::arrayValue);
        for (const auto& [rn, role] : found->second)
        {
            Json::Value entry;
            entry["tid"] = "tenant";
            entry["rn"] = rn;
            entry["role"] = role;
            scope.append(entry);
        }
        // The claim is an array of objects with tid, rn and role; a token without entries gives an
        // empty array, which is still an accepted token.
        claims["scope"] = scope;
    }

    // Maps a token to its (rn, role) pairs. The pair that the guarded route asks for, generic with
    // readonly, is the second entry of "reader", so a match must look past the first. "stranger"
    // has the right rn but another role.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> tokens = {
        {"reader", {{"filesystem", "readwrite"}, {"generic", "readonly"}}},
        {"stranger", {{"generic", "readwrite"}}},
        {"", {}}}; // never matches: the empty token has no scope entries
    // Tokens in the order they arrived, repeats included.
    std::vector<std::string> seen;
};

// What the handler does on its next call: return a response, or leave by one of three kinds of
// exception.
enum class Outcome
{
    Answer,
    CommonError,
    RestError,
    StdException
};

struct RoadCase
{
    const char* label;
    std::map<std::string, std::string> headers;
    uint16_t status;
    std::string body; // compared when not "*"
    // False means that the request must be stopped before the handler.
    bool handlerCalled;
};

class RequestRoad : public ::testing::Test
{
protected:
    // Registers three routes that differ in one respect each: /guarded asks for a scope, /open has
    // a validator but no constraint, and /unvalidated asks for a scope but has no validator.
    void SetUp() override
    {
        validator = std::make_shared<ScriptedValidator>();
        Register("/guarded", Http::MakeScopeLinkConstraints(validator, {Http::Roles::GenericReadonly}), true);
        Register("/open", std::make_shared<Http::LinkConstraints>(std::list<std::shared_ptr<Http::Constraint>>{},
                                                                  validator),
                 true);
        // Not limited to local callers, so a refusal here can only come from the token check.
        Register("/unvalidated", Http::MakeScopeLinkConstraints(nullptr, {Http::Roles::GenericReadonly}), false);
    }

    // Each route gets the same handler, which captures the fixture; calls and outcome are
    // therefore shared between the routes.
    void Register(const std::string& path, std::shared_ptr<Http::LinkConstraints> constraints, bool localOnly)
    {
        Http::Register(router, Runtime::ServiceHolder(&components), Http::Server::SimplePath{path, Http::kGet},
                       Http::HandlerFunction([this](std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&) {
                           // Counted before Answer runs, so a call that ends in an exception
                           // counts as well.
                           ++calls;
                           return Answer();
                       }),
                       std::move(constraints), localOnly, 0);
    }

    std::unique_ptr<Http::Response> Answer()
    {
        switch (outcome)
        {
        case Outcome::CommonError:
            throw Common::Error::CreateWithMessage(0x40011, "no such folder", COMMON_LINE_TAG());
        case Outcome::RestError: {
            Json::Value body;
            body["why"] = "conflict";
            // Thrown with its own status and document, unlike the other two failures, whose status
            // the caller of the handler has to choose.
            throw RestApi::Error{409, body};
        }
        case Outcome::StdException:
            throw std::runtime_error("broken handler");
        default:
            return RestApi::MakeJsonResponse(200, Json::Value("ok"));
        }
    }

    // Dispatches one GET-route request on the calling thread and returns its response. The default
    // peer passes the local rule, so a test names a peer only when the address matters.
    std::unique_ptr<Http::Response> Send(const std::string& path, std::map<std::string, std::string> headers,
                                         const std::string& peer = "127.0.0.1")
    {
        StandIn::IncomingRequest incoming;
        // The log lines of a request start with this id, which is why the tests look for "77: ".
        incoming.id = 77;
        incoming.path = path;
        for (auto& [name, value] : headers)
            incoming.headers.emplace_back(name, value);
        incoming.peerAddress = peer;
        return router.Dispatch(StandIn::MakeHostRequest(incoming));
    }

    static std::string BodyText(Http::Response& response)
    {
        Http::Body* body = response.GetBody();
        const size_t size = body->Size();
        // An empty body is answered without asking for its data, so no string is built from a
        // pointer that may be null.
        return size ? std::string(reinterpret_cast<const char*>(body->Data(size)), size) : std::string();
    }

    static bool HasContentType(const Http::Response& response)
    {
        std::string value;
        return response.GetHeaders().Get("Content-Type", value);
    }

    // The routes hold a ServiceHolder made from this address. Members are destroyed in reverse
    // order, so the router goes first and the components outlive it.
    StandIn::ComponentRoot components;
    StandIn::Router router;
    std::shared_ptr<ScriptedValidator> validator;
    Outcome outcome = Outcome::Answer;
    int calls = 0;
};

// Separates the two refusals: 401 when the header or the token is not accepted, 403 when the token
// is accepted but its scopes do not fit.
TEST_F(RequestRoad, AuthorisationTable)
{
    // In "bearer  reader" the token is the piece between the two spaces, which is empty. The
    // validator knows the empty token but gives it no scopes, hence 403 and not 401.
    const RoadCase cases[] = {
        {"no header", {}, 401, "Authorization header not found", false},
        {"other scheme", {{"Authorization", "Basic dXNlcjpzZWNyZXQ="}}, 401, "Invalid token header format", false},
        {"scheme only", {{"Authorization", "bearer"}}, 401, "Invalid token header format", false},
        {"mixed case scheme", {{"Authorization", "BeArEr reader"}}, 200, "\"ok\"\n", true},
        {"two spaces hand over an empty token", {{"Authorization", "bearer  reader"}}, 403, "Forbidden", false},
        {"refused token", {{"Authorization", "bearer forged"}}, 401, "token refused: 'forged'", false},
        {"no matching scope", {{"Authorization", "bearer stranger"}}, 403, "Forbidden", false},
    };
    for (const RoadCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The counter belongs to the fixture, so it has to start from zero for each row.
        calls = 0;
        const auto response = Send("/guarded", c.headers);
        EXPECT_EQ(response->GetStatus(), c.status);
        EXPECT_EQ(BodyText(*response), c.body);
        EXPECT_EQ(calls, c.handlerCalled ? 1 : 0);
        if (c.status != 200) {
            EXPECT_FALSE(HasContentType(*response));
        }
    }
    // Four tokens for seven rows: a missing header, another scheme and a lone scheme word are
    // turned away before the validator is asked.
    EXPECT_EQ(validator->seen, (std::vector<std::string>{"reader", "", "forged", "stranger"}));
}

// A header that cannot be split into scheme and token is logged with its scheme at most, since the
// rest may be a credential.
TEST_F(RequestRoad, MalformedHeaderIsLoggedWithoutItsCredential)
{
    const struct
    {
        const char* value;
        // A piece of the header value that must not appear in the captured records.
        const char* secret;
        const char* line;
    } cases[] = {
        {"Basic dXNlcjpzZWNyZXQ=", "dXNlcjpzZWNyZXQ=", "77: Invalid token header format Authorization : Basic."},
        // A token sent without its scheme word is one piece with no space: nothing of it is written.
        {"eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOiJ1MSJ9.c2ln", "eyJ", "77: Invalid token header format Authorization : ."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        StandIn::LogCapture capture;
        Send("/guarded", {{"Authorization", c.value}});
        bool schemeLine = false;
        // The search for the secret covers records of every kind and level, while the expected
        // line must match exactly at level 2.
        for (const auto& record : capture.Records())
        {
            EXPECT_EQ(record.text.find(c.secret), std::string::npos) << record.text;
            schemeLine |= record.level == 2 && record.text == c.line;
        }
        EXPECT_TRUE(schemeLine);
    }
}

TEST_F(RequestRoad, OnlyLoopbackAddressesPassTheLocalRule)
{
    const char* remote[] = {"127.0.0.2", "::ffff:127.0.0.1", " 127.0.0.1", "localhost", "10.0.0.1"};
    for (const char* peer : remote)
    {
        SCOPED_TRACE(peer);
        const auto response = Send("/guarded", {{"Authorization", "bearer reader"}}, peer);
        EXPECT_EQ(response->GetStatus(), 403);
        // The local rule refuses with an empty body, whereas a scope refusal says "Forbidden";
        // this tells the two kinds of 403 apart.
        EXPECT_EQ(BodyText(*response), "");
    }
    for (const char* peer : {"127.0.0.1", "::1", "0:0:0:0:0:0:0:1"})
        EXPECT_EQ(Send("/guarded", {{"Authorization", "bearer reader"}}, peer)->GetStatus(), 200) << peer;
    // The three local requests reached the handler and the five remote ones did not.
    EXPECT_EQ(calls, 3);
}

TEST_F(RequestRoad, TokenIsCheckedBeforeTheLocalRule)
{
    // This request breaks both rules, and the 401 shows that the token rule answers first.
    EXPECT_EQ(Send("/guarded", {}, "192.0.2.1")->GetStatus(), 401);
    // Without constraints no token is needed, but the caller must still be local.
    EXPECT_EQ(Send("/open", {})->GetStatus(), 200);
    EXPECT_EQ(Send("/open", {}, "192.0.2.1")->GetStatus(), 403);
}

// A missing validator closes the route instead of opening it: even "reader", which the other
// routes accept, gets 401.
TEST_F(RequestRoad, ConstraintsWithoutValidatorRefuseEveryToken)
{
    const auto response = Send("/unvalidated", {{"Authorization", "bearer reader"}});
    EXPECT_EQ(response->GetStatus(), 401);
    EXPECT_EQ(calls, 0);
}

// An exception that leaves the handler becomes a JSON answer and a log line. A Common::Error has
// its status derived from its code, a RestApi::Error brings status and body along, and a
// std::exception gives 400 with its what() text.
TEST_F(RequestRoad, EscapedFailuresBecomeAnswers)
{
    struct FailureCase
    {
        Outcome outcome;
        uint16_t status;
        // Key in the answered document under which the expected text stands.
        const char* member;
        const char* value;
    } cases[] = {
        {Outcome::CommonError, 404, "message", "no such folder"},
        {Outcome::RestError, 409, "why", "conflict"},
        {Outcome::StdException, 400, "message", "broken handler"},
    };
    for (const FailureCase& c : cases)
    {
        outcome = c.outcome;
        StandIn::LogCapture capture;
        const auto response = Send("/guarded", {{"Authorization", "bearer reader"}});
        EXPECT_EQ(response->GetStatus(), c.status);
        Json::Value document;
        ASSERT_TRUE(Json::Reader().parse(BodyText(*response), document));
        EXPECT_EQ(document[c.member].asString(), c.value);
        const auto lines = capture.Records(LogKind::Line);
        const bool logged = std::any_of(lines.begin(), lines.end(), [](const StandIn::LogRecord& record) {
            // Calling rfind with position 0 matches only at the start of the text, so this is a
            // prefix test.
            return record.level == 4 && record.text.rfind("77: ", 0) == 0;
        });
        EXPECT_TRUE(logged);
    }
    outcome = Outcome::StdException;
    const auto response = Send("/guarded", {{"Authorization", "bearer reader"}});
    Json::Value document;
    Json::Reader().parse(BodyText(*response), document);
    // The expected serCode is computed from a new error with code 0x2900001, the one a
    // std::exception is reported under, so the test does not depend on how the code is written.
    EXPECT_EQ(RestApi::ErrorSerCode(Common::Error::Create(0x2900001, COMMON_LINE_TAG())),
              document["serCode"].asString());
}

TEST_F(RequestRoad, RegistrationAndDurationLines)
{
    // The level is not part of the fixture, so it is put back at the end for the tests that
    // follow.
    const int32_t savedLevel = StandIn::GetLogLevel();
    StandIn::SetLogLevel(1); // registrations are logged at level 1
    StandIn::LogCapture capture;
    // Registering does not call the handler, so a null pointer is enough to get the line.
    Http::Register(router, Runtime::ServiceHolder(&components), Http::Server::RegexPath{"/items/([^/]+)", Http::kPost},
                   Http::HandlerFunctionPointer(nullptr), Http::MakeScopeLinkConstraints(validator, {}), true, 0);
    Send("/guarded", {{"Authorization", "bearer reader"}});

    std::vector<std::string> texts;
    for (const auto& record : capture.Records(LogKind::Line))
        texts.push_back(record.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "[RestApi] Register 2 /items/([^/]+) SyncConstraintsHandlerRoutine"),
              texts.end());
    // Whole milliseconds printed as a double: the decimals are always zero.
    const bool duration = std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
        const std::string prefix = "[RestApi] GET /guarded ";
        // The seven characters are ".000000". The length must exceed prefix plus seven, so at
        // least one digit stands before the point: "0.000000" passes and ".000000" alone does not.
        return text.rfind(prefix, 0) == 0 && text.size() > prefix.size() + 7 &&
               text.compare(text.size() - 7, 7, ".000000") == 0;
    });
    EXPECT_TRUE(duration);
    StandIn::SetLogLevel(savedLevel);
}

// A null handler is accepted at registration and fails only when a request arrives, with the same
// 400 as a std::exception from a handler.
TEST_F(RequestRoad, NullHandlerAnswersAsAStandardException)
{
    Http::Register(router, Runtime::ServiceHolder(&components), Http::Server::SimplePath{"/null", Http::kGet},
                   Http::HandlerFunctionPointer(nullptr), Http::MakeScopeLinkConstraints(validator, {Http::Roles::GenericReadonly}),
                   true, 0);
    EXPECT_EQ(Send("/null", {{"Authorization", "bearer reader"}})->GetStatus(), 400);
}

TEST(RequestLine, LongLinesAreWrittenWhole)
{
    Http::SimpleUri uri;
    Http::UriPath path;
    // Long enough to show a line that is cut at some fixed buffer size.
    path.text1 = "/" + std::string(3000, 'a');
    uri.SetPath(path);
    uri.SetQuery("x=1");
    uri.SetScheme("http");
    uri.SetAuthority(Http::UriAuthority{"", "", "localhost", 8080});
    EXPECT_EQ(Http::FormatRequestLine(Http::kPut, uri), "PUT http://localhost:8080" + path.text1 + "?x=1");
    // A value without a name of its own gives a fixed text.
    EXPECT_EQ(Http::MethodName(static_cast<Http::Method>(16)), "UNKNOWN");
    EXPECT_EQ(Http::MethodName(Http::kPatch), "PATCH");
}

// Counts what the completion hears.
class CountingCompletion : public Http::Server::CompletionHandler
{
public:
    void OnComplete(const Common::Error& result) override
    {
        ++calls;
        last = result;
    }
    // Tells a completion that never came from one that reported success, which last alone might
    // not.
    int calls = 0;
    Common::Error last;
};

// The handler finishes within the call: it takes the request, stores the response in the caller's
// pointer and reports to the completion once, without an error.
TEST(HandleAsync, ReportsCompletionOnceWithTheResponseStored)
{
    StandIn::ComponentRoot components;
    Http::SyncFunctionRequestHandler handler(
        [](std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&) {
            return std::unique_ptr<Http::Response>(new Http::SimpleResponse(201));
        },
        Runtime::ServiceHolder(&components), false);
    std::unique_ptr<Http::Request> request = std::make_unique<Http::SimpleRequest>();
    std::unique_ptr<Http::Response> response;
    CountingCompletion completion;
    EXPECT_EQ(handler.HandleAsync(request, response, completion), nullptr);
    // Ownership went to the handler function, which leaves the caller's pointer empty.
    EXPECT_EQ(request, nullptr);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetStatus(), 201);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(completion.last.Failed());
}

// No role sets were given, so index 0 is already out of range. The registrar reports this through
// SafeAssert and returns without adding a route; it does not throw.
TEST(Registrar, BadRoleSetIndexRegistersNothing)
{
    StandIn::ComponentRoot components;
    StandIn::Router router;
    RestApi::QuorinAuthRegistrar registrar(router, Runtime::ServiceHolder(&components));
    // The count also holds earlier reports, so only the difference is compared.
    const uint64_t before = SafeAssert::ReportCount();
    registrar.RegisterLocalSimple(Http::Server::SimplePath{"/x", Http::kGet}, nullptr, 0);
    EXPECT_EQ(SafeAssert::ReportCount(), before + 1);
    EXPECT_TRUE(router.Routes().empty());
}

TEST(Registrar, SetRoleSetsNeedsTheTokenClient)
{
    StandIn::ComponentRoot components;
    StandIn::Router router;
    RestApi::QuorinAuthRegistrar registrar(router, Runtime::ServiceHolder(&components));
    try
    {
        registrar.SetRoleSets({});
        // Reached only if the call above returns, which would otherwise let the test pass without
        // an error.
        FAIL() << "no throw";
    }
    catch (const Common::Error& error)
    {
        EXPECT_EQ(error.Code(), 0xac0002u);
    }
}

// Pairs made from narrow text equal the UTF-16 entries of the role table. The comparison is exact:
// a capital letter or a trailing space makes another pair.
TEST(ScopePairs, RoleTableTextsAndEquality)
{
    EXPECT_EQ(Http::Roles::VaultManagerAdmin.nameSpace, u"vault_manager");
    EXPECT_EQ(Http::Roles::Agent.nameSpace, u"");
    EXPECT_EQ(Http::Roles::PolicyManagementValidator.role, u"policy_validator");
    EXPECT_EQ(Http::ScopePair("generic", "readonly"), Http::Roles::GenericReadonly);
    EXPECT_NE(Http::ScopePair("generic", "Readonly"), Http::Roles::GenericReadonly);
    EXPECT_NE(Http::ScopePair("generic", "readonly "), Http::Roles::GenericReadonly);
}

} // namespace
