#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "services/json_file.h"
#include "services/machine_service.h"
#include "services/task_service.h"
#include "support/gate.h"
#include "support/host_process.h"

namespace
{

using namespace std::chrono_literals;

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
        gate_.Open();
        service_.Stop();
        std::filesystem::remove_all(state_);
    }

    std::string state_ = TestSupport::MakeTempDir();
    std::shared_ptr<StandIn::FaultFixture> faults_ = std::make_shared<StandIn::FaultFixture>();
    StandIn::TaskService service_{state_, faults_};
    TestSupport::Gate gate_;
};

TEST_F(Tasks, SubmitRefusesWhatCannotRun)
{
    service_.AddWorker("work", [](const StandIn::TaskRun&) {}, [](const StandIn::TaskRun&) {
        return std::vector<std::string>{};
    });
    ASSERT_FALSE(service_.Submit(*std::make_unique<TaskManager::v2::Task>(Record("a1"))).Failed());
    TaskManager::v2::Task noId = Record("");
    noId.id = Common::Optional<std::string>();
    TaskManager::v2::Task queue = Record("a3");
    queue.queue = "other";
    const std::pair<const char*, TaskManager::v2::Task> refused[] = {
        {"no id", noId},
        {"empty id", Record("")},
        {"a path as id", Record("../x")},
        {"id in use", Record("a1")},
        {"unknown queue", queue},
        {"unknown type", Record("a4", "other")},
        {"payload not JSON", Record("a5", "work", "{payload")},
    };
    for (auto [label, task] : refused)
    {
        const Common::Error error = service_.Submit(task);
        EXPECT_EQ(error.Code(), StandIn::kTaskRefused) << label;
    }
    faults_->AddRules(R"({"faults":[{"point":"submit","error":"0x7f00999"}]})");
    TaskManager::v2::Task faulty = Record("a6");
    EXPECT_EQ(service_.Submit(faulty).Code(), 0x7f00999u);
    EXPECT_FALSE(std::filesystem::exists(StandIn::TaskService::TaskFile(state_, "a6")));
    EXPECT_EQ(service_.WaitForEnd("a1", 5s), "succeeded");
}

TEST_F(Tasks, StateFileTellsTheOutcomeAndNeverHoldsThePayload)
{
    std::string seenPassword;
    service_.AddWorker(
        "work", [&](const StandIn::TaskRun& task) { seenPassword = task.payload["password"].asString(); },
        [](const StandIn::TaskRun&) { return std::vector<std::string>{"v"}; });
    service_.AddWorker(
        "fail",
        [](const StandIn::TaskRun&) {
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
    for (const char* id : {"b1", "b2"})
        EXPECT_EQ(FileText(StandIn::TaskService::TaskFile(state_, id)).find("s3cret"), std::string::npos);
}

TEST_F(Tasks, OneVaultOneTaskAtATimeAndAStopCancelsWhatWaits)
{
    std::atomic<int> running{0};
    service_.AddWorker(
        "work",
        [&](const StandIn::TaskRun&) {
            ++running;
            gate_.Wait();
            --running;
        },
        [](const StandIn::TaskRun& task) { return std::vector<std::string>{task.payload["vault"].asString()}; });
    for (const auto& [id, vault] : {std::pair{"c1", "v1"}, std::pair{"c2", "v1"}, std::pair{"c3", "v2"}})
    {
        TaskManager::v2::Task task = Record(id, "work", std::string(R"({"payload":{"vault":")") + vault + "\"}}");
        ASSERT_FALSE(service_.Submit(task).Failed());
    }
    // c1 and c3 run, c2 waits for c1's vault.
    for (int i = 0; i < 500 && running < 2; ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(running.load(), 2);
    EXPECT_EQ(service_.WaitForEnd("c2", 50ms), "queued");

    std::thread stopper([&] { service_.Stop(); });
    // The gate opens only once the service refuses new work, i.e. it is stopping.
    for (int i = 0;; ++i)
    {
        TaskManager::v2::Task probe = Record("f" + std::to_string(i), "work", R"({"payload":{"vault":"v1"}})");
        if (service_.Submit(probe).Failed())
            break;
        std::this_thread::sleep_for(1ms);
    }
    gate_.Open();
    stopper.join();
    EXPECT_EQ(service_.WaitForEnd("c1", 1s), "succeeded");
    EXPECT_EQ(service_.WaitForEnd("c2", 1s), "cancelled");
    Json::Value file;
    std::string error;
    ASSERT_TRUE(StandIn::ReadJsonFile(StandIn::TaskService::TaskFile(state_, "c2"), file, error));
    EXPECT_EQ(file["state"].asString(), "cancelled");
}

TEST(MachineId, SystemFileOrOneMadeOnce)
{
    const std::string state = TestSupport::MakeTempDir();
    std::ofstream(state + "/system-id") << "0123456789abcdef0123456789ABCDEF\n";
    Common::Guid id{};
    StandIn::MachineService fromSystem(state, state + "/system-id");
    ASSERT_FALSE(fromSystem.GetLocalMachineId(id).Failed());
    EXPECT_EQ(Common::Guid::ToString(id), "01234567-89AB-CDEF-0123-456789ABCDEF");

    StandIn::MachineService made(state, state + "/none");
    Common::Guid first{};
    Common::Guid second{};
    ASSERT_FALSE(made.GetLocalMachineId(first).Failed());
    EXPECT_NE(first, Common::Guid{});
    ASSERT_FALSE(StandIn::MachineService(state, state + "/none").GetLocalMachineId(second).Failed());
    EXPECT_EQ(first, second);

    auto faults = std::make_shared<StandIn::FaultFixture>();
    faults->AddRules(R"({"faults":[{"point":"machine-id","error":"0x7f00145"}]})");
    EXPECT_EQ(StandIn::MachineService(state, state + "/none", faults).GetLocalMachineId(id).Code(), 0x7f00145u);
    std::filesystem::remove_all(state);
}

} // namespace
