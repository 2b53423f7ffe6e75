/*
 * Sends hand-made requests through a router and checks which handler answers, what path record it
 * sees and what comes back when a handler fails or finishes late. The fixture's handlers write the
 * path record they get into one shared member, which the test clears before each request and reads
 * after it. Further handlers throw, complete without a response or answer from a second thread, to
 * show how dispatch turns an asynchronous completion into one returned response. The synchronous
 * handler base is then called directly, without a router. The last test compares route patterns
 * with std::regex over a grid of patterns and paths.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "services/http/host_request.h"
#include "services/http/route_pattern.h"
#include "services/http/router.h"

namespace
{

// Answers its own status and records the path record it was given.
class TestHandler : public Http::Server::SyncRequestHandler
{
public:
    explicit TestHandler(uint16_t status, Http::UriPath* seen = nullptr) : status_(status), seen_(seen) {}

    std::unique_ptr<Http::Response> Handle(std::unique_ptr<Http::Request> request) override
    {
        // The record is copied because the request is owned by this call and destroyed when it
        // returns, while the test reads the record after dispatch.
        if (seen_)
            *seen_ = request->GetUri().GetPath();
        return std::make_unique<Http::SimpleResponse>(status_);
    }

private:
    uint16_t status_;
    Http::UriPath* seen_;
};

std::unique_ptr<Http::Request> MakeRequest(Http::Method method, const std::string& path)
{
    StandIn::IncomingRequest incoming;
    incoming.method = method;
    incoming.path = path;
    return StandIn::MakeHostRequest(incoming);
}

class RouterTest : public ::testing::Test
{
protected:
    void AddPlain(Http::Method method, const std::string& path, uint16_t status)
    {
        router.AddSimpleHandler({path, method}, std::make_unique<TestHandler>(status, &seen), 0);
    }
    void AddRegex(Http::Method method, const std::string& pattern, uint16_t status)
    {
        router.AddRegexHandler({pattern, method}, std::make_unique<TestHandler>(status, &seen), 0);
    }

    StandIn::Router router;
    // The handlers in the router keep a pointer to this member and write through it only while
    // handling, so a test must read it before the next dispatch overwrites it.
    Http::UriPath seen;
};

TEST_F(RouterTest, MatchesWholePathsByMethodPlainFirstThenPatternsInOrder)
{
    // This pattern also matches "/plain" and is registered first, yet GET "/plain" must give 200:
    // plain routes win whatever the order of registration. Only "/plainer", which has no plain
    // route, falls through to 230.
    AddRegex(Http::kGet, "/p.*", 230);
    AddPlain(Http::kGet, "/plain", 200);
    AddPlain(Http::kPost, "/plain", 201);
    // For GET "/items/42" both this pattern and the next one match, and the earlier registration
    // decides, so 210 is expected. "/items/42/more" fails the digits-only pattern and reaches 211.
    AddRegex(Http::kGet, "/items/([0-9]+)", 210);
    AddRegex(Http::kGet, "/items/.*", 211);
    AddRegex(Http::kDelete, "/items/([0-9]+)", 212);

    struct Case
    {
        Http::Method method;
        const char* path;
        uint16_t status;
        // Null means that no route may match; an empty string means a match whose pattern has no
        // group.
        const char* capture;
    };
    // The misses each isolate one rule. "/plain/" is sent as POST because a GET would be caught by
    // "/p.*". DELETE "/items/x" shows that the GET pattern "/items/.*" does not serve another
    // method, and "/api/items/42" shows that a pattern must cover the whole path, not just its
    // tail.
    const Case cases[] = {
        {Http::kGet, "/plain", 200, ""},
        {Http::kPost, "/plain", 201, ""},
        {Http::kPut, "/plain", 404, nullptr},
        {Http::kPost, "/plain/", 404, nullptr},
        {Http::kGet, "/plainer", 230, ""},
        {Http::kGet, "/items/42", 210, "42"},
        {Http::kDelete, "/items/7", 212, "7"},
        {Http::kGet, "/items/42/more", 211, ""},
        {Http::kDelete, "/items/x", 404, nullptr},
        {Http::kGet, "/api/items/42", 404, nullptr},
        {Http::kGet, "", 404, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(StandIn::MethodName(c.method)) + " " + c.path);
        // Without this reset, a record left by the previous row could satisfy the checks below
        // even if the handler had not run.
        seen = Http::UriPath();
        const auto response = router.Dispatch(MakeRequest(c.method, c.path));
        ASSERT_NE(nullptr, response);
        EXPECT_EQ(c.status, response->GetStatus());
        // On a miss no handler runs, so there is no path record to compare and only the empty body
        // is checked.
        if (!c.capture)
        {
            EXPECT_EQ(0u, response->GetBody()->Size());
            continue;
        }
        // The whole path lands in text1 and the first group in text4: "/items/42" gives
        // "/items/42" and "42". The other three fields stay empty for these routes.
        EXPECT_EQ(c.path, seen.text1);
        EXPECT_EQ("", seen.text2);
        EXPECT_EQ("", seen.text3);
        EXPECT_EQ(c.capture, seen.text4);
        EXPECT_EQ("", seen.text5);
    }
}

TEST_F(RouterTest, ListsPlainRoutesThenPatternsWithTheirValues)
{
    AddRegex(Http::kGet, "/r/(.*)", 200);
    // Registered second but expected at index 0, since plain routes are listed ahead of patterns.
    // The 7 must come back unchanged as the route's value.
    router.AddSimpleHandler({"/s", Http::kPost}, std::make_unique<TestHandler>(200), 7);
    const auto routes = router.Routes();
    ASSERT_EQ(2u, routes.size());
    EXPECT_FALSE(routes[0].regex);
    EXPECT_EQ("/s", routes[0].path);
    EXPECT_EQ(Http::kPost, routes[0].method);
    EXPECT_EQ(7u, routes[0].value);
    EXPECT_TRUE(routes[1].regex);
    EXPECT_EQ("/r/(.*)", routes[1].path);
}

TEST_F(RouterTest, AnInvalidPatternIsRefusedAndTheHandlerStaysWithTheCaller)
{
    // The variable has the base type so that std::move passes this very pointer. A unique_ptr to
    // TestHandler would be converted to a temporary, which would take the handler away even when
    // the call throws.
    std::unique_ptr<Http::Server::RequestHandler> handler = std::make_unique<TestHandler>(200);
    // The unclosed group makes the pattern invalid. The handler may be moved from only after the
    // pattern has been accepted, otherwise the check after this line would find null.
    EXPECT_THROW(router.AddRegexHandler({"/x/(", Http::kGet}, std::move(handler), 0), std::regex_error);
    EXPECT_NE(nullptr, handler);
    EXPECT_TRUE(router.Routes().empty());
}

// Fails in the way its mode says.
class FailingHandler : public Http::Server::RequestHandler
{
public:
    enum class Mode
    {
        CommonError,
        StdException,
        NoResponse,
        FailedOutcome,
    };
    explicit FailingHandler(Mode mode) : mode_(mode) {}

    std::shared_ptr<Http::Async::Job> HandleAsync(std::unique_ptr<Http::Request>&,
                                                  std::unique_ptr<Http::Response>& response,
                                                  Http::Server::CompletionHandler& completion) override
    {
        const Common::Error failure =
            Common::Error::CreateWithMessage(0x7770002, "failed", COMMON_LINE_TAG());
        switch (mode_)
        {
        case Mode::CommonError:
            throw failure;
        case Mode::StdException:
            throw std::runtime_error("boom");
        case Mode::NoResponse:
            // Reports success while the response slot is still empty, so the router has to notice
            // the absent response itself.
            completion.OnComplete(Common::Error());
            break;
        case Mode::FailedOutcome:
            // The slot holds a 200 response before the failure is reported; the reported failure
            // must win over it.
            response = std::make_unique<Http::SimpleResponse>(200);
            completion.OnComplete(failure);
            break;
        }
        // Only the two completing modes get here. The throwing modes leave without calling the
        // completion, so a dispatcher that waited for it after an exception would hang.
        return nullptr;
    }

private:
    Mode mode_;
};

TEST_F(RouterTest, AFailedRequestIsAnswered500WithAnEmptyBody)
{
    using Mode = FailingHandler::Mode;
    for (Mode mode : {Mode::CommonError, Mode::StdException, Mode::NoResponse, Mode::FailedOutcome})
    {
        // A new router for each mode leaves "/f" with exactly one handler.
        StandIn::Router local;
        local.AddSimpleHandler({"/f", Http::kGet}, std::make_unique<FailingHandler>(mode), 0);
        const auto response = local.Dispatch(MakeRequest(Http::kGet, "/f"));
        EXPECT_EQ(500, response->GetStatus()) << static_cast<int>(mode);
        EXPECT_EQ(0u, response->GetBody()->Size());
    }
}

// Answers from another thread after HandleAsync has returned.
class LateHandler : public Http::Server::RequestHandler
{
public:
    // Destroying a std::thread that is still joinable terminates the program, so the worker is
    // joined first. If no request ever came, it is not joinable and there is nothing to wait for.
    ~LateHandler() override
    {
        if (worker_.joinable())
            worker_.join();
    }

    std::shared_ptr<Http::Async::Job> HandleAsync(std::unique_ptr<Http::Request>& request,
                                                  std::unique_ptr<Http::Response>& response,
                                                  Http::Server::CompletionHandler& completion) override
    {
        // The request moves into the closure and lives as long as the thread needs it. The
        // response slot and the completion are held by reference, so the caller must keep both
        // alive until OnComplete. A handler takes one request only: assigning over a joinable
        // thread would terminate the program.
        worker_ = std::thread(
            [held = std::shared_ptr<Http::Request>(std::move(request)), &response, &completion]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // The response must be stored before OnComplete, because the waiting side may read
                // the slot as soon as it is told. A wrong capture yields 500 instead of 202, so
                // the status also proves that the group arrived.
                response =
                    std::make_unique<Http::SimpleResponse>(held->GetUri().GetPath().text4 == "9" ? 202 : 500);
                completion.OnComplete(Common::Error());
            });
        return nullptr;
    }

private:
    std::thread worker_;
};

TEST_F(RouterTest, WaitsForAHandlerThatCompletesLater)
{
    router.AddRegexHandler({"/late/(.)", Http::kGet}, std::make_unique<LateHandler>(), 0);
    EXPECT_EQ(202, router.Dispatch(MakeRequest(Http::kGet, "/late/9"))->GetStatus());
}

} // namespace

namespace
{

// Keeps every result, so a test can check how often the completion was called as well as with
// what.
class Completion : public Http::Server::CompletionHandler
{
public:
    void OnComplete(const Common::Error& result) override { results.push_back(result); }
    std::vector<Common::Error> results;
};

// Answers 200, or throws what it is told to.
class SyncHandler : public Http::Server::SyncRequestHandler
{
public:
    std::unique_ptr<Http::Response> Handle(std::unique_ptr<Http::Request> request) override
    {
        // The request is taken before either throw, so it is gone from the caller even when the
        // handler refuses it.
        taken = std::move(request);
        if (throwError)
            throw Common::Error::CreateWithMessage(0x7770003, "refused", COMMON_LINE_TAG());
        if (throwOther)
            throw 42;
        return std::make_unique<Http::SimpleResponse>(200);
    }
    bool throwError = false;
    bool throwOther = false;
    std::unique_ptr<Http::Request> taken;
};

TEST(SyncRequestHandler, HandleAsyncTakesTheRequestFillsTheSlotAndCompletes)
{
    SyncHandler handler;
    std::unique_ptr<Http::Request> request = MakeRequest(Http::kGet, "/");
    // 999 is a marker: reading 200 later proves that the slot was replaced.
    std::unique_ptr<Http::Response> slot = std::make_unique<Http::SimpleResponse>(999);
    Completion completion;
    EXPECT_EQ(nullptr, handler.HandleAsync(request, slot, completion));
    EXPECT_EQ(nullptr, request);
    EXPECT_NE(nullptr, handler.taken);
    EXPECT_EQ(200, slot->GetStatus());
    ASSERT_EQ(1u, completion.results.size());
    EXPECT_FALSE(completion.results[0].Failed());
}

TEST(SyncRequestHandler, ACommonErrorGoesToTheCompletionOtherExceptionsPropagate)
{
    SyncHandler handler;
    handler.throwError = true;
    std::unique_ptr<Http::Request> request = MakeRequest(Http::kGet, "/");
    std::unique_ptr<Http::Response> slot = std::make_unique<Http::SimpleResponse>(999);
    Completion completion;
    EXPECT_EQ(nullptr, handler.HandleAsync(request, slot, completion));
    EXPECT_EQ(999, slot->GetStatus()) << "the slot is left as it was";
    ASSERT_EQ(1u, completion.results.size());
    EXPECT_EQ(0x7770003u, completion.results[0].Code());

    handler.throwError = false;
    // The handler tests throwError first, so that flag had to be cleared for the int to be thrown.
    handler.throwOther = true;
    // The first call moved the earlier request away, so the second one needs a new one.
    request = MakeRequest(Http::kGet, "/");
    EXPECT_THROW(handler.HandleAsync(request, slot, completion), int);
    // Still one result, the one from the first call: an exception that escapes must not be
    // reported through the completion as well.
    EXPECT_EQ(1u, completion.results.size());
}

} // namespace

// Every pattern against every path: the same answer and first group as std::regex_match, whichever way
// the pattern is matched.
TEST(RoutePattern, AgreesWithTheRegexEngine)
{
    // The outer parentheses make the whole 36-character id the first group; the inner, repeated
    // group is the second and is not compared.
    const char kGuid[] = "([0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12})";
    // The patterns mix literals, groups, counts and bracket forms. In "/ab{2}c" the count binds to
    // "b" alone, so "/abbc" matches and "/abc" does not. "[^[:space:]]+" accepts slashes, so
    // "disks/a/b/volumes" captures "a/b". Characters are single bytes here, so "/[\xC3\xA9]" does
    // not match the two-byte letter in the last path.
    const std::vector<std::string> patterns = {
        std::string("/api/endpoint_browser/v1/browse_sessions/") + kGuid + "$",
        std::string("/api/ulo/api/endpoint_browser/v1/browse_sessions/") + kGuid + "$",
        "/api/endpoint_browser/v1/disks/([^[:space:]]+)/volumes",
        "/api/endpoint_browser/v1/volumes/info",
        "/a/b$",
        "$",
        "/ab{2}c",
        "/a(b)(c)",
        "/x((y){2}z){2}",
        "/[-a-c]/[a-]/[^/]{2}",
        "/v?",
        "/a|/b",
        "^/a",
        "/a.c",
        "/a\\.c",
        "/(?:a)",
        "/a{2,3}",
        "/a+",
        "/[]a]",
        "/[\xC3\xA9]",
        "()",
    };
    // The ids are near misses around the valid length: 11 and 13 final digits, a "g" in last
    // place, and a trailing newline or slash.
    const std::vector<std::string> paths = {
        "",
        "/api/endpoint_browser/v1/browse_sessions/00000000-1111-2222-3333-444444444444",
        "/api/endpoint_browser/v1/browse_sessions/0000000A-bbbb-CCCC-dddd-eeeeeeeeeeee",
        "/api/endpoint_browser/v1/browse_sessions/00000000-1111-2222-3333-44444444444",
        "/api/endpoint_browser/v1/browse_sessions/00000000-1111-2222-3333-4444444444444",
        "/api/endpoint_browser/v1/browse_sessions/00000000-1111-2222-3333-44444444444g",
        "/api/endpoint_browser/v1/browse_sessions/00000000-1111-2222-3333-444444444444\n",
        "/api/endpoint_browser/v1/browse_sessions/00000000-1111-2222-3333-444444444444/",
        "/api/endpoint_browser/v1/browse_sessions/",
        "/api/ulo/api/endpoint_browser/v1/browse_sessions/00000000-1111-2222-3333-444444444444",
        "/api/endpoint_browser/v1/disks/sda/volumes",
        "/api/endpoint_browser/v1/disks/a/b/volumes",
        "/api/endpoint_browser/v1/disks/a b/volumes",
        "/api/endpoint_browser/v1/disks//volumes",
        "/api/endpoint_browser/v1/volumes/info",
        "/api/endpoint_browser/v1/volumes/info/",
        "/a/b",
        "/a/b/",
        "/abbc",
        "/abc",
        "/abbbc",
        "/abc/",
        "/xyyzyyz",
        "/xyyz",
        "/-/a/zz",
        "/c/-/\xC3\xA9",
        "/d/a/zz",
        "/b/b/z/",
        "/",
        "/v",
        "/a",
        "/b",
        "/aac",
        "/a.c",
        "/aa",
        "/aaa",
        "/aaaa",
        "/]a]",
        "/\xC3\xA9",
    };
    for (const std::string& pattern : patterns)
    {
        const StandIn::RoutePattern routePattern(pattern);
        const std::regex regex(pattern, std::regex::ECMAScript);
        for (const std::string& path : paths)
        {
            std::smatch match;
            const bool expected = std::regex_match(path, match, regex);
            // A pattern without a group yields only the whole match, size 1, and must then report
            // an empty capture.
            const std::string expectedCapture = expected && match.size() > 1 ? match[1].str() : std::string();
            // The old content makes sure that Match overwrites the capture on success and clears
            // it on failure.
            std::string capture = "stale";
            EXPECT_EQ(routePattern.Match(path, capture), expected) << pattern << " on " << path;
            EXPECT_EQ(capture, expected ? expectedCapture : std::string()) << pattern << " on " << path;
        }
    }
}
