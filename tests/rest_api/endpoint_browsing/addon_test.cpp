/*
 * Checks the endpoint browsing area from outside: the routes it registers, its asynchronous
 * settings, and the two handlers that work on a browse session. A recording registrar keeps role
 * sets and routes as plain lists, so they can be compared with their order. The session tests
 * start a task held at a gate, call the handlers with a path ending in the session's GUID, and
 * open the gate to let the task finish. The handlers reach the session manager through the
 * component root.
 */
#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/writer.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/strings/strings.h"
#include "enterprise/rest_api/endpoint_browsing/addon.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "services/session_manager.h"
#include "support/gate.h"

namespace
{

using namespace std::chrono_literals;

// Matches 8-4-4-4-12 hex digits in either case. The outer group captures the whole GUID, and the $
// keeps paths with further text from matching.
const std::string kSessionPattern = "/browse_sessions/([0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12})$";

// Records what the area hands to its registrar.
class RecordingRegistrar : public RestApi::EndpointRegistrar
{
public:
    // The handler is not recorded, only checked to be set, so equality says nothing about which
    // handler a route received.
    struct Registration
    {
        bool regex;
        uint8_t method;
        std::string path;
        bool localOnly;
        std::size_t roleSet;

        // Lets EXPECT_EQ compare whole lists, so that a missing, additional or reordered route
        // fails the test.
        bool operator==(const Registration& other) const
        {
            return regex == other.regex && method == other.method && path == other.path &&
                   localOnly == other.localOnly && roleSet == other.roleSet;
        }
    };

    // The roleSet number of a registration is a position in this list.
    void SetRoleSets(const std::vector<Http::RoleSet>& sets) override { roleSets = sets; }
    void RegisterRegex(const Http::Server::RegexPath& path, const Http::HandlerFunction& handler,
                       bool localOnly, std::size_t roleSet) override
    {
        EXPECT_TRUE(handler);
        registrations.push_back({true, path.method, path.pattern, localOnly, roleSet});
    }
    void RegisterSimple(const Http::Server::SimplePath& path, const Http::HandlerFunction& handler,
                        bool localOnly, std::size_t roleSet) override
    {
        EXPECT_TRUE(handler);
        registrations.push_back({false, path.method, path.path, localOnly, roleSet});
    }
    // A route registered through either of the two local shortcuts would be missing from the
    // recorded list, so the call itself is made a failure.
    void RegisterLocalRegex(const Http::Server::RegexPath&, const Http::HandlerFunction&,
                            std::size_t) override
    {
        ADD_FAILURE() << "the area registers with an explicit local-only flag";
    }
    void RegisterLocalSimple(const Http::Server::SimplePath&, const Http::HandlerFunction&,
                             std::size_t) override
    {
        ADD_FAILURE() << "the area registers with an explicit local-only flag";
    }

    std::vector<Http::RoleSet> roleSets;
    std::vector<Registration> registrations;
};

// googletest finds this function through the namespace of its argument and uses it to print
// registrations when a comparison fails. The method is converted to int because a uint8_t would be
// written as a character.
void PrintTo(const RecordingRegistrar::Registration& r, std::ostream* out)
{
    *out << (r.regex ? "regex " : "plain ") << int(r.method) << " " << r.path << " local=" << r.localOnly
         << " set=" << r.roleSet;
}

// Gives each pair as "namespace:role" in UTF-8 and keeps the order of the set, so the expectations
// fix that order too.
std::vector<std::string> PairTexts(const Http::RoleSet& set)
{
    std::vector<std::string> texts;
    for (const Http::ScopePair& pair : set)
        texts.push_back(Strings::ConvertToUtf8(pair.nameSpace) + ":" + Strings::ConvertToUtf8(pair.role));
    return texts;
}

TEST(EndpointBrowsingRoutes, TwoRoleSetsAndEveryRouteUnderBothPrefixes)
{
    const auto registrar = std::make_shared<RecordingRegistrar>();
    EndpointBrowsing::RegisterRoutes(registrar);

    // ASSERT stops here unless both sets exist, since the next lines index them.
    ASSERT_EQ(registrar->roleSets.size(), 2u);
    EXPECT_EQ(PairTexts(registrar->roleSets[0]),
              (std::vector<std::string>{"generic:readonly", "generic:readwrite", "filesystem:readonly",
                                        "filesystem:readwrite"}));
    EXPECT_EQ(PairTexts(registrar->roleSets[1]),
              (std::vector<std::string>{"generic:readwrite", "filesystem:readwrite"}));

    std::vector<RecordingRegistrar::Registration> expected;
    // The loop variable turns each prefix into a std::string, so that + joins it with the
    // literals. All ten routes are expected under the first prefix before the second one starts,
    // 20 in total.
    for (const std::string prefix : {"/api/endpoint_browser/v1", "/api/ulo/api/endpoint_browser/v1"})
    {
        expected.push_back({false, 2, prefix + "/files/list", true, 0});
        expected.push_back({false, 2, prefix + "/files/stat", true, 0});
        expected.push_back({false, 2, prefix + "/disks", true, 0});
        expected.push_back({true, 2, prefix + "/disks/([^[:space:]]+)/volumes", true, 0});
        expected.push_back({true, 2, prefix + "/volumes/info", true, 0});
        expected.push_back({true, 0, prefix + kSessionPattern, true, 0});
        expected.push_back({true, 4, prefix + kSessionPattern, true, 0});
        // These three need set 1, which has no readonly roles. Listing and stat above use the same
        // method 2 but are open to set 0.
        expected.push_back({false, 2, prefix + "/files", true, 1});
        expected.push_back({false, 3, prefix + "/files", true, 1});
        expected.push_back({false, 4, prefix + "/files", true, 1});
    }
    EXPECT_EQ(registrar->registrations, expected);
}

TEST(EndpointBrowsingRoutes, AsyncConfiguration)
{
    const RestApi::AsyncConfiguration& configuration = EndpointBrowsing::GetAsyncConfiguration();
    EXPECT_EQ(configuration.routePrefix, "/api/endpoint_browser/v1");
    EXPECT_EQ(configuration.objectName, "endpoint_browsing_future");
    EXPECT_EQ(configuration.wait, 30000ms);
    EXPECT_EQ(configuration.retryAfter, 5);
    // Equal addresses show that calls return one shared object, so code that needs other values
    // has to change a copy.
    EXPECT_EQ(&EndpointBrowsing::GetAsyncConfiguration(), &configuration);
}

// The two session handlers over a host with a session manager.
class SessionRoutes : public testing::Test
{
protected:
    SessionRoutes()
    {
        // The handlers look the manager up under this id, while the tests use manager_ directly to
        // start tasks and find sessions.
        components_.Add(Core::Sessions::kSessionManagerComponentId, manager_);
        Common::Guid::Generate(id_);
    }
    // Runs before the members are destroyed. If a test ends with the gate still closed, the
    // waiting task is released here, and the manager can join it.
    ~SessionRoutes() override { gate_.Open(); }

    using Handler = std::unique_ptr<Http::Response> (*)(std::unique_ptr<Http::Request>,
                                                        const Runtime::ServiceHolder&);

    struct Answer
    {
        uint16_t status;
        std::string body;
    };

    Answer Call(Handler handler, const std::string& idText)
    {
        auto request = std::make_unique<StandIn::HostRequest>();
        Http::UriPath path;
        path.text1 = "/api/ulo/api/endpoint_browser/v1/browse_sessions/" + idText;
        request->GetUri().SetPath(path);
        const auto response = handler(std::move(request), Runtime::ServiceHolder(&components_));
        Http::Body& body = *response->GetBody();
        const uint8_t* data = body.Data(body.Size());
        // A std::string must not be built from a null pointer, so null data becomes an empty text.
        return {response->GetStatus(),
                data ? std::string(reinterpret_cast<const char*>(data), body.Size()) : ""};
    }

    Answer Result(const std::string& idText) { return Call(&EndpointBrowsing::BrowseSessionResult, idText); }
    Answer Close(const std::string& idText) { return Call(&EndpointBrowsing::CloseSession, idText); }

    // A task of the area that runs until the gate opens; the start waits only briefly.
    void StartSlowTask()
    {
        RestApi::AsyncConfiguration quick = EndpointBrowsing::GetAsyncConfiguration();
        // With the area's own wait of 30 s the start could hold up the test while the gate is
        // closed. After 10 ms it returns and the task runs on.
        quick.wait = 10ms;
        RestApi::StartAsynchronousTask(*manager_, id_, quick,
                                       [this](std::shared_ptr<Core::Sessions::Session>)
                                       {
                                           gate_.Wait();
                                           return Json::Value("done");
                                       });
    }

    std::string IdText() const { return Common::Guid::ToString(id_); }

    // Declared first: the manager joins the tasks waiting on the gate.
    TestSupport::Gate gate_;
    std::shared_ptr<StandIn::InMemorySessionManager> manager_ =
        std::make_shared<StandIn::InMemorySessionManager>();
    StandIn::ComponentRoot components_;
    Common::Guid id_{};
};

TEST_F(SessionRoutes, ResultAnswersTheAreasTaskWithoutWaiting)
{
    StartSlowTask();
    // The handler must find the session whatever the case of the hex digits in the path. The cast
    // to unsigned char is there because std::tolower is undefined for negative values.
    std::string lower = IdText();
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Answer running = Result(lower);
    EXPECT_EQ(running.status, 200);
    EXPECT_EQ(running.body, "{\"status\":\"in_progress\"}\n");

    gate_.Open();
    Answer done = Result(IdText());
    // Opening the gate only lets the task go on; its result appears a little later. The loop asks
    // again while the answer is still the running one, for about 1000 * 5 ms = 5 s at most.
    for (int i = 0; i < 1000 && done.body == running.body; ++i, std::this_thread::sleep_for(5ms))
        done = Result(IdText());
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.body, "{\"result\":\"done\",\"status\":\"success\"}\n");
    // A finished result is handed out once: after the success above the session is no longer
    // found.
    EXPECT_EQ(Result(IdText()).status, 404);
}

TEST_F(SessionRoutes, CloseAnswers204ThenNotFound)
{
    StartSlowTask();
    // Close is called while the task is likely still held at the gate. Another thread has to open
    // it, because a Close that waits for the task would otherwise never return.
    std::thread opener(
        [this]
        {
            std::this_thread::sleep_for(10ms);
            gate_.Open();
        });
    // EXPECT and not ASSERT: leaving the test before the join would destroy a joinable
    // std::thread, which ends the process.
    EXPECT_EQ(Close(IdText()).status, 204);
    opener.join();
    EXPECT_EQ(manager_->FindSession(Common::MakeLineTag("test", "test", 1), id_), nullptr);
    const Answer unknown = Close(IdText());
    EXPECT_EQ(unknown.status, 404);
    // The body is an empty JSON string and a newline, not an empty body.
    EXPECT_EQ(unknown.body, "\"\"\n");
}

TEST_F(SessionRoutes, PathWithoutAGuidIsAnInvalidParameter)
{
    // No task is started: text that is not a GUID cannot name a session, so the answer is 400 and
    // not the 404 of an unknown one.
    EXPECT_EQ(Result("not-a-guid").status, 400);
    EXPECT_EQ(Close("not-a-guid").status, 400);
}

} // namespace
