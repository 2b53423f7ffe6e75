#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "core/common/dynamic_caster.h"
#include "services/fault_fixture.h"
#include "services/stand_in_facility.h"
#include "task_manager/task_manager.h"

namespace StandIn
{

constexpr uint32_t kTaskRefused = StandInErrorCode(0x718);

// One task as a worker sees it. The payload lives in memory only: it may hold a password.
struct TaskRun
{
    std::string id;
    std::string type;
    Json::Value payload;
    Json::Value metadata;
};

// Carries a task out; a Common::Error it throws fails the task with that error.
using TaskWorker = std::function<void(const TaskRun& task)>;
// The vaults a task touches (any text naming each); tasks sharing a vault run one at a time.
using TaskVaults = std::function<std::vector<std::string>(const TaskRun& task)>;

// Component 718: the task manager. A fixed pool of worker threads runs the tasks in submission order, a task
// once no running or earlier waiting task shares a vault with it; at most kMaxWaiting tasks wait, more are
// refused at once. Its state ("queued", "running", "succeeded", "failed", "cancelled") is written with its
// type, keys and metadata, never its payload, to <state dir>/tasks/<id>.json; an ended task is kept on disk
// only. At start the records an earlier run left "queued" or "running" are settled as "failed" (the payload
// to run them again is not kept). Fault points: "submit" and "task.run" (subject: the task type), which can
// gate a task while it runs, and "task.thread" (a worker thread that cannot be started).
class TaskService : public TaskManager::v2::TaskManagerClientFactory, public Common::DynamicCasterImpl
{
public:
    static constexpr std::size_t kWorkerThreads = 4;
    static constexpr std::size_t kMaxWaiting = 256;
    // The error text of a task the host stopped before it ended.
    static constexpr const char* kStoppedText = "the host stopped before the task ended";

    TaskService(std::string stateDir, std::shared_ptr<FaultFixture> faults = NoFaults());
    ~TaskService() override;

    void AddWorker(const std::string& type, TaskWorker worker, TaskVaults vaults);
    std::unique_ptr<TaskManager::v2::TaskManagerClient> CreateClient() override;

    // Refuses a record without id or with one in use, an unknown queue or type, a payload that is not JSON.
    Common::Error Submit(TaskManager::v2::Task& task);

    // Tasks not yet running end "cancelled"; running ones are waited for.
    void Stop();

    // The task's state once it has ended, or its state at the timeout (read from its file once it is not
    // in memory); empty for an unknown task.
    std::string WaitForEnd(const std::string& id, std::chrono::milliseconds timeout) const;

    static std::string TaskFile(const std::string& stateDir, const std::string& id);

private:
    struct Entry
    {
        Json::Value record; // what the task file holds
        std::string state;
    };
    struct Worker
    {
        TaskWorker run;
        TaskVaults vaults;
    };
    struct Pending
    {
        TaskRun task;
        Worker worker;
        std::vector<std::string> vaults;
    };

    void SettleEarlierRun();
    void Work();
    // The first waiting task free to start, or waiting_.end(). Under the lock.
    std::deque<Pending>::iterator NextReady();
    // Under the lock; an ended task leaves memory.
    void SetState(const std::string& id, const std::string& state, const std::string& error = std::string());

    const std::string stateDir_;
    const std::shared_ptr<FaultFixture> faults_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Worker> workers_;
    std::map<std::string, Entry> tasks_;
    std::set<std::string> busyVaults_;
    // Tasks not yet started, by submission order: one vault's tasks start in that order.
    std::deque<Pending> waiting_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

} // namespace StandIn
