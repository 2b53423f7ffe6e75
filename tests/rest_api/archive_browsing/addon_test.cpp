/*
 * Checks the archive browsing area at two levels. RecordingRegistrar takes the place of the real
 * registrar and writes down role sets and routes as text. The fixture ArchiveBrowserOverRouter
 * goes further: it loads the library's add-ons, lets the first one build its routes on a router,
 * and sends requests through it. The session manager and the token client are shared between the
 * tests and the handlers, so a test can prepare sessions or roles and see the effects afterwards.
 * BuildFirstAddon has to run before Send, because without it the router has no routes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/sessions/session_manager.h"
#include "core/strings/strings.h"
#include "enterprise/core/addons/module.h"
#include "enterprise/rest_api/archive_browsing/addon.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "services/http/router.h"
#include "services/session_manager.h"
#include "services/identity/token_client.h"
#include "stand_in/log_capture.h"

namespace
{

using namespace std::chrono_literals;

const std::string kPrefix = "/api/archive_browser/v1";
// Accepts an id of 8-4-4-4-12 hex digits in upper or lower case; the middle group with its hyphen
// repeats three times. There is no room for braces, and the "$" refuses a further path segment.
const std::string kSessionSuffix = "/browse_sessions/([0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12})$";

// Records what the area hands to its registrar.
class RecordingRegistrar : public RestApi::EndpointRegistrar
{
public:
    // The sets are kept in order because a route refers to its set by index.
    void SetRoleSets(const std::vector<Http::RoleSet>& sets) override { roleSets = sets; }
    void RegisterRegex(const Http::Server::RegexPath&, const Http::HandlerFunction&, bool, std::size_t) override
    {
        // ADD_FAILURE marks the test as failed but lets it run on, so the recorded routes are
        // still compared and shown.
        ADD_FAILURE() << "the area registers through the local operations";
    }
    void RegisterSimple(const Http::Server::SimplePath&, const Http::HandlerFunction&, bool, std::size_t) override
    {
        ADD_FAILURE() << "the area registers through the local operations";
    }
    void RegisterLocalRegex(const Http::Server::RegexPath& path, const Http::HandlerFunction& handler,
                            std::size_t roleSet) override
    {
        // The handler cannot be compared with an expected one, so the check is limited to its
        // being callable.
        EXPECT_TRUE(handler);
        // Produces, for example, "2 /api/archive_browser/v1/stats$ set=0": method number, pattern
        // and role set index.
        registrations.push_back(std::to_string(path.method) + " " + path.pattern + " set=" +
                                std::to_string(roleSet));
    }
    void RegisterLocalSimple(const Http::Server::SimplePath&, const Http::HandlerFunction&, std::size_t) override
    {
        ADD_FAILURE() << "every route of the area is a pattern route";
    }

    std::vector<Http::RoleSet> roleSets;
    std::vector<std::string> registrations;
};

// Keeps the order of the pairs, so the test also notices a reordered role set.
std::vector<std::string> PairTexts(const Http::RoleSet& set)
{
    std::vector<std::string> texts;
    for (const Http::ScopePair& pair : set)
        texts.push_back(Strings::ConvertToUtf8(pair.nameSpace) + ":" + Strings::ConvertToUtf8(pair.role));
    return texts;
}

TEST(ArchiveBrowsingRoutes, OneRoleSetAndFourLocalPatternRoutesInOrder)
{
    const auto registrar = std::make_shared<RecordingRegistrar>();
    ArchiveBrowsing::RegisterRoutes(registrar);

    // ASSERT, because the next check reads element 0.
    ASSERT_EQ(registrar->roleSets.size(), 1u);
    EXPECT_EQ(PairTexts(registrar->roleSets[0]),
              (std::vector<std::string>{"protection:readonly", "protection:readwrite", "archive-browser:readonly"}));
    // The leading numbers are the methods: 2 for the POST routes, 0 for GET and 4 for DELETE, as
    // the requests sent further down show. The order of registration is compared as well.
    EXPECT_EQ(registrar->registrations,
              (std::vector<std::string>{"2 " + kPrefix + "/browse_sessions$ set=0",
                                        "0 " + kPrefix + kSessionSuffix + " set=0",
                                        "4 " + kPrefix + kSessionSuffix + " set=0",
                                        "2 " + kPrefix + "/stats$ set=0"}));
}

TEST(ArchiveBrowsingRoutes, AsyncConfigurationIsOneObjectWithTheAreasSettings)
{
    // Two threads ask at the same time, and equal addresses show that both got the same object.
    // Each thread writes its own slot and both are joined before the slots are read, so the test
    // itself needs no lock.
    const RestApi::AsyncConfiguration* seen[2] = {};
    std::thread first([&] { seen[0] = &ArchiveBrowsing::GetAsyncConfiguration(); });
    std::thread second([&] { seen[1] = &ArchiveBrowsing::GetAsyncConfiguration(); });
    first.join();
    second.join();
    ASSERT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->routePrefix, kPrefix);
    EXPECT_EQ(seen[0]->objectName, "archive_browsing_future");
    EXPECT_EQ(seen[0]->wait, 30000ms);
    EXPECT_EQ(seen[0]->retryAfter, 5);
}

// Keeps what the library hands over.
class KeepingHost : public Core::AddonHost
{
public:
    // The host becomes the owner; the add-ons live as long as the fixture, beyond the module that
    // created them.
    void AddAddon(std::unique_ptr<Core::Addon> addon) override { addons.push_back(std::move(addon)); }
    std::vector<std::unique_ptr<Core::Addon>> addons;
};

// The library's add-ons over a router with the host's session manager and a scripted token client.
class ArchiveBrowserOverRouter : public testing::Test
{
protected:
    ArchiveBrowserOverRouter()
    {
        // Both components are registered here, before a test can pass components_ on to
        // BuildServerModel.
        components_.Add(Core::Sessions::kSessionManagerComponentId, sessions_);
        components_.Add(StandIn::kQuorinClientComponent, tokens_);
        // The module is a temporary and is gone after this statement. The add-ons remain because
        // host_ owns them.
        Core::Module().LoadAddons(host_);
    }

    // Builds the server model of the first add-on the library hands over.
    void BuildFirstAddon()
    {
        // An ASSERT in a helper leaves just the helper. The calling test goes on, now with a
        // router that has no routes, so look at the first failure when several appear.
        ASSERT_FALSE(host_.addons.empty());
        // The interface is asked for by a type name in text form, and static_cast does no check at
        // run time. The text and the target type must therefore name the same interface.
        auto* builder =
            static_cast<Http::ServerModelBuilder*>(host_.addons.front()->Cast("PN4Http18ServerModelBuilderE"));
        ASSERT_NE(builder, nullptr);
        builder->BuildServerModel(router_, &components_);
    }

    // Sends one request as the user "alice", with a token minted on the spot. The token is the
    // same kind in each test; what the user may do is decided by the entries scripted into tokens_
    // beforehand.
    std::unique_ptr<Http::Response> Send(Http::Method method, const std::string& path,
                                         const std::string& peer = "127.0.0.1")
    {
        StandIn::IncomingRequest incoming;
        incoming.method = method;
        incoming.path = path;
        StandIn::TokenRequest token;
        token.uid = "alice";
        incoming.headers.emplace_back("Authorization",
                                      "Bearer " + StandIn::MintToken(StandIn::TokenKey(32, 7), token, std::time(nullptr)));
        // An object without fields: it parses as JSON but lacks what the POST routes need, which
        // is where their 400 comes from.
        incoming.body = "{}";
        incoming.peerAddress = peer;
        return router_.Dispatch(StandIn::MakeHostRequest(incoming));
    }

    static std::string Body(Http::Response& response)
    {
        Http::Body& body = *response.GetBody();
        const uint8_t* data = body.Data(body.Size());
        // Data may be null for an empty body, and building a std::string from a null pointer is
        // undefined, so that case is answered separately.
        return data ? std::string(reinterpret_cast<const char*>(data), body.Size()) : "";
    }

    // Held by shared_ptr because the fixture keeps its own handle after registering the objects.
    // Members are destroyed in reverse order, so the add-ons in host_ go before the router and the
    // components.
    std::shared_ptr<StandIn::InMemorySessionManager> sessions_ = std::make_shared<StandIn::InMemorySessionManager>();
    std::shared_ptr<StandIn::ScriptedQuorinClient> tokens_ = std::make_shared<StandIn::ScriptedQuorinClient>();
    StandIn::ComponentRoot components_;
    StandIn::Router router_;
    KeepingHost host_;
};

TEST_F(ArchiveBrowserOverRouter, RegistersTheFourRoutesWithTheirLogLines)
{
    // The lines are written while the routes are being built, so the level and the capture must be
    // in place first. The level is set through a free function and not by the fixture, so it is
    // put back to 2 by hand for the tests that follow.
    StandIn::SetLogLevel(1);
    StandIn::LogCapture capture;
    BuildFirstAddon();
    StandIn::SetLogLevel(2);

    std::vector<std::string> lines;
    // rfind with position 0 tests just the beginning of the text. Other log lines are left out,
    // and the order of the matching ones is kept.
    for (const StandIn::LogRecord& record : capture.Records(StandIn::LogKind::Line))
        if (record.text.rfind("[RestApi] Register ", 0) == 0)
            lines.push_back(record.text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[RestApi] Register 2 " + kPrefix + "/browse_sessions$ SyncConstraintsHandlerRoutine",
                         "[RestApi] Register 0 " + kPrefix + kSessionSuffix + " SyncConstraintsHandlerRoutine",
                         "[RestApi] Register 4 " + kPrefix + kSessionSuffix + " SyncConstraintsHandlerRoutine",
                         "[RestApi] Register 2 " + kPrefix + "/stats$ SyncConstraintsHandlerRoutine"}));
}

TEST_F(ArchiveBrowserOverRouter, RoutesAnswerByTheTokensScopeEntries)
{
    BuildFirstAddon();
    // Well formed, with letters in both cases, but no session has this id. A 404 from a granted
    // request thus comes from the handler, not from the router.
    const std::string session = kPrefix + "/browse_sessions/0A1B2C3D-0000-4000-8000-00000000abcd";
    struct Route
    {
        Http::Method method;
        std::string path;
        // None of these is a success; what matters is that a 400 or 404 of the handler proves that
        // the request got past the role check.
        uint16_t status; // with a granting token
    };
    const Route routes[] = {
        {Http::kPost, kPrefix + "/browse_sessions", 400}, // the body names no backup
        {Http::kGet, session, 404},
        {Http::kDelete, session, 404},
        {Http::kPost, kPrefix + "/stats", 400},
    };
    struct Scope
    {
        const char* nameSpace;
        const char* role;
        bool passes;
    };
    // Namespace and role must fit as a pair. "readwrite" is accepted under "protection" but not
    // under "archive-browser", so the one does not imply the other.
    const Scope scopes[] = {
        {"archive-browser", "readonly", true},
        {"protection", "readonly", true},
        {"protection", "readwrite", true},
        {"protection", "recovery_user", false},
        {"archive-browser", "readwrite", false},
    };
    for (const Scope& scope : scopes)
    {
        // Sets the entries for the four requests of this scope before the first of them is sent.
        tokens_->Script({{"local", scope.nameSpace, "", scope.role}});
        for (const Route& route : routes)
        {
            SCOPED_TRACE(std::string(scope.nameSpace) + ":" + scope.role + " " + route.path);
            const auto response = Send(route.method, route.path);
            if (scope.passes)
            {
                EXPECT_EQ(response->GetStatus(), route.status) << Body(*response);
                continue;
            }
            // The answer is 403 even on the session routes, whose session does not exist. The role
            // is checked before the session is looked up, so a refused caller does not learn
            // whether an id is in use.
            EXPECT_EQ(response->GetStatus(), 403);
            EXPECT_EQ(Body(*response), "Forbidden");
        }
    }
}

TEST_F(ArchiveBrowserOverRouter, OtherPathsAndMethodsMatchNoRoute)
{
    BuildFirstAddon();
    tokens_->Script({{"local", "archive-browser", "", "readonly"}});
    const std::string guid = "0A1B2C3D-0000-4000-8000-00000000ABCD";
    struct Case
    {
        Http::Method method;
        std::string path;
    };
    // Braces around the id, a method without a route, an extra path segment, and GET on a route
    // registered for POST.
    const Case cases[] = {
        {Http::kGet, kPrefix + "/browse_sessions/{" + guid + "}"},
        {Http::kDelete, kPrefix + "/browse_sessions/{" + guid + "}"},
        {Http::kPut, kPrefix + "/browse_sessions/" + guid},
        {Http::kGet, kPrefix + "/browse_sessions/" + guid + "/x"},
        {Http::kGet, kPrefix + "/stats"},
    };
    for (const Case& c : cases)
    {
        const auto response = Send(c.method, c.path);
        EXPECT_EQ(response->GetStatus(), 404) << c.path;
        // The empty body tells the router's own 404 from that of the close handler, which answers
        // with an empty JSON string and a newline.
        EXPECT_EQ(Body(*response), "") << c.path;
    }
    // The scripted role would have granted access, so an untouched token client shows that the
    // requests ended at the router.
    EXPECT_TRUE(tokens_->Tokens().empty()) << "no handler chain ran";
}

TEST_F(ArchiveBrowserOverRouter, CallerFromAnotherAddressIsRefusedWithAnEmptyBody)
{
    BuildFirstAddon();
    tokens_->Script({{"local", "archive-browser", "", "readonly"}});
    // The role is one that grants access to this route, so the refusal can only come from the
    // caller's address. The empty body sets it apart from the "Forbidden" of the role check.
    const auto response = Send(Http::kPost, kPrefix + "/stats", "10.0.0.7");
    EXPECT_EQ(response->GetStatus(), 403);
    EXPECT_EQ(Body(*response), "");
}

TEST_F(ArchiveBrowserOverRouter, ClosingAnOpenSessionAnswers204)
{
    BuildFirstAddon();
    tokens_->Script({{"local", "archive-browser", "", "readonly"}});
    Common::Guid id{};
    Common::Guid::Generate(id);
    // The session is put straight into the shared manager, so the test does not depend on the
    // route that opens sessions.
    ASSERT_NE(sessions_->CreateSession(Common::MakeLineTag("test", "test", 1), id), nullptr);
    const std::string path = kPrefix + "/browse_sessions/" + Common::Guid::ToString(id);
    const auto closed = Send(Http::kDelete, path);
    EXPECT_EQ(closed->GetStatus(), 204);
    // The status alone would not prove that anything was closed; the manager must no longer find
    // the session either.
    EXPECT_EQ(sessions_->FindSession(Common::MakeLineTag("test", "test", 2), id), nullptr);
    // Closing is not repeatable: the second DELETE finds nothing and answers 404 instead of
    // another 204.
    const auto again = Send(Http::kDelete, path);
    EXPECT_EQ(again->GetStatus(), 404);
    EXPECT_EQ(Body(*again), "\"\"\n");
}

// An object of the endpoint area's shared session.
class SharedListing : public Core::Sessions::SessionObject
{
public:
    // Nothing to release. The object exists so that the shared session holds something that could
    // be lost.
    void Shutdown() override {}
};

TEST_F(ArchiveBrowserOverRouter, TheAllZeroIdNamesNoSessionOfThisArea)
{
    BuildFirstAddon();
    tokens_->Script({{"local", "archive-browser", "", "readonly"}});
    // A session with this id really exists, so the 404 answers below mean that the area refuses
    // the id and not that the lookup came up empty.
    const auto shared = sessions_->CreateSession(Common::MakeLineTag("test", "test", 1), Common::Guid{});
    ASSERT_FALSE(shared->AddObject("local:/:3", std::make_unique<SharedListing>()).Failed());
    const std::string path = kPrefix + "/browse_sessions/00000000-0000-0000-0000-000000000000";
    const auto closed = Send(Http::kDelete, path);
    EXPECT_EQ(closed->GetStatus(), 404);
    EXPECT_EQ(Body(*closed), "\"\"\n");
    const auto status = Send(Http::kGet, path);
    EXPECT_EQ(status->GetStatus(), 404);
    // The status route explains its 404 in a JSON body, while the DELETE above answers with just
    // an empty JSON string.
    EXPECT_NE(Body(*status).find("\"status\":\"failure\""), std::string::npos) << Body(*status);
    // Compares the pointers, so a session that was closed and created anew under the same id would
    // not pass.
    EXPECT_EQ(sessions_->FindSession(Common::MakeLineTag("test", "test", 2), Common::Guid{}), shared);
    EXPECT_NE(shared->GetObject("local:/:3"), nullptr) << "the shared session keeps its listings";
}

} // namespace
