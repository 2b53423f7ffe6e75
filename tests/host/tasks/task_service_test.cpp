/*
 * Submits small tasks to a task service over a temporary state folder and checks which are
 * refused, which run side by side and what their state files say; a last test covers the machine
 * id kept in such a folder. Submit passes a task to the worker added for its type, so workers are
 * added first, and the end is read through WaitForEnd or the JSON file. A worker is two functions,
 * one that runs the task and one that lists the vaults it needs; tasks sharing a vault run one
 * after the other. A gate holds tasks in mid-run, and fault rules make chosen points fail.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "services/store/json_file.h"
#include "services/tasks/machine_service.h"
#include "services/tasks/task_service.h"
#include "support/gate.h"
#include "support/host_process.h"

namespace
{

using namespace std::chrono_literals;

// Makes a task that is accepted if a worker for its type exists. The worker sees the inner payload
// object, so it reads password directly. The default password doubles as the marker that must not
// turn up in state files.
TaskManager::v2::Task Record(const std::string& id, const std::string& type = "work",
                             const std::string& payload = R"({"payload": {"password": "s3cret"}})")
{
    TaskManager::v2::Task task;
    task.id = Common::Optional<std::string>(id);
    task.type = type;
    task.queue = "queue_vault_manager_requests";
    task.payload = Common::Optional<std::string>(payload);
    task.keys = Common::Optional<std::vector<std::string>>({"archive_id:a"});
    task.metadata = Common::Optional<std::map<std::string, Json::Value>>({{"title", Json::Value("Work")}});
    return task;
}

// Reads the raw text instead of parsed JSON, so a search covers the whole file whatever field a
// value might sit in.
std::string FileText(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class Tasks : public testing::Test
{
protected:
    ~Tasks() override
    {
        // The gate opens before the stop, so that a worker still held there after a failed
        // assertion can finish. The folder goes last because the service keeps its records in it.
        gate_.Open();
        service_.Stop();
        std::filesystem::remove_all(state_);
    }

    // The service is built from the folder and the fault fixture, so both must be declared ahead
    // of it.
    std::string state_ = TestSupport::MakeTempDir();
    std::shared_ptr<StandIn::FaultFixture> faults_ = std::make_shared<StandIn::FaultFixture>();
    StandIn::TaskService service_{state_, faults_};
    TestSupport::Gate gate_;
};

TEST_F(Tasks, SubmitRefusesWhatCannotRun)
{
    // An empty vault list means that the task needs no vault and waits for none.
    service_.AddWorker("work", [](const StandIn::TaskRun&) {}, [](const StandIn::TaskRun&) {
        return std::vector<std::string>{};
    });
    // The task object is gone at the end of this statement although a1 may still have to run, so
    // the service cannot rely on the caller's object staying alive.
    ASSERT_FALSE(service_.Submit(*std::make_unique<TaskManager::v2::Task>(Record("a1"))).Failed());
    TaskManager::v2::Task longest = Record(std::string(64, 'f'));
    EXPECT_FALSE(service_.Submit(longest).Failed()) << "an id of 64 characters";
    TaskManager::v2::Task noId = Record("");
    // An id that is not set and an id that is empty are two separate cases in the table.
    noId.id = Common::Optional<std::string>();
    TaskManager::v2::Task queue = Record("a3");
    queue.queue = "other";
    // Each task has a single defect. The id also names the state file, so one that reads as a path
    // is refused, and 65 characters is one more than the longest id accepted above.
    const std::pair<const char*, TaskManager::v2::Task> refused[] = {
        {"no id", noId},
        {"empty id", Record("")},
        {"a path as id", Record("../x")},
        {"an id over 64 characters", Record(std::string(65, 'f'))},
        {"id in use", Record("a1")},
        {"unknown queue", queue},
        {"unknown type", Record("a4", "other")},
        {"payload not JSON", Record("a5", "work", "{payload")},
    };
    // Taken by value because the table is const and Submit wants a task it may change.
    for (auto [label, task] : refused)
    {
        const Common::Error error = service_.Submit(task);
        EXPECT_EQ(error.Code(), StandIn::kTaskRefused) << label;
    }
    faults_->AddRules(R"({"faults":[{"point":"submit","error":"0x7f00999"}]})");
    TaskManager::v2::Task faulty = Record("a6");
    // A fault at this point comes back with the rule's own code, not as kTaskRefused, and leaves
    // no state file.
    EXPECT_EQ(service_.Submit(faulty).Code(), 0x7f00999u);
    EXPECT_FALSE(std::filesystem::exists(StandIn::TaskService::TaskFile(state_, "a6")));
    EXPECT_EQ(service_.WaitForEnd("a1", 5s), "succeeded");
}

TEST_F(Tasks, StateFileTellsTheOutcomeAndNeverHoldsThePayload)
{
    // Written on a worker's thread and read here after b1 is known to have ended.
    std::string seenPassword;
    service_.AddWorker(
        "work", [&](const StandIn::TaskRun& task) { seenPassword = task.payload["password"].asString(); },
        [](const StandIn::TaskRun&) { return std::vector<std::string>{"v"}; });
    service_.AddWorker(
        "fail",
        [](const StandIn::TaskRun&) {
            // An error thrown by a worker ends its task as failed, and its message goes into the
            // state file.
            throw Common::Error::CreateWithMessage(0x7f00777, "disk gone", COMMON_LINE_TAG());
        },
        [](const StandIn::TaskRun&) { return std::vector<std::string>{"v"}; });
    TaskManager::v2::Task work = Record("b1");
    TaskManager::v2::Task fail = Record("b2", "fail");
    ASSERT_FALSE(service_.Submit(work).Failed());
    ASSERT_FALSE(service_.Submit(fail).Failed());
    EXPECT_EQ(service_.WaitForEnd("b1", 5s), "succeeded");
    EXPECT_EQ(service_.WaitForEnd("b2", 5s), "failed");
    EXPECT_EQ(seenPassword, "s3cret");

    Json::Value file;
    std::string error;
    ASSERT_TRUE(StandIn::ReadJsonFile(StandIn::TaskService::TaskFile(state_, "b2"), file, error)) << error;
    EXPECT_EQ(file["state"].asString(), "failed");
    EXPECT_EQ(file["type"].asString(), "fail");
    EXPECT_EQ(file["keys"][0].asString(), "archive_id:a");
    EXPECT_EQ(file["metadata"]["title"].asString(), "Work");
    EXPECT_NE(file["error"].asString().find("disk gone"), std::string::npos) << file["error"].asString();
    // The worker did receive the password, so it went through the service; it must still be
    // missing from both files.
    for (const char* id : {"b1", "b2"})
        EXPECT_EQ(FileText(StandIn::TaskService::TaskFile(state_, id)).find("s3cret"), std::string::npos);
}

TEST_F(Tasks, OneVaultOneTaskAtATimeAndAStopCancelsWhatWaits)
{
    // Atomic because several workers change it while the test polls it.
    std::atomic<int> running{0};
    service_.AddWorker(
        "work",
        [&](const StandIn::TaskRun&) {
            ++running;
            gate_.Wait();
            --running;
        },
        [](const StandIn::TaskRun& task) { return std::vector<std::string>{task.payload["vault"].asString()}; });
    // c1 and c2 share vault v1, c3 has v2 to itself. The second worker function reads the vault
    // out of the payload.
    for (const auto& [id, vault] : {std::pair{"c1", "v1"}, std::pair{"c2", "v1"}, std::pair{"c3", "v2"}})
    {
        TaskManager::v2::Task task = Record(id, "work", std::string(R"({"payload":{"vault":")") + vault + "\"}}");
        ASSERT_FALSE(service_.Submit(task).Failed());
    }
    // c1 and c3 run, c2 waits for c1's vault.
    for (int i = 0; i < 500 && running < 2; ++i)
        std::this_thread::sleep_for(2ms);
    // The loop above gives up after about a second, 500 rounds of 2 ms. A count of 3 would mean
    // that c2 had not waited for v1.
    EXPECT_EQ(running.load(), 2);
    // When its time runs out, WaitForEnd returns the state the task is in at that moment.
    EXPECT_EQ(service_.WaitForEnd("c2", 50ms), "queued");

    // Runs on a thread of its own, as c1 and c3 are still held at the gate and this thread has to
    // open it.
    std::thread stopper([&] { service_.Stop(); });
    // The gate opens only once the service refuses new work, i.e. it is stopping.
    for (int i = 0;; ++i)
    {
        // Each probe needs a new id, since a used one would be refused as well and end the loop
        // too early. Probes ask for v1, which c1 holds, so an accepted one just waits.
        TaskManager::v2::Task probe = Record("f" + std::to_string(i), "work", R"({"payload":{"vault":"v1"}})");
        if (service_.Submit(probe).Failed())
            break;
        std::this_thread::sleep_for(1ms);
    }
    // Opened any sooner, the gate would let c1 give up v1, and c2 could run before the stop
    // instead of being cancelled.
    gate_.Open();
    stopper.join();
    EXPECT_EQ(service_.WaitForEnd("c1", 1s), "succeeded");
    EXPECT_EQ(service_.WaitForEnd("c2", 1s), "cancelled");
    Json::Value file;
    std::string error;
    ASSERT_TRUE(StandIn::ReadJsonFile(StandIn::TaskService::TaskFile(state_, "c2"), file, error));
    EXPECT_EQ(file["state"].asString(), "cancelled");
}

// Threads of this process, from /proc.
std::size_t ThreadCount()
{
    std::size_t count = 0;
    // Linux lists one directory here for each thread of the process.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count += entry.is_directory() ? 1 : 0;
    return count;
}

TEST_F(Tasks, AFixedPoolRunsAnyNumberOfTasksAndRefusesPastTheWaitingBound)
{
    std::atomic<int> ran{0};
    service_.AddWorker(
        "work",
        [&](const StandIn::TaskRun& task) {
            // The waiting tasks carry no hold value, which JsonCpp reads as false, so they pass
            // without touching the gate.
            if (task.payload["hold"].asBool())
                gate_.Wait();
            ++ran;
        },
        [](const StandIn::TaskRun& task) { return std::vector<std::string>{task.payload["vault"].asString()}; });
    // A sanitizer's runtime starts a thread of its own with the first thread; it is counted in before.
    std::thread([] {}).join();
    // Taken before the first task is submitted, so the pool's own threads are not part of it.
    const std::size_t before = ThreadCount();
    // Every worker held in a vault of its own; the tasks of one more vault then wait.
    for (std::size_t i = 0; i < StandIn::TaskService::kWorkerThreads; ++i)
    {
        TaskManager::v2::Task task = Record("aa" + std::to_string(i), "work",
                                            "{\"payload\":{\"hold\":true,\"vault\":\"v" + std::to_string(i) + "\"}}");
        ASSERT_FALSE(service_.Submit(task).Failed());
    }
    for (std::size_t i = 0; i < StandIn::TaskService::kMaxWaiting; ++i)
    {
        TaskManager::v2::Task task = Record("bb" + std::to_string(i), "work", R"({"payload":{"vault":"free"}})");
        ASSERT_FALSE(service_.Submit(task).Failed()) << i;
    }
    // Far more tasks than threads are in the service by now; one thread per task would show up
    // here.
    EXPECT_LE(ThreadCount(), before + StandIn::TaskService::kWorkerThreads);
    TaskManager::v2::Task over = Record("ff00", "work", R"({"payload":{"vault":"free"}})");
    EXPECT_EQ(service_.Submit(over).Code(), StandIn::kTaskRefused);
    EXPECT_FALSE(std::filesystem::exists(StandIn::TaskService::TaskFile(state_, "ff00")));
    // No running task holds the vault named free, so bb0 is waiting for a thread and not for its
    // vault.
    EXPECT_EQ(service_.WaitForEnd("bb0", 20ms), "queued");
    gate_.Open();
    // All these tasks share one vault and so run singly, which is why the last one is given 30
    // seconds.
    const std::string last = "bb" + std::to_string(StandIn::TaskService::kMaxWaiting - 1);
    EXPECT_EQ(service_.WaitForEnd(last, 30s), "succeeded");
    EXPECT_EQ(service_.WaitForEnd("aa0", 5s), "succeeded");
    EXPECT_EQ(ThreadCount(), before + StandIn::TaskService::kWorkerThreads);
    // The two waits above say nothing about the other tasks, so the counter gets up to 5 more
    // seconds, 1000 rounds of 5 ms, to reach the full number.
    for (int i = 0; i < 1000 && ran < int(StandIn::TaskService::kWorkerThreads + StandIn::TaskService::kMaxWaiting); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(ran.load(), int(StandIn::TaskService::kWorkerThreads + StandIn::TaskService::kMaxWaiting));
}

TEST_F(Tasks, ATaskNoThreadCanRunIsRefusedAndLeavesNoRecord)
{
    service_.AddWorker("work", [](const StandIn::TaskRun&) {}, [](const StandIn::TaskRun&) {
        return std::vector<std::string>{"v"};
    });
    // With pass 1 the rule hits the first attempt alone, so the second submit of the same task can
    // go through.
    faults_->AddRules(R"({"faults":[{"point":"task.thread","pass":1,"error":"0x7f00718"}]})");
    TaskManager::v2::Task first = Record("d1");
    // The caller sees the general refusal here, not the rule's own code as with a fault at the
    // submit point.
    EXPECT_EQ(service_.Submit(first).Code(), StandIn::kTaskRefused);
    EXPECT_FALSE(std::filesystem::exists(StandIn::TaskService::TaskFile(state_, "d1")));
    // Nothing is left blocking the vault: the same task goes through once a thread can start.
    EXPECT_FALSE(service_.Submit(first).Failed());
    EXPECT_EQ(service_.WaitForEnd("d1", 5s), "succeeded");
}

// Does without the fixture because the records must be on disk before the service is constructed.
TEST(TaskRestart, RecordsOfAnEarlierRunAllEndAndKeepTheirIds)
{
    const std::string state = TestSupport::MakeTempDir();
    std::filesystem::create_directory(state + "/tasks");
    const std::pair<const char*, const char*> records[] = {
        {"e1", "queued"}, {"e2", "running"}, {"e3", "succeeded"}, {"e4", "failed"}, {"e5", "cancelled"}};
    for (const auto& [id, recorded] : records)
    {
        // The temporary stream closes at the end of the statement, so each record is complete
        // before the service starts.
        std::ofstream(StandIn::TaskService::TaskFile(state, id))
            << "{\"id\":\"" << id << "\",\"type\":\"work\",\"state\":\"" << recorded << "\"}";
    }
    StandIn::TaskService service(state);
    service.AddWorker("work", [](const StandIn::TaskRun&) {}, [](const StandIn::TaskRun&) {
        return std::vector<std::string>{};
    });
    for (const auto& [id, recorded] : records)
    {
        // Tasks that were queued or running cannot go on after a restart, so they end as failed
        // with the fixed text. The other three keep their state and have no error.
        const bool unended = std::string(recorded) == "queued" || std::string(recorded) == "running";
        Json::Value file;
        std::string error;
        ASSERT_TRUE(StandIn::ReadJsonFile(StandIn::TaskService::TaskFile(state, id), file, error)) << error;
        EXPECT_EQ(file["state"].asString(), unended ? "failed" : recorded) << id;
        EXPECT_EQ(file["error"].asString(), unended ? StandIn::TaskService::kStoppedText : "") << id;
        EXPECT_EQ(file["type"].asString(), "work") << id;
        // The service also answers for ids it knows just from an earlier run's records.
        EXPECT_EQ(service.WaitForEnd(id, 10ms), file["state"].asString()) << id;
        // An old id is never taken again over its record.
        TaskManager::v2::Task again = Record(id);
        EXPECT_EQ(service.Submit(again).Code(), StandIn::kTaskRefused) << id;
    }
    service.Stop();
    std::filesystem::remove_all(state);
}

TEST(MachineId, SystemFileOrOneMadeOnce)
{
    const std::string state = TestSupport::MakeTempDir();
    // 32 hex digits in mixed case with a newline at the end; they come out in upper case, grouped
    // 8-4-4-4-12.
    std::ofstream(state + "/system-id") << "0123456789abcdef0123456789ABCDEF\n";
    Common::Guid id{};
    StandIn::MachineService fromSystem(state, state + "/system-id");
    ASSERT_FALSE(fromSystem.GetLocalMachineId(id).Failed());
    EXPECT_EQ(Common::Guid::ToString(id), "01234567-89AB-CDEF-0123-456789ABCDEF");

    // There is no file at this path, so the service has to make an id itself.
    StandIn::MachineService made(state, state + "/none");
    Common::Guid first{};
    Common::Guid second{};
    ASSERT_FALSE(made.GetLocalMachineId(first).Failed());
    EXPECT_NE(first, Common::Guid{});
    // A second service object shares nothing with the first but the state folder, so an equal id
    // must have been kept there.
    ASSERT_FALSE(StandIn::MachineService(state, state + "/none").GetLocalMachineId(second).Failed());
    EXPECT_EQ(first, second);

    auto faults = std::make_shared<StandIn::FaultFixture>();
    faults->AddRules(R"({"faults":[{"point":"machine-id","error":"0x7f00145"}]})");
    // The fault is reported even though this folder already has an id to return.
    EXPECT_EQ(StandIn::MachineService(state, state + "/none", faults).GetLocalMachineId(id).Code(), 0x7f00145u);
    std::filesystem::remove_all(state);
}

} // namespace
