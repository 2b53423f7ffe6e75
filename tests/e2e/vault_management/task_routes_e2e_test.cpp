/*
 * Drives deletions and refreshes through the host's HTTP routes and follows the tasks they start.
 * A request answers at once with a task id, the test waits on or reads that task's record in the
 * state directory, and then compares the lists with what should be left. Injected faults make a
 * deletion fail or pause at a chosen point, and restarts show whether the outcome lasts beyond the
 * running process. FoldersIn and Sorted bring disk and HTTP answers into one form for comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "services/store/json_file.h"

#include "services/store/demo_seed.h"
#include "services/tasks/task_service.h"
#include "vault_fixture.h"

namespace
{

using namespace VaultE2e;
namespace Demo = StandIn::Demo;

std::size_t BackupsOf(Host& host, const std::string& token, const std::string& archive)
{
    // An answer without "items", such as an error, also counts as 0. A result of 0 therefore says
    // that no backups are listed, not that the archive still exists.
    return host.Send("GET", "/archives/" + archive + "/backups", token).json["items"].size();
}

const std::string kVaultPath = std::string("/vaults/") + Demo::kLocalVault;

TEST(TasksOverHttp, ArchiveDeletionThroughATask)
{
    Host host(SeededStateDir());
    const std::string admin = host.Admin();
    const std::string reader = host.Reader();
    EXPECT_EQ(host.Send("DELETE", std::string("/archives?archiveId=") + Demo::kImageArchive, reader).body, "Forbidden");
    const Answer missing = host.Send("DELETE", "/archives", admin);
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.json["message"].asString(), "Required parameter 'archiveId' is not found.");

    const Answer answer = host.Send("DELETE", std::string("/archives?archiveId=") + Demo::kImageArchive, admin);
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_EQ(answer.json["items"].size(), 1u);
    // The 200 only says that the task was accepted, so the lists may be compared only once its
    // record shows an end state.
    const Json::Value task = WaitForTask(host.StateDir(), answer.json["items"][0].asString());
    EXPECT_EQ(task["state"].asString(), "succeeded") << task.toStyledString();
    EXPECT_EQ(task["type"].asString(), "delete_archives");
    EXPECT_EQ(Members(host.Send("GET", "/archives", reader).json, "name"),
              std::vector<std::string>{"Workstation files"});
    EXPECT_EQ(BackupsOf(host, reader, Demo::kImageArchive), 0u);
    // Six seeded backups less the two of the deleted archive.
    EXPECT_EQ(host.Send("GET", "/backups", reader).json["items"].size(), 4u);

    // The hidden archive through its vault's route.
    const Answer vaultTask =
        host.Send("DELETE", kVaultPath + "/archives?archiveId=" + Demo::kRetiredArchive, admin);
    ASSERT_EQ(vaultTask.status, 200) << vaultTask.body;
    EXPECT_EQ(WaitForTask(host.StateDir(), vaultTask.json["items"][0].asString())["state"].asString(), "succeeded");
    // With showDeleted=2 the seeded state lists three archives; the image archive and the retired
    // one are gone, which leaves one.
    EXPECT_EQ(host.Send("GET", "/archives?showDeleted=2", reader).json["items"].size(), 1u);
    // The same count after a restart shows that the deletion reached the disk and not just the
    // host's memory.
    host.Restart();
    EXPECT_EQ(host.Send("GET", "/archives?showDeleted=2", reader).json["items"].size(), 1u);
}

TEST(TasksOverHttp, AFailingDeletePointLeavesTheArchiveWholeOrGone)
{
    // The move into the trash decides the outcome. If the rename fails, the archive keeps both its
    // backups; if the removal after it fails, the archive is gone from the lists although the task
    // is reported as failed.
    for (const auto& [rule, listed] :
         {std::pair{R"({"faults":[{"point":"delete.rename","error":"0x7f00901"}]})", true},
          std::pair{R"({"faults":[{"point":"delete.remove","after":2,"error":"0x7f00902"}]})", false}})
    {
        SCOPED_TRACE(rule);
        const std::string state = SeededStateDir();
        Host host(state, FaultArgs(state, rule));
        const std::string admin = host.Admin();
        const Answer answer = host.Send("DELETE", std::string("/archives?archiveId=") + Demo::kImageArchive, admin);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(WaitForTask(state, answer.json["items"][0].asString())["state"].asString(), "failed");
        EXPECT_EQ(BackupsOf(host, admin, Demo::kImageArchive), listed ? 2u : 0u);
        // The restart must not change the outcome: a moved archive does not come back, and an
        // untouched one stays.
        host.Restart();
        EXPECT_EQ(BackupsOf(host, admin, Demo::kImageArchive), listed ? 2u : 0u);
        EXPECT_EQ(host.Send("GET", "/archives", admin).json["items"].size(), listed ? 2u : 1u);
        const std::filesystem::path trash = state + "/vaults/local/trash";
        // The existence check has to come first, as is_empty throws on a missing path.
        EXPECT_TRUE(!std::filesystem::exists(trash) || std::filesystem::is_empty(trash));
    }
}

// GUID-named folders below a folder, upper case as the lists answer them.
std::vector<std::string> FoldersIn(const std::string& folder)
{
    // Names are taken as they stand on disk, so they match the result of Sorted only if the
    // folders are already in upper case.
    std::vector<std::string> names;
    std::error_code code;
    // With the error code passed, a missing folder gives no entries instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, code))
    {
        std::string name = entry.path().filename().string();
        // A GUID as text has 36 characters: 8-4-4-4-12 digits and four dashes.
        if (name.size() == 36 && name[0] != '.')
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> values)
{
    // Upper case comes before sorting because it changes the order: "b" sorts after "C", but "B"
    // before it. The cast to unsigned char is needed because toupper is undefined for negative
    // values.
    for (std::string& value : values)
        for (char& c : value)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::sort(values.begin(), values.end());
    return values;
}

TEST(TasksOverHttp, AKilledHostEndsEveryTaskAtItsRestartAndItsListsMatchTheDisk)
{
    const std::string state = SeededStateDir();
    // The deletion is held after its commit (the move into the trash), before its tree is removed.
    Host host(state, FaultArgs(state, R"({"faults":[{"point":"delete.remove","pass":1,"gate":"held",)"
                                      R"("gate_timeout_ms":120000}]})"));
    const std::string admin = host.Admin();
    const std::string archives = state + "/vaults/local/archives";
    const Answer running = host.Send("DELETE", kVaultPath + "/archives?archiveId=" + Demo::kImageArchive, admin);
    ASSERT_EQ(running.status, 200) << running.body;
    // Waits up to 5 seconds (500 times 10 ms) for the archive folder to vanish, which marks the
    // commit. A host killed earlier could still have the archive in place. The gate's 120 seconds
    // are far longer, so it does not open by itself meanwhile.
    for (int i = 0; i < 500 && std::filesystem::exists(archives + "/" + Demo::kImageArchive); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first deletion is still held at its gate, so this one stays behind it in the queue.
    const Answer queued = host.Send("POST",
                                    kVaultPath + "/archives/" + Demo::kArchive + "/backups/delete?backupId=" +
                                        Demo::kBobBackup,
                                    admin, std::string(R"({"archive_credentials_id":")") + Demo::kArchiveCredential + "\"}");
    ASSERT_EQ(queued.status, 200) << queued.body;
    const std::string ids[] = {running.json["items"][0].asString(), queued.json["items"][0].asString()};
    Json::Value records[2];
    std::string error;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(StandIn::ReadJsonFile(StandIn::TaskService::TaskFile(state, ids[i]), records[i], error)) << error;
    // Both states are confirmed before the kill; otherwise the test could pass without a running
    // and a queued task having been interrupted.
    ASSERT_EQ(records[0]["state"].asString(), "running");
    ASSERT_EQ(records[1]["state"].asString(), "queued");

    host.Kill();
    host.Restart();
    // The records are read without waiting, so the host must have closed both tasks by the time
    // Restart returns.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(StandIn::ReadJsonFile(StandIn::TaskService::TaskFile(state, ids[i]), records[i], error)) << error;
        EXPECT_EQ(records[i]["state"].asString(), "failed") << ids[i];
        EXPECT_EQ(records[i]["error"].asString(), StandIn::TaskService::kStoppedText) << ids[i];
    }
    // The committed deletion stays done, the queued one never ran; the lists say what the folders hold.
    const std::string reader = host.Reader();
    // Hidden archives have folders too, so the list must include them to equal the disk.
    const std::vector<std::string> listed = Sorted(Members(host.Send("GET", kVaultPath + "/archives?showDeleted=2", reader).json, "id"));
    EXPECT_EQ(listed, FoldersIn(archives));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), Demo::kImageArchive), 0);
    const std::vector<std::string> backups =
        Sorted(Members(host.Send("GET", std::string("/archives/") + Demo::kArchive + "/backups", reader).json,
                       "backup_id"));
    EXPECT_EQ(backups, FoldersIn(archives + "/" + Demo::kArchive + "/backups"));
    EXPECT_EQ(std::count(backups.begin(), backups.end(), Demo::kBobBackup), 1);
    // The removal cut short by the kill must have been completed, leaving nothing of the moved
    // archive.
    const std::filesystem::path trash = state + "/vaults/local/trash";
    EXPECT_TRUE(!std::filesystem::exists(trash) || std::filesystem::is_empty(trash));
}

TEST(TasksOverHttp, BackupDeletionAndRefresh)
{
    const std::string state = SeededStateDir();
    Host host(state);
    const std::string admin = host.Admin();
    const std::string reader = host.Reader();
    // Used three times: refused for the reader, carried out for the admin, and sent again at the
    // end when the backup is already gone.
    const std::string path = kVaultPath + "/archives/" + Demo::kArchive + "/backups/delete?backupId=" + Demo::kBobBackup;

    Common::Guid unknown{};
    Common::Guid::Generate(unknown);
    const Answer notFound = host.Send(
        "POST", kVaultPath + "/archives/" + Common::Guid::ToString(unknown) + "/backups/delete?backupId=" +
                    Demo::kBobBackup,
        admin);
    EXPECT_EQ(notFound.status, 404);
    EXPECT_EQ(notFound.json["serCode"].asString(), "0x00a10007");
    EXPECT_EQ(host.Send("POST", path, reader).status, 403);

    // The demo archive's password is its stored credential.
    const Answer answer = host.Send("POST", path, admin,
                                    std::string(R"({"archive_credentials_id":")") + Demo::kArchiveCredential + "\"}");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const std::string id = answer.json["items"][0].asString();
    EXPECT_EQ(WaitForTask(state, id)["state"].asString(), "succeeded");
    EXPECT_EQ(Members(host.Send("GET", std::string("/archives/") + Demo::kArchive + "/backups", reader).json,
                      "backup_id"),
              std::vector<std::string>{Demo::kAliceBackup});

    // A backup folder removed by hand stays listed until a refresh of its vault.
    std::filesystem::remove_all(state + "/vaults/local/archives/" + Demo::kImageArchive + "/backups/" +
                                "BAC0A11C-0000-4000-8000-000000000011");
    // Still 2, because the list comes from what the host has loaded and not from a fresh look at
    // the folders.
    EXPECT_EQ(BackupsOf(host, reader, Demo::kImageArchive), 2u);
    // The reader's token is enough for a refresh, though the same token got a 403 for the
    // deletion.
    const Answer refresh = host.Send("POST", "/vaults/refresh", reader,
                                     std::string(R"({"vault_ids":[")") + Demo::kLocalVault + R"("],"level":"backup"})");
    ASSERT_EQ(refresh.status, 200) << refresh.body;
    EXPECT_EQ(WaitForTask(state, refresh.json["items"][0].asString())["state"].asString(), "succeeded");
    EXPECT_EQ(BackupsOf(host, reader, Demo::kImageArchive), 1u);

    const Answer unknownVault = host.Send(
        "POST", "/vaults/refresh", reader,
        R"({"vault_ids":["7A0170CA-0000-4000-8000-0000000000FF"],"level":"backup"})");
    // The refresh route answers 500 for an unknown vault, where the archive list of such a vault
    // gives 404; the serCode is the same.
    EXPECT_EQ(unknownVault.status, 500);
    EXPECT_EQ(unknownVault.json["serCode"].asString(), "0x009a0002");

    // Nothing of the request's password reaches the task files.
    const Answer withPassword = host.Send("POST", path, admin, R"({"password":"hunter2-secret"})");
    ASSERT_EQ(withPassword.status, 200);
    // The end state does not matter here. The wait makes sure that the task has written its record
    // before the files are searched.
    WaitForTask(state, withPassword.json["items"][0].asString());
    for (const auto& entry : std::filesystem::directory_iterator(state + "/tasks"))
    {
        std::ifstream file(entry.path());
        // The extra parentheses around the first argument keep this line from being parsed as a
        // function declaration.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Searching for the first part of the password also finds a shortened copy of it.
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << entry.path();
    }
    // Task ids are expected in lower case, unlike the upper-case archive and backup ids.
    EXPECT_EQ(Lower(id), id);
}

} // namespace
