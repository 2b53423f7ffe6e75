#include "enterprise/rest_api/common/session.h"

#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <utility>

#include "core/common/resources.h"
#include "core/common/task_pool.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "ext/include/logging/log.h"

namespace
{

using RestApi::TaskResult;

// A running or finished task kept in its session. Copies of the outcome handle let any number of
// requests wait on it at once; taking it out is granted to one caller only.
class JsonFuture : public Core::Sessions::SessionObject
{
public:
    JsonFuture(std::future<TaskResult> future, std::shared_ptr<std::atomic<bool>> stop)
        : future_(future.share()), stop_(std::move(stop))
    {
        RegisterInterface<JsonFuture>(this);
    }

    // The pool's handle of the task.
    void SetJob(std::shared_ptr<Common::TaskPool::Job> job)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
    }

    // Asks a running task to stop and waits for it, also while a poll still holds a handle to it; a task
    // still queued is run here (it sees the stop at once), so that the wait never depends on a free worker.
    void Shutdown() override
    {
        stop_->store(true);
        const std::shared_future<TaskResult> outcome = Take();
        std::shared_ptr<Common::TaskPool::Job> job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job = std::move(job_);
        }
        if (job)
            job->RunIfUnclaimed();
        if (outcome.valid())
            outcome.wait();
    }

    std::shared_future<TaskResult> Peek()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return future_;
    }

    // The outcome for the first caller; an empty handle for every later one.
    std::shared_future<TaskResult> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(future_);
    }

private:
    std::mutex mutex_;
    std::shared_future<TaskResult> future_;
    const std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<Common::TaskPool::Job> job_;
};

// The stop flag of the task running on this thread.
thread_local const std::atomic<bool>* tTaskStop = nullptr;

// Sets the thread's stop flag for one task and gives back the one before: pool threads run many tasks, and
// a shutdown may run a queued task inside another one.
class TaskStopScope
{
public:
    explicit TaskStopScope(const std::atomic<bool>* stop) : previous_(tTaskStop) { tTaskStop = stop; }
    ~TaskStopScope() { tTaskStop = previous_; }
    TaskStopScope(const TaskStopScope&) = delete;
    TaskStopScope& operator=(const TaskStopScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

} // namespace

namespace RestApi
{
namespace
{

using Core::Sessions::Session;
using Core::Sessions::SessionManager;

constexpr const char kSource[] = "enterprise/rest_api/common/impl/session";
constexpr uint32_t kNotFoundCode = 0x40011;
constexpr uint32_t kNotFoundMessage = 7354;

Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kSource, function, line);
}

Common::Error MakeNotFound(const Common::LineTag& tag)
{
    return Common::Error::CreateWithWideMessage(kNotFoundCode, Resources::GetText(kNotFoundMessage), tag);
}

[[noreturn]] void ThrowNotFound(const Common::LineTag& tag)
{
    throw MakeNotFound(tag);
}

std::shared_ptr<JsonFuture> FindTask(Session& session, const std::string& name)
{
    const std::shared_ptr<Core::Sessions::SessionObject> object = session.GetObject(name);
    auto* task = object ? static_cast<JsonFuture*>(object->Cast(Common::TypeKey<JsonFuture>())) : nullptr;
    return task ? std::shared_ptr<JsonFuture>(object, task) : nullptr;
}

std::shared_ptr<Session> FindOrCreateSession(SessionManager& manager, const Common::Guid& id)
{
    std::shared_ptr<Session> session = manager.FindSession(Tag("StartAsynchronousTask", 165), id);
    if (!session)
        session = manager.CreateSession(Tag("StartAsynchronousTask", 167), id);
    if (!session)
        ThrowNotFound(Tag("StartAsynchronousTask", 170));
    return session;
}

// The value of a finished task, or its failure as a Common::Error.
TaskResult ReadOutcome(const std::shared_future<TaskResult>& outcome)
{
    static constexpr const char* kFunction =
        "Json::Value RestApi::PollFuture(Core::Sessions::SessionManager&, const Guid&, "
        "std::chrono::milliseconds, const RestApi::AsyncConfiguration&)";
    try
    {
        // Only the caller that took the outcome reads its value, so the value is moved out, not copied.
        return std::move(const_cast<TaskResult&>(outcome.get()));
    }
    catch (const Common::Error& error)
    {
        Logging_GetTracer()->TraceError("rest_api", 4, error);
        // A copy, taken while the outcome is held: the stored exception may be freed later by the task's
        // thread, and the copy's own reference keeps the error chain alive for the caller.
        throw Common::Error(error);
    }
    catch (const std::exception& exception)
    {
        Logging::LogFormat(4, "rest_api", "Exception: %s", Common::MakeLineTag(kSource, kFunction, 103),
                           exception.what());
        throw Common::Error::CreateWithMessage(kInternalErrorCode, exception.what(), Tag("PollFuture", 104));
    }
}

std::unique_ptr<Http::Response> MakeAcceptedResponse(const Common::Guid& id,
                                                     const AsyncConfiguration& configuration)
{
    const std::string idText = Common::Guid::ToString(id);
    HeaderMap headers;
    headers["Location"] = configuration.routePrefix + "/browse_sessions/" + idText;
    headers["Retry-After"] = std::to_string(configuration.retryAfter);
    Json::Value body(Json::objectValue);
    body["session_id"] = idText;
    return MakeJsonResponse(202, body, std::move(headers));
}

} // namespace

std::unique_ptr<Http::Response> StartAsynchronousTask(SessionManager& manager, const Common::Guid& sessionId,
                                                      const AsyncConfiguration& configuration, AsyncTask task)
{
    const std::shared_ptr<Session> session = FindOrCreateSession(manager, sessionId);
    const auto refuse = [] {
        return MakeInvalidParameterError(Tag("StartAsynchronousTask", 173), "session_id",
                                         "A browsing operation is already in progress for the specified session_id");
    };
    if (session->GetObject(configuration.objectName))
        throw refuse();

    // The task's place is taken before it starts: of two simultaneous starts only the one whose object the
    // session takes runs. The running task keeps the session alive until it ends.
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    auto work = std::make_shared<std::packaged_task<TaskResult()>>([task = std::move(task), session, stop] {
        const TaskStopScope scope(stop.get());
        return task(session);
    });
    auto job = std::make_shared<Common::TaskPool::Job>([work] { (*work)(); });
    auto future = std::make_unique<JsonFuture>(work->get_future(), stop);
    future->SetJob(job);
    const Common::Error added = session->AddObject(configuration.objectName, std::move(future));
    if (added.Failed())
    {
        if (session->GetObject(configuration.objectName))
            throw refuse();
        Common::ThrowError(added);
    }
    // Tasks run on the process's bounded pool, not on a thread each: fewer threads, fewer malloc arenas.
    Common::TaskPool::Shared().Post(std::move(job));
    return MakeAsyncTaskResponse(manager, sessionId, configuration);
}

bool TaskStopRequested()
{
    return tTaskStop && tTaskStop->load();
}

std::unique_ptr<Http::Response> MakeAsyncTaskResponse(SessionManager& manager, const Common::Guid& sessionId,
                                                      const AsyncConfiguration& configuration)
{
    std::optional<TaskResult> result = PollFuture(manager, sessionId, configuration.wait, configuration);
    if (result && result->IsWritten())
        return MakeWrittenJsonResponse(200, result->TakeText());
    if (result)
        return MakeJsonResponse(200, result->Value());
    return MakeAcceptedResponse(sessionId, configuration);
}

namespace
{

// PollFuture, with an unknown session or task given back in `missing` instead of thrown: the status route
// answers it as a document, and a throw would cost more than the whole answer.
std::optional<TaskResult> Poll(SessionManager& manager, const Common::Guid& sessionId,
                               std::chrono::milliseconds wait, const AsyncConfiguration& configuration,
                               const SessionCheck& check, Common::Error& missing)
{
    const std::shared_ptr<Session> session = manager.FindSession(Tag("PollFuture", 75), sessionId);
    if (!session)
    {
        missing = MakeNotFound(Tag("PollFuture", 77));
        return std::nullopt;
    }
    if (check)
        check(*session);
    const std::shared_ptr<JsonFuture> task = FindTask(*session, configuration.objectName);
    std::shared_future<TaskResult> outcome = task ? task->Peek() : std::shared_future<TaskResult>();
    if (!outcome.valid())
    {
        missing = MakeNotFound(Tag("PollFuture", 81));
        return std::nullopt;
    }
    if (outcome.wait_for(wait) != std::future_status::ready)
        return std::nullopt;
    // What the finished task stored in the session is checked before its outcome leaves the session.
    if (check)
        check(*session);

    // Of several polls that see the task finished, only the one that takes the outcome reads it.
    outcome = task->Take();
    if (!outcome.valid())
    {
        missing = MakeNotFound(Tag("PollFuture", 81));
        return std::nullopt;
    }
    session->RemoveObject(configuration.objectName);
    return ReadOutcome(outcome);
}

} // namespace

std::optional<TaskResult> PollFuture(SessionManager& manager, const Common::Guid& sessionId,
                                     std::chrono::milliseconds wait, const AsyncConfiguration& configuration,
                                     const SessionCheck& check)
{
    Common::Error missing;
    std::optional<TaskResult> result = Poll(manager, sessionId, wait, configuration, check, missing);
    if (missing.Failed())
        Common::ThrowError(missing);
    return result;
}

std::unique_ptr<Http::Response> MakeTaskStatusResponse(SessionManager& manager,
                                                       const AsyncConfiguration& configuration,
                                                       std::function<Common::Guid()> getSessionId,
                                                       const SessionCheck& check)
{
    // {"error": <error document>, "status": "failure"}, written as text.
    const auto failure = [](const Common::Error& error) {
        std::string text = "{\"error\":";
        AppendErrorDocument(text, error);
        text += ",\"status\":\"failure\"}\n";
        return MakeWrittenJsonResponse(ErrorToHttpStatus(error), std::move(text));
    };
    try
    {
        Json::Value body(Json::objectValue);
        Common::Error missing;
        const std::optional<TaskResult> result =
            Poll(manager, getSessionId(), std::chrono::milliseconds(0), configuration, check, missing);
        if (missing.Failed())
            return failure(missing);
        // A written result goes into the status document as its text: the document's two members are
        // written in byte order of their names, "result" before "status".
        if (result && result->IsWritten())
        {
            const std::string& text = result->Text();
            return MakeWrittenJsonResponse(
                200, "{\"result\":" + text.substr(0, text.size() - 1) + ",\"status\":\"success\"}\n");
        }
        if (result)
        {
            body["status"] = "success";
            body["result"] = result->Value();
        }
        else
            body["status"] = "in_progress";
        return MakeJsonResponse(200, body);
    }
    catch (const Common::Error& error)
    {
        return failure(error);
    }
}

} // namespace RestApi

std::unique_ptr<Http::Response> CloseSession(Core::Sessions::SessionManager& manager,
                                             std::function<Common::Guid()> getSessionId)
{
    // Both answers write the JSON empty string; the 204 answer leaves it out, as it carries no body.
    const Common::Guid id = getSessionId();
    const Json::Value emptyString("");
    if (!manager.FindSession(RestApi::Tag("CloseSession", 157), id))
        return RestApi::MakeJsonResponse(404, emptyString);
    manager.RemoveSession(RestApi::Tag("CloseSession", 159), id);
    return RestApi::MakeJsonResponse(204, emptyString);
}
