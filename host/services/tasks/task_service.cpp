/*
 * Runs submitted tasks on a small pool of threads that take them from the waiting_ queue. Submit
 * checks a task, makes sure a thread exists, writes the "queued" record and appends to the queue;
 * Work picks the first task whose vaults are free, runs it without the lock and records how it
 * ended. mutex_ guards the queue, the busy vaults and the live tasks, and changed_ signals every
 * change to workers and to WaitForEnd. An ended task is dropped from memory, after which its file
 * answers for it. Stop joins the pool first and then cancels what is left in the queue.
 */
#include "services/tasks/task_service.h"

#include <dirent.h>
#include <json/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/common/error_text.h"
#include "core/strings/strings.h"
#include "services/store/json_file.h"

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

// Submit, SettleEarlierRun and WaitForEnd all use this before an id becomes a path; with no '/' or
// '.' allowed, the name stays inside the tasks folder.
bool IsTaskId(const std::string& id)
{
    return !id.empty() && id.size() <= 64 &&
           id.find_first_not_of("0123456789abcdefABCDEF-") == std::string::npos;
}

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
    mkdir((stateDir_ + "/tasks").c_str(), 0700);
    // Runs before any Submit, so a record still "queued" or "running" can only come from an
    // earlier run, and no lock is needed.
    SettleEarlierRun();
}

TaskService::~TaskService()
{
    Stop();
}

std::string TaskService::TaskFile(const std::string& stateDir, const std::string& id)
{
    return stateDir + "/tasks/" + id + ".json";
}

void TaskService::SettleEarlierRun()
{
    const std::string folder = stateDir_ + "/tasks";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    // The names are gathered first because the loop below rewrites files in the folder, which
    // could change what readdir returns midway.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        // Position of the ".json" ending, or 0 for a name too short to have an id before it.
        // "ab12.json" has 9 characters, so the ending starts at 4 and the id is "ab12".
        const std::size_t suffix = name.size() > 5 ? name.size() - 5 : 0;
        if (suffix && name.compare(suffix, 5, ".json") == 0 && IsTaskId(name.substr(0, suffix)))
            names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names)
    {
        const std::string path = folder + "/" + name;
        Json::Value record;
        std::string reason;
        // A file that cannot be read as an object is left alone; its id still counts as used,
        // since Submit looks only for the file.
        if (!ReadJsonFile(path, record, reason) || !record.isObject())
            continue;
        const std::string state = record["state"].isString() ? record["state"].asString() : std::string();
        if (state != "queued" && state != "running")
            continue;
        record["state"] = "failed";
        record["error"] = kStoppedText;
        try
        {
            WriteFileAtomically(path, JsonFileText(record));
        }
        catch (const std::exception&)
        {
            // Left as it was; the next start tries again.
        }
    }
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
    Json::Value wrapped;
    if (!task.payload.HasValue() || !Json::Reader().parse(task.payload.value, wrapped, false) || !wrapped.isObject())
        return Refuse("the payload is not JSON");
    // The worker gets the inner "payload" member, null if the envelope has none. It is not copied
    // into the record.
    run.payload = wrapped["payload"];
    if (task.metadata.HasValue())
    {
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

    // Copied under a short lock, so the vaults callback below runs unlocked and a later AddWorker
    // does not affect this task.
    Worker chosen;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto worker = workers_.find(run.type);
        if (worker == workers_.end())
            return Refuse("no worker for '" + run.type + "'");
        chosen = worker->second;
    }
    std::vector<std::string> vaults;
    // If the callback throws, the task goes on with no vaults and is held back by no other.
    try
    {
        vaults = chosen.vaults(run);
    }
    catch (const std::exception&)
    {
    }

    // Kept until Submit returns: the stop check, the id check, the limit and the append then act
    // as one step, and two submissions of one id cannot both pass.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
        return Refuse("the task manager is stopping");
    struct stat st;
    // The file test covers tasks that have ended, whose entries SetState has erased, and those of
    // earlier runs.
    if (tasks_.count(run.id) || stat(TaskFile(stateDir_, run.id).c_str(), &st) == 0)
        return Refuse("the id " + run.id + " is in use");
    if (waiting_.size() >= kMaxWaiting)
        return Refuse("too many tasks are waiting");
    // The workers are started before the task is recorded, so a task no thread can run leaves no record.
    while (threads_.size() < kWorkerThreads)
    {
        // The pool is filled by the first accepted task, not by the constructor. New threads block
        // on mutex_ in Work until Submit releases it.
        try
        {
            Common::Error threadFault = faults_->Pass("task.thread", run.type);
            if (threadFault.Failed())
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                        Strings::ConvertToUtf8(threadFault.Message()));
            threads_.emplace_back(&TaskService::Work, this);
        }
        catch (const std::system_error& failure)
        {
            // One running thread is enough to serve the queue, so a failure matters only when
            // there is none. With fewer than kWorkerThreads, the next Submit tries again.
            if (threads_.empty())
                return Refuse(std::string("no worker thread can be started: ") + failure.what());
            break;
        }
    }
    record["state"] = "queued";
    try
    {
        WriteFileAtomically(TaskFile(stateDir_, run.id), JsonFileText(record));
    }
    catch (const std::exception& failure)
    {
        return Refuse(failure.what());
    }
    // Recorded before queueing, because run is moved away in the next step and SetState expects
    // the entry.
    tasks_[run.id] = Entry{record, "queued"};
    waiting_.push_back(Pending{std::move(run), std::move(chosen), std::move(vaults)});
    // Workers and WaitForEnd callers share changed_, so waking just one could reach a thread that
    // has no use for the change.
    changed_.notify_all();
    return Common::Error();
}

void TaskService::SetState(const std::string& id, const std::string& state, const std::string& error)
{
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
        // The file keeps its last good form; an unended one is settled at the next start.
    }
    // Erased only after the write, so WaitForEnd then finds the final state in the file. The entry
    // reference is invalid from here on.
    if (state != "queued" && state != "running")
        tasks_.erase(id);
    changed_.notify_all();
}

std::deque<TaskService::Pending>::iterator TaskService::NextReady()
{
    // A local copy, so vaults claimed by blocked tasks do not become busy. With A busy and the
    // queue [A, B], [B], [C], the first is blocked and adds B, the second is blocked by B, and the
    // third is returned.
    std::set<std::string> held = busyVaults_;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
    {
        const bool free = std::none_of(it->vaults.begin(), it->vaults.end(),
                                       [&](const std::string& vault) { return held.count(vault) != 0; });
        if (free)
            return it;
        // An earlier waiting task keeps its vaults from later ones.
        held.insert(it->vaults.begin(), it->vaults.end());
    }
    return waiting_.end();
}

void TaskService::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        auto next = waiting_.end();
        // The lock is held from this test until the erase below, so the iterator stays valid; an
        // append by Submit would invalidate it. Testing stopping_ first means no further task
        // starts once it is set.
        changed_.wait(lock, [&] { return stopping_ || (next = NextReady()) != waiting_.end(); });
        if (stopping_)
            break;
        Pending pending = std::move(*next);
        waiting_.erase(next);
        // Claimed before the lock is released, so another worker's NextReady already sees these
        // vaults as taken.
        busyVaults_.insert(pending.vaults.begin(), pending.vaults.end());
        SetState(pending.task.id, "running");
        // The task runs unlocked, which lets other workers, Submit and WaitForEnd go on meanwhile.
        lock.unlock();
        std::string error;
        try
        {
            Common::Error fault = faults_->Pass("task.run", pending.task.type);
            if (fault.Failed())
                throw fault;
            pending.worker.run(pending.task);
        }
        catch (const Common::Error& failure)
        {
            error = Strings::ConvertToUtf8(Common::FormatErrorText(failure));
            // Success is told by an empty text, so an error without words gets one.
            if (error.empty())
                error = "failed";
        }
        catch (const std::exception& failure)
        {
            error = failure.what();
            if (error.empty())
                error = "failed";
        }
        lock.lock();
        // No other running task can hold these vaults, as NextReady passes over busy ones.
        // SetState then wakes the workers that waited for them.
        for (const std::string& vault : pending.vaults)
            busyVaults_.erase(vault);
        SetState(pending.task.id, error.empty() ? "succeeded" : "failed", error);
    }
}

void TaskService::Stop()
{
    // Joined outside the lock, since a worker needs it to record its result before it leaves.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
        changed_.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    // With the workers gone, nothing else takes from the queue. SetState changes tasks_ but not
    // waiting_, so the loop may call it.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Pending& pending : waiting_)
        SetState(pending.task.id, "cancelled");
    waiting_.clear();
}

std::string TaskService::WaitForEnd(const std::string& id, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ended = [&] {
        const auto found = tasks_.find(id);
        // An ended task is missing from tasks_, so absence ends the wait, for unknown ids too.
        return found == tasks_.end() || (found->second.state != "queued" && found->second.state != "running");
    };
    changed_.wait_for(lock, timeout, ended);
    const auto found = tasks_.find(id);
    if (found != tasks_.end())
        return found->second.state;
    // Read with mutex_ still held, so SetState cannot write the file at the same time.
    Json::Value record;
    std::string reason;
    if (!IsTaskId(id) || !ReadJsonFile(TaskFile(stateDir_, id), record, reason) || !record["state"].isString())
        return std::string();
    return record["state"].asString();
}

} // namespace StandIn
