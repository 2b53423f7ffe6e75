/*
 * Accepts tasks through Submit, gives each accepted one a thread of its own and keeps its state
 * both in tasks_ and in a JSON file under the state folder. Submit checks the task, records it as
 * "queued", takes a ticket and starts Run, which waits until no running or earlier waiting task
 * shares a vault with it. mutex_ guards the shared maps, and changed_ wakes both waiting tasks and
 * WaitForEnd callers. Workers have to be added before tasks of their type are submitted. Stop
 * cancels what has not started and joins the rest.
 */
#include "services/task_service.h"

#include <json/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/common/error_text.h"
#include "core/strings/strings.h"
#include "services/json_file.h"

namespace StandIn
{

namespace
{

const char kQueue[] = "queue_vault_manager_requests";

Common::Error Refuse(const std::string& why)
{
    return Common::Error::CreateWithMessage(kTaskRefused, ("task refused: " + why).c_str(),
                                            Common::MakeLineTag("stand_in/task_service", "Submit", 0));
}

// The id becomes part of a file name in TaskFile, so limiting it to hexadecimal digits and dashes
// keeps '/' and '.' out of the path.
bool IsTaskId(const std::string& id)
{
    return !id.empty() && id.size() <= 64 &&
           id.find_first_not_of("0123456789abcdefABCDEF-") == std::string::npos;
}

// Holds a plain reference, so the service has to outlive the clients CreateClient hands out.
class Client : public TaskManager::v2::TaskManagerClient
{
public:
    explicit Client(TaskService& service) : service_(service) {}
    Common::Error Submit(TaskManager::v2::Task& task) override { return service_.Submit(task); }

private:
    TaskService& service_;
};

} // namespace

TaskService::TaskService(std::string stateDir, std::shared_ptr<FaultFixture> faults)
    : stateDir_(std::move(stateDir)), faults_(std::move(faults))
{
    RegisterInterface<TaskManager::v2::TaskManagerClientFactory>(this);
    // Makes one level only, so the state folder itself must exist. The result is not checked: on a
    // later start the folder is already there.
    mkdir((stateDir_ + "/tasks").c_str(), 0700);
}

TaskService::~TaskService()
{
    // Joins the threads while the members they use still exist; destroying a joinable std::thread
    // would end the process.
    Stop();
}

std::string TaskService::TaskFile(const std::string& stateDir, const std::string& id)
{
    return stateDir + "/tasks/" + id + ".json";
}

void TaskService::AddWorker(const std::string& type, TaskWorker worker, TaskVaults vaults)
{
    std::lock_guard<std::mutex> lock(mutex_);
    workers_[type] = Worker{std::move(worker), std::move(vaults)};
}

std::unique_ptr<TaskManager::v2::TaskManagerClient> TaskService::CreateClient()
{
    return std::make_unique<Client>(*this);
}

Common::Error TaskService::Submit(TaskManager::v2::Task& task)
{
    Common::Error fault = faults_->Pass("submit", task.type);
    if (fault.Failed())
        return fault;
    if (!task.id.HasValue() || !IsTaskId(task.id.value))
        return Refuse("no usable id");
    if (task.queue != kQueue)
        return Refuse("unknown queue '" + task.queue + "'");
    TaskRun run;
    run.id = task.id.value;
    run.type = task.type;
    std::string parseError;
    Json::Value wrapped;
    // The payload text is an envelope: an object whose "payload" member is what the worker gets,
    // or null where that member is absent.
    if (!task.payload.HasValue() || !Json::Reader().parse(task.payload.value, wrapped, false) || !wrapped.isObject())
        return Refuse("the payload is not JSON");
    run.payload = wrapped["payload"];
    if (task.metadata.HasValue())
    {
        // The first assignment turns the null metadata into an object, so a task with an empty map
        // stays null and its record gets no "metadata".
        for (const auto& [name, value] : task.metadata.value)
            run.metadata[name] = value;
    }

    Json::Value record;
    record["id"] = run.id;
    record["type"] = run.type;
    record["queue"] = task.queue;
    if (task.keys.HasValue())
    {
        Json::Value& keys = record["keys"] = Json::Value(Json::arrayValue);
        for (const std::string& key : task.keys.value)
            keys.append(key);
    }
    if (!run.metadata.isNull())
        record["metadata"] = run.metadata;
    if (task.machine.HasValue())
        record["machine"] = task.machine.value.machineId;

    // The worker is copied out so that its vaults callback runs without mutex_ held.
    Worker chosen;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto worker = workers_.find(run.type);
        if (worker == workers_.end())
            return Refuse("no worker for '" + run.type + "'");
        chosen = worker->second;
    }
    std::vector<std::string> vaults;
    // A vaults callback that throws leaves the list empty, and the task then waits for no other.
    try
    {
        vaults = chosen.vaults(run);
    }
    catch (const std::exception&)
    {
    }

    // Held to the end of Submit. Stop sets stopping_ under the same lock, so no thread can join
    // threads_ after Stop has taken the list.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
        return Refuse("the task manager is stopping");
    struct stat st;
    // tasks_ knows the ids of this process, the file those of earlier ones.
    if (tasks_.count(run.id) || stat(TaskFile(stateDir_, run.id).c_str(), &st) == 0)
        return Refuse("the id " + run.id + " is in use");
    record["state"] = "queued";
    try
    {
        WriteFileAtomically(TaskFile(stateDir_, run.id), JsonFileText(record));
    }
    catch (const std::exception& failure)
    {
        return Refuse(failure.what());
    }
    // The entry exists before the thread starts, and the thread cannot get past its first lock
    // until Submit returns.
    tasks_[run.id] = Entry{record, "queued"};
    const std::uint64_t ticket = nextTicket_++;
    // A copy, since the thread takes the list itself by move in the next step.
    waiting_[ticket] = vaults;
    threads_.emplace_back(&TaskService::Run, this, std::move(run), std::move(chosen), ticket, std::move(vaults));
    return Common::Error();
}

void TaskService::SetState(const std::string& id, const std::string& state, const std::string& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The entry keeps its whole record, so each write replaces the file with all its fields and
    // not just the state.
    Entry& entry = tasks_[id];
    entry.state = state;
    entry.record["state"] = state;
    if (!error.empty())
        entry.record["error"] = error;
    try
    {
        WriteFileAtomically(TaskFile(stateDir_, id), JsonFileText(entry.record));
    }
    catch (const std::exception&)
    {
        // The state in memory still tells; the file keeps its last good form.
    }
    // Also wakes tasks waiting for vaults that Run released just before this call.
    changed_.notify_all();
}

bool TaskService::MayStart(std::uint64_t ticket, const std::vector<std::string>& vaults) const
{
    for (const std::string& vault : vaults)
    {
        if (busyVaults_.count(vault))
            return false;
        // Earlier tickets block even while they only wait, so tasks on one vault start in order.
        // With ticket 1 on A running, ticket 2 waiting for A and B, and ticket 3 for B, ticket 3
        // waits although B is idle.
        for (auto earlier = waiting_.begin(); earlier != waiting_.end() && earlier->first < ticket; ++earlier)
        {
            if (std::find(earlier->second.begin(), earlier->second.end(), vault) != earlier->second.end())
                return false;
        }
    }
    return true;
}

void TaskService::Run(TaskRun task, Worker worker, std::uint64_t ticket, std::vector<std::string> vaults)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Stopping wins: a task that could start at that moment is cancelled all the same.
        changed_.wait(lock, [&] { return stopping_ || MayStart(ticket, vaults); });
        waiting_.erase(ticket);
        changed_.notify_all();
        if (stopping_)
        {
            // SetState locks mutex_ itself, so it must be free here.
            lock.unlock();
            SetState(task.id, "cancelled");
            return;
        }
        // The ticket leaves waiting_ and its vaults become busy under one lock, so no other task
        // sees them unclaimed in between.
        busyVaults_.insert(vaults.begin(), vaults.end());
    }
    SetState(task.id, "running");
    std::string error;
    try
    {
        Common::Error fault = faults_->Pass("task.run", task.type);
        if (fault.Failed())
            throw fault;
        worker.run(task);
    }
    catch (const Common::Error& failure)
    {
        error = Strings::ConvertToUtf8(Common::FormatErrorText(failure));
        // An empty text stands for success below, so a failure needs some words.
        if (error.empty())
            error = "failed";
    }
    catch (const std::exception& failure)
    {
        error = failure.what();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& vault : vaults)
            busyVaults_.erase(vault);
    }
    SetState(task.id, error.empty() ? "succeeded" : "failed", error);
}

void TaskService::Stop()
{
    // The threads are joined without the lock because they need it to finish. A second call finds
    // the list empty. A worker must not call this, as it would join its own thread.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
        changed_.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
}

std::string TaskService::WaitForEnd(const std::string& id, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ended = [&] {
        const auto found = tasks_.find(id);
        // An unknown id counts as ended, so the wait returns at once with an empty string.
        return found == tasks_.end() || (found->second.state != "queued" && found->second.state != "running");
    };
    changed_.wait_for(lock, timeout, ended);
    const auto found = tasks_.find(id);
    return found == tasks_.end() ? std::string() : found->second.state;
}

} // namespace StandIn
