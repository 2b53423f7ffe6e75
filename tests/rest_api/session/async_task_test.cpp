/*
 * Starts tasks on sessions and follows them through the status and close calls. A task that ends
 * within the configured wait answers the starting request itself; a slower one stays in its
 * session, the start answers 202, and a status read hands over the outcome once. Gates hold tasks
 * back, so a test decides which path is taken and when a task ends. Further tests race starts,
 * polls and closes against each other to check that one task runs per session, one reader gets its
 * result and a close waits for it.
 */
#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/writer.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/session.h"
#include "ext/include/http/utility/response.h"
#include "services/session_manager.h"
#include "stand_in/log_capture.h"
#include "support/error_capture.h"
#include "support/gate.h"

namespace
{

using namespace std::chrono_literals;

const Common::LineTag kTag = Common::MakeLineTag("tests/rest_api/session", "test", 1);
// The base path of the Location header, the name the task is stored under in its session, the time
// a start waits for its task, and the seconds sent as Retry-After.
const RestApi::AsyncConfiguration kConfiguration{"/api/test/v1", "test_future", 50ms, 5};

// A response taken apart, with its body both as exact text and as parsed JSON.
struct Answer
{
    uint16_t status;
    std::string body;
    Json::Value json;
};

Answer Read(const std::unique_ptr<Http::Response>& response)
{
    Answer answer{response->GetStatus(), {}, {}};
    Http::Body& body = *response->GetBody();
    // Data may be null for an empty body, as with a 204; the text then stays empty.
    if (const uint8_t* data = body.Data(body.Size()))
        answer.body.assign(reinterpret_cast<const char*>(data), body.Size());
    Json::Reader().parse(answer.body, answer.json);
    return answer;
}

std::string Header(const std::unique_ptr<Http::Response>& response, const std::string& name)
{
    // Preset so that a header that is not there can be told from one with an empty value.
    std::string value = "(absent)";
    response->GetHeaders().Get(name, value);
    return value;
}

Json::Value Result(int value)
{
    Json::Value result(Json::objectValue);
    result["value"] = value;
    return result;
}

// One session manager and one fresh session id per test. The id is read at the time of each call,
// so a test that replaces id_ moves on to a new session.
class AsyncTask : public testing::Test
{
protected:
    AsyncTask() { Common::Guid::Generate(id_); }
    // Runs before the members are destroyed. If a test ends early with the gate closed, the
    // manager would otherwise wait for a task that can never finish.
    ~AsyncTask() override { gate_.Open(); }

    std::unique_ptr<Http::Response> Start(RestApi::AsyncTask task)
    {
        return RestApi::StartAsynchronousTask(manager_, id_, kConfiguration, std::move(task));
    }

    // A task that returns the value once the gate opens.
    std::unique_ptr<Http::Response> StartSlow(Json::Value value)
    {
        // The value is copied into the task, which goes on running after this call has returned.
        return Start(
            [this, value](std::shared_ptr<Core::Sessions::Session>)
            {
                gate_.Wait();
                return value;
            });
    }

    // Not a harmless look: once the task has ended, this read takes the outcome away and the next
    // one gets 404.
    Answer Status() { return Read(MakeTaskStatusResponse()); }

    std::unique_ptr<Http::Response> MakeTaskStatusResponse()
    {
        return RestApi::MakeTaskStatusResponse(manager_, kConfiguration, [this] { return id_; });
    }

    // Polls the status route until the task has an outcome.
    Answer Outcome()
    {
        // Gives up after 1000 polls with 5 ms between them, so after five seconds at the least.
        for (int i = 0; i < 1000; ++i)
        {
            const Answer answer = Status();
            // Anything but "in_progress" ends the loop. That includes the 404 document, whose
            // status is "failure", so a caller whose outcome was taken by another reader gets 404
            // and does not loop on.
            if (answer.json["status"] != "in_progress")
                return answer;
            std::this_thread::sleep_for(5ms);
        }
        // The function returns a value, so the fatal assertions of the test library cannot be used
        // here; the empty answer with status 0 fails the caller's checks.
        ADD_FAILURE() << "the task never finished";
        return {};
    }

    // Null when the manager has no session under the id, for example after a close.
    std::shared_ptr<Core::Sessions::Session> Session() { return manager_.FindSession(kTag, id_); }

    // Declared first: the manager joins the tasks waiting on the gate.
    TestSupport::Gate gate_;
    StandIn::InMemorySessionManager manager_;
    Common::Guid id_{};
};

TEST_F(AsyncTask, FastTaskAnswersItsResultAndLeavesTheSessionFree)
{
    std::shared_ptr<Core::Sessions::Session> seen;
    // The task ends within the 50 ms wait, so the answer is the bare result with 200, without the
    // "status" wrapper of the status route.
    const Answer first = Read(Start(
        [&](std::shared_ptr<Core::Sessions::Session> session)
        {
            seen = session;
            return Result(1);
        }));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "{\"value\":1}\n");
    EXPECT_EQ(seen, Session());
    // Nothing is left under the object name, which is what allows the second start below.
    EXPECT_EQ(Session()->GetObject(kConfiguration.objectName), nullptr);

    EXPECT_EQ(Read(Start([](std::shared_ptr<Core::Sessions::Session>) { return Result(2); })).body,
              "{\"value\":2}\n");
}

TEST_F(AsyncTask, SlowTaskAnswers202ThenInProgressThenSuccessOnceThenNotFound)
{
    // The gate is closed, so the wait must run out and the start has to answer 202.
    const auto accepted = StartSlow(Result(3));
    const std::string idText = Common::Guid::ToString(id_);
    EXPECT_EQ(accepted->GetStatus(), 202);
    EXPECT_EQ(Header(accepted, "Location"), "/api/test/v1/browse_sessions/" + idText);
    EXPECT_EQ(Header(accepted, "Retry-After"), "5");
    EXPECT_EQ(Header(accepted, "Content-Type"), "application/json");
    EXPECT_EQ(Read(accepted).body, "{\"session_id\":\"" + idText + "\"}\n");
    // The task is stored under its own type key.
    EXPECT_NE(Session()->GetObject(kConfiguration.objectName)->Cast("PN12_GLOBAL__N_110JsonFutureE"),
              nullptr);

    const Answer running = Status();
    EXPECT_EQ(running.status, 200);
    EXPECT_EQ(running.body, "{\"status\":\"in_progress\"}\n");

    gate_.Open();
    const Answer success = Outcome();
    EXPECT_EQ(success.status, 200);
    EXPECT_EQ(success.body, "{\"result\":{\"value\":3},\"status\":\"success\"}\n");

    // The successful read above removed the task, so the same request now finds nothing.
    const Answer gone = Status();
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.json["status"], "failure");
    // The origin splits the error 0x40011: the low 16 bits give code 0x11 and the bits above them
    // module 4.
    EXPECT_EQ(gone.json["error"]["origin"]["code"], 0x11);
    EXPECT_EQ(gone.json["error"]["origin"]["module"], 4);
    EXPECT_EQ(gone.json["error"]["message"], "The requested item was not found.");
    // The session outlives its task: a new one may start.
    EXPECT_EQ(Read(Start([](std::shared_ptr<Core::Sessions::Session>) { return Result(4); })).status, 200);
}

// A null result must not be mistaken for a missing one: the direct answer is the text null, and
// the status document keeps its "result" member.
TEST_F(AsyncTask, NullResultIsASuccess)
{
    EXPECT_EQ(Read(Start([](std::shared_ptr<Core::Sessions::Session>) { return Json::Value(); })).body,
              "null\n");

    EXPECT_EQ(StartSlow(Json::Value())->GetStatus(), 202);
    gate_.Open();
    const Answer success = Outcome();
    EXPECT_EQ(success.status, 200);
    EXPECT_EQ(success.body, "{\"result\":null,\"status\":\"success\"}\n");
}

// A failure is handed over once, like a success. Its HTTP status and error document are those of
// the error that the task threw.
TEST_F(AsyncTask, FailedTaskIsReportedOnceWithItsErrorDocument)
{
    StandIn::LogCapture log;
    const Common::Error taskError = Common::Error::CreateWithMessage(0x40014, "no access", kTag);
    EXPECT_EQ(Start(
                  [&](std::shared_ptr<Core::Sessions::Session>) -> Json::Value
                  {
                      // Holds the throw back until the start has answered 202; an earlier throw
                      // would reach the starting request instead.
                      gate_.Wait();
                      throw taskError;
                  })
                  ->GetStatus(),
              202);
    gate_.Open();
    const Answer failure = Outcome();
    EXPECT_EQ(failure.status, RestApi::ErrorToHttpStatus(taskError));
    EXPECT_EQ(failure.json["status"], "failure");
    EXPECT_EQ(failure.json["error"], RestApi::ErrorToJson(taskError));
    EXPECT_EQ(Status().status, 404);

    const auto traced = log.Records(StandIn::LogKind::TraceError);
    // One trace for the failure, however often the status was polled.
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].code, 0x40014u);
    EXPECT_EQ(traced[0].module, "rest_api");
    EXPECT_EQ(traced[0].level, 4);
}

// A std::exception is turned into error 0x2900003 with the what() text as its message, whether it
// is thrown to the starting request or reported by the status route.
TEST_F(AsyncTask, StandardExceptionOfATaskBecomesAnInternalError)
{
    StandIn::LogCapture log;
    // Within the wait, the failure reaches the starting request.
    const Common::Error error = RestTest::ErrorOf(
        [&]
        {
            Start([](std::shared_ptr<Core::Sessions::Session>) -> Json::Value
                  { throw std::runtime_error("disk on fire"); });
        });
    EXPECT_EQ(error.Code(), 0x2900003u);
    EXPECT_EQ(RestTest::MessageOf(error), "disk on fire");
    const auto lines = log.Records(StandIn::LogKind::Line);
    // Checked before the second start, which fails in the same way and may log again.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Exception: disk on fire");
    EXPECT_EQ(lines[0].module, "rest_api");
    EXPECT_EQ(lines[0].level, 4);

    // Later, in the status document.
    Start(
        [this](std::shared_ptr<Core::Sessions::Session>) -> Json::Value
        {
            gate_.Wait();
            throw std::runtime_error("disk on fire");
        });
    gate_.Open();
    const Answer failure = Outcome();
    EXPECT_EQ(failure.status, 500);
    EXPECT_EQ(failure.json["error"]["message"], "disk on fire");
    // 0x2900003 splits into module 0x290 and code 3.
    EXPECT_EQ(failure.json["error"]["origin"]["code"], 3);
    EXPECT_EQ(failure.json["error"]["origin"]["module"], 0x290);
}

// A session is busy from the start of a task until its outcome has been read, not merely until the
// task ends.
TEST_F(AsyncTask, SecondStartOnABusySessionIsRefused)
{
    auto startAnother = [this]
    {
        return RestTest::ErrorOf(
            [this] { Start([](std::shared_ptr<Core::Sessions::Session>) { return Result(5); }); });
    };
    StartSlow(Result(6));
    const Common::Error running = startAnother();
    EXPECT_EQ(running.Code(), 0x2900002u);
    EXPECT_EQ(RestTest::MessageOf(running),
              "Invalid parameter: session_id\n"
              "Details: A browsing operation is already in progress for the specified session_id\n");

    gate_.Open();
    std::this_thread::sleep_for(20ms); // finished, not yet read
    EXPECT_EQ(startAnother().Code(), 0x2900002u);
    // The refused starts left the stored task alone: the result is 6 from the first start, not 5.
    EXPECT_EQ(Outcome().json["result"], Result(6));
}

// Covers the two ways a session can fail a start: it cannot be created, or it does not accept the
// task object. Either error reaches the caller of the start.
TEST_F(AsyncTask, SessionThatCannotBeHadOrRefusesTheTask)
{
    manager_.FailCreateSession(true);
    EXPECT_EQ(RestTest::ErrorOf([this] { StartSlow(Result(7)); }).Code(), 0x40011u);

    // A task the session does not take never runs; the session's refusal is the answer.
    manager_.FailCreateSession(false);
    manager_.RefuseAddObject(true);
    // Atomic because a task would set it from another thread.
    std::atomic<bool> ran{false};
    const Common::Error refused = RestTest::ErrorOf(
        [&]
        {
            Start(
                [&](std::shared_ptr<Core::Sessions::Session>)
                {
                    ran = true;
                    return Result(8);
                });
        });
    EXPECT_EQ(RestTest::MessageOf(refused), "The session refuses new objects");
    // Gives a task that was started by mistake time to set the flag before it is checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran);
}

// Both threads start a task on the same new session. One must get 202 and the other the refusal,
// whichever comes first.
TEST_F(AsyncTask, OfTwoSimultaneousStartsExactlyOneRuns)
{
    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE(round);
        Common::Guid::Generate(id_);
        // Keeps the winner's task running until both starts have returned. If it could finish
        // within the wait, the session would be free again and the second start could succeed too.
        TestSupport::Gate release;
        std::atomic<int> runs{0};
        std::atomic<int> ready{0};
        Answer answers[2];
        Common::Error errors[2];
        auto start = [&](int which)
        {
            // Each thread counts itself in and spins until both are there, so that the two starts
            // overlap as closely as possible.
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            errors[which] = RestTest::ErrorOf(
                [&]
                {
                    answers[which] = Read(Start(
                        [&, which](std::shared_ptr<Core::Sessions::Session>)
                        {
                            ++runs;
                            release.Wait();
                            return Result(which);
                        }));
                });
        };
        std::thread first(start, 0), second(start, 1);
        first.join();
        second.join();
        EXPECT_EQ(runs.load(), 1);
        // Index of the loser; 1 minus it is the winner. If errors[0] failed, refused is 0 and the
        // result expected below is 1.
        const int refused = errors[0].Failed() ? 0 : 1;
        ASSERT_TRUE(errors[refused].Failed());
        EXPECT_FALSE(errors[1 - refused].Failed());
        EXPECT_EQ(RestTest::MessageOf(errors[refused]),
                  "Invalid parameter: session_id\n"
                  "Details: A browsing operation is already in progress for the specified session_id\n");
        EXPECT_EQ(answers[1 - refused].status, 202);
        release.Open();
        // Besides checking the winner's result, this waits for its task, which refers to variables
        // of this round.
        EXPECT_EQ(Outcome().json["result"], Result(1 - refused));
    }
}

// A close removes the session together with what it holds. A second close with the same id answers
// 404 with an empty JSON string as its body.
TEST_F(AsyncTask, ClosingAnswers204ThenNotFound)
{
    auto close = [this] { return CloseSession(manager_, [this] { return id_; }); };
    Start([](std::shared_ptr<Core::Sessions::Session>) { return Result(9); });

    const auto closed = close();
    EXPECT_EQ(closed->GetStatus(), 204);
    EXPECT_EQ(Read(closed).body, "");
    EXPECT_EQ(Session(), nullptr);

    const auto unknown = close();
    EXPECT_EQ(unknown->GetStatus(), 404);
    EXPECT_EQ(Header(unknown, "Content-Type"), "application/json");
    EXPECT_EQ(Read(unknown).body, "\"\"\n");
}

// The close must not return while the task is still running, since the task may use what its
// caller frees afterwards.
TEST_F(AsyncTask, ClosingASessionJoinsItsRunningTask)
{
    std::atomic<bool> finished{false};
    Start(
        [this, &finished](std::shared_ptr<Core::Sessions::Session>)
        {
            gate_.Wait();
            // Keeps the task busy after the gate opens, so a close that did not join would return
            // before the flag is set.
            std::this_thread::sleep_for(20ms);
            finished = true;
            return Result(10);
        });
    // The close blocks this thread until the task ends, so the gate has to be opened from another
    // one.
    std::thread opener(
        [this]
        {
            std::this_thread::sleep_for(20ms);
            gate_.Open();
        });
    EXPECT_EQ(CloseSession(manager_, [this] { return id_; })->GetStatus(), 204);
    // Read before the opener is joined, directly after the close has returned.
    EXPECT_TRUE(finished);
    opener.join();
}

// Opens its gate when a poll looks its session up.
class PollWatchingManager : public StandIn::InMemorySessionManager
{
public:
    std::shared_ptr<Core::Sessions::Session> FindSession(const Common::LineTag& tag,
                                                         const Common::Guid& id) override
    {
        // The lookup is done before the gate opens, so the poll already has its session when the
        // waiting test goes on.
        std::shared_ptr<Core::Sessions::Session> session = InMemorySessionManager::FindSession(tag, id);
        // Depends on the function name that the caller puts in its line tag. A poll under another
        // name would leave the gate closed and the test below waiting.
        if (std::string(tag.function) == "PollFuture")
            polling.Open();
        return session;
    }

    TestSupport::Gate polling;
};

// The start is still inside its own wait when the close arrives, so both of them are waiting for
// the same task.
TEST(AsyncTaskClose, WaitsForATaskThatTheStartIsStillWaitingFor)
{
    // Declared before the manager, so it is destroyed after it.
    TestSupport::Gate finish;
    PollWatchingManager manager;
    Common::Guid id{};
    Common::Guid::Generate(id);
    RestApi::AsyncConfiguration patient = kConfiguration;
    // Long enough that the start cannot answer 202 during the test.
    patient.wait = std::chrono::hours(1);
    std::atomic<bool> finished{false};
    auto start = std::async(std::launch::async,
                            [&]
                            {
                                return RestApi::StartAsynchronousTask(
                                    manager, id, patient,
                                    [&](std::shared_ptr<Core::Sessions::Session>)
                                    {
                                        finish.Wait();
                                        finished = true;
                                        return Result(12);
                                    });
                            });
    // From here on the start is known to be polling; closing earlier could find no session at all.
    manager.polling.Wait();
    auto close = std::async(std::launch::async,
                            [&]
                            {
                                CloseSession(manager, [&] { return id; });
                                // The flag is read as soon as the close returns, so false means
                                // that the close did not wait for the task.
                                return finished.load();
                            });
    close.wait_for(100ms); // time for a close that does not wait to return early
    finish.Open();
    EXPECT_TRUE(close.get()) << "the close returned while the task was running";
    // The waiting start finds its task gone with the session.
    EXPECT_EQ(RestTest::ErrorOf([&] { start.get(); }).Code(), 0x40011u);
}

// Eight readers poll one finished task. Exactly one may get the result, and the others must see
// 404 and neither a second copy nor a different failure.
TEST_F(AsyncTask, ConcurrentPollsOfAFinishedTaskGiveItsResultOnce)
{
    for (int round = 0; round < 20; ++round)
    {
        Common::Guid::Generate(id_);
        // The task finishes only after the start has answered 202, however the threads are scheduled.
        auto finish = std::make_shared<TestSupport::Gate>();
        EXPECT_EQ(Start(
                      [finish](std::shared_ptr<Core::Sessions::Session>)
                      {
                          finish->Wait();
                          return Result(11);
                      })
                      ->GetStatus(),
                  202);
        finish->Open();
        std::vector<std::future<Answer>> polls;
        for (int i = 0; i < 8; ++i)
            polls.push_back(std::async(std::launch::async,
                                       [this]
                                       {
                                           // Lets the threads gather and the task finish, so that
                                           // the first polls compete for the outcome.
                                           std::this_thread::sleep_for(20ms);
                                           return Outcome();
                                       }));
        int successes = 0;
        for (auto& poll : polls)
        {
            const Answer answer = poll.get();
            if (answer.status == 200)
            {
                ++successes;
                EXPECT_EQ(answer.json["result"], Result(11));
            }
            else
                EXPECT_EQ(answer.status, 404);
        }
        EXPECT_EQ(successes, 1);
    }
}

} // namespace
