#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

#include "core/common/guid.h"
#include "core/sessions/session_manager.h"
#include "ext/include/http/utility/response.h"

namespace RestApi
{

// The settings of one area's asynchronous tasks.
struct AsyncConfiguration
{
    std::string routePrefix;        // head of the "Location" header
    std::string objectName;         // name of the task in the session; one task per session and area
    std::chrono::milliseconds wait; // how long the starting request waits before answering 202
    int64_t retryAfter;             // seconds, the "Retry-After" header of the 202 answer
};

// What a task answers: a JSON value, or a document already written as WriteJson writes it (a large answer
// then goes out as its text, never built or copied as values).
class TaskResult
{
public:
    TaskResult(Json::Value value) : value_(std::move(value)) {}
    static TaskResult Written(std::string text)
    {
        TaskResult result{Json::Value()};
        result.written_ = true;
        result.text_ = std::move(text);
        return result;
    }

    bool IsWritten() const { return written_; }
    const Json::Value& Value() const { return value_; }
    // The written document, one newline at its end.
    const std::string& Text() const { return text_; }
    std::string TakeText() { return std::move(text_); }

private:
    Json::Value value_;
    bool written_ = false;
    std::string text_;
};

using AsyncTask = std::function<TaskResult(std::shared_ptr<Core::Sessions::Session>)>;

// Decides whether the caller may see the session's task; throws to refuse.
using SessionCheck = std::function<void(Core::Sessions::Session&)>;

// Starts the task on its own thread, stored in the session (created when needed), and answers with
// MakeAsyncTaskResponse. The task's place in the session is taken before the task starts, so of two
// simultaneous starts exactly one runs; the other is refused as "already in progress".
std::unique_ptr<Http::Response> StartAsynchronousTask(Core::Sessions::SessionManager& manager,
                                                      const Common::Guid& sessionId,
                                                      const AsyncConfiguration& configuration,
                                                      AsyncTask task);

// Whether the session of the asynchronous task running on this thread is being closed: its release waits
// for the task, so a long task ends early once this answers true. False on any other thread.
bool TaskStopRequested();

// 200 with the task's result when it is ready within the configured wait, else 202 with the status route.
std::unique_ptr<Http::Response> MakeAsyncTaskResponse(Core::Sessions::SessionManager& manager,
                                                      const Common::Guid& sessionId,
                                                      const AsyncConfiguration& configuration);

// The task's result, taken out of the session by exactly one caller; nothing while it is not ready
// within the wait. Throws when the session or its task is unknown and when the task failed. check, when
// given, runs on the session before the poll and again before a finished task's outcome is taken.
std::optional<TaskResult> PollFuture(Core::Sessions::SessionManager& manager, const Common::Guid& sessionId,
                                      std::chrono::milliseconds wait,
                                      const AsyncConfiguration& configuration, const SessionCheck& check = nullptr);

// The status document of the session's task, polled without waiting; a refusal of check is answered as a
// failure with its status.
std::unique_ptr<Http::Response> MakeTaskStatusResponse(Core::Sessions::SessionManager& manager,
                                                       const AsyncConfiguration& configuration,
                                                       std::function<Common::Guid()> getSessionId,
                                                       const SessionCheck& check = nullptr);

} // namespace RestApi

// Closes the session: 204, or 404 when it is unknown.
std::unique_ptr<Http::Response> CloseSession(Core::Sessions::SessionManager& manager,
                                             std::function<Common::Guid()> getSessionId);
