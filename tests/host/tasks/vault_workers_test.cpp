#include <gtest/gtest.h>

#include <json/writer.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "services/json_file.h"
#include "services/vault_workers.h"
#include "support/store_builder.h"

namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Text(const Common::Guid& id)
{
    return Common::Guid::ToString(id);
}

class Workers : public testing::Test
{
protected:
    Workers()
    {
        StandIn::AddVaultWorkers(*tasks_, builder_.Store());
        for (int i = 0; i < 2; ++i)
        {
            StandIn::ArchiveEntry archive;
            archive.info.name = i ? u"second" : u"first";
            archives_[i] = builder_.AddArchive(archive, i ? "pw" : "");
            for (int j = 0; j < 2; ++j)
            {
                StandIn::BackupEntry backup;
                const std::string content = builder_.AddBackup(archives_[i], backup, &backups_[i][j]);
                TestSupport::StoreBuilder::WriteFile(content, "C:/dir/a.txt", "aaaa");
                TestSupport::StoreBuilder::WriteFile(content, "C:/dir/b.txt", "bb");
            }
        }
        builder_.Store()->RefreshVault(builder_.VaultId());
    }
    ~Workers() override { tasks_->Stop(); }

    // Submits one task; its id.
    std::string Submit(const std::string& type, const Json::Value& payload, const Json::Value& metadata)
    {
        TaskManager::v2::Task task;
        Common::Guid id{};
        Common::Guid::Generate(id);
        task.id = Common::Optional<std::string>(Text(id));
        task.type = type;
        task.queue = "queue_vault_manager_requests";
        Json::Value wrapped;
        wrapped["payload"] = payload;
        task.payload = Common::Optional<std::string>(Json::FastWriter().write(wrapped));
        std::map<std::string, Json::Value> members;
        for (const std::string& name : metadata.getMemberNames())
            members[name] = metadata[name];
        task.metadata = Common::Optional<std::map<std::string, Json::Value>>(members);
        EXPECT_FALSE(tasks_->Submit(task).Failed());
        return task.id.value;
    }

    // Runs one task to its end; its state, and its error in `error`.
    std::string Run(const std::string& type, const Json::Value& payload, const Json::Value& metadata,
                    std::string* error = nullptr)
    {
        const std::string id = Submit(type, payload, metadata);
        const std::string state = tasks_->WaitForEnd(id, 10s);
        if (error)
        {
            Json::Value file;
            std::string reason;
            StandIn::ReadJsonFile(StandIn::TaskService::TaskFile(builder_.StateDir(), id), file, reason);
            *error = file["error"].asString();
        }
        return state;
    }

    Json::Value DeleteBackupsPayload(int archive, const Common::Guid& backup) const
    {
        Json::Value p;
        p["archive"]["id"] = Text(archives_[archive]);
        if (archive == 1)
            p["archive"]["password"] = "pw";
        p["vault"]["id"] = Text(builder_.VaultId());
        p["backupIds"].append(Text(backup));
        return p;
    }

    // The first task is held at its move into the trash, having read the index, while the second runs to its
    // end; neither names a vault in its metadata, so the two run side by side.
    void SideBySide(const std::string& heldType, const Json::Value& held, const std::string& otherType,
                    const Json::Value& other)
    {
        builder_.Faults()->AddRules(R"({"faults":[{"point":"delete.rename","pass":1,"gate":"held"}]})");
        const std::string first = Submit(heldType, held, {});
        for (int i = 0; i < 1000 && builder_.Faults()->Passes("delete.rename") == 0; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(builder_.Faults()->Passes("delete.rename"), 1u);
        EXPECT_EQ(Run(otherType, other, {}), "succeeded");
        builder_.Faults()->OpenGate("held");
        EXPECT_EQ(tasks_->WaitForEnd(first, 10s), "succeeded");
    }

    Json::Value DeleteArchivesPayload(std::initializer_list<Common::Guid> ids) const
    {
        Json::Value payload;
        payload["type"] = "deleteArchives";
        for (const Common::Guid& id : ids)
        {
            Json::Value item;
            item["id"] = Text(id);
            payload["archives"].append(item);
        }
        return payload;
    }

    std::vector<Common::Guid> Archives() const
    {
        std::vector<Common::Guid> ids;
        for (const auto& archive : builder_.Store()->Catalogue().GetArchives({}, {}))
            ids.push_back(archive.archiveId);
        return ids;
    }
    std::size_t Backups() const { return builder_.Store()->Catalogue().GetSlices({}).size(); }
    bool TrashEmpty() const
    {
        const fs::path trash = StandIn::TrashFolder(builder_.VaultFolder());
        return !fs::exists(trash) || fs::is_empty(trash);
    }

    TestSupport::StoreBuilder builder_;
    std::shared_ptr<StandIn::TaskService> tasks_ =
        std::make_shared<StandIn::TaskService>(builder_.StateDir(), builder_.Faults());
    Common::Guid archives_[2]{};
    Common::Guid backups_[2][2]{};
};

TEST_F(Workers, DeleteArchivesGoesOnPastAMissingOne)
{
    Common::Guid missing{};
    Common::Guid::Generate(missing);
    std::string error;
    EXPECT_EQ(Run("delete_archives", DeleteArchivesPayload({missing, archives_[0]}), {}, &error), "failed");
    EXPECT_NE(error.find(Text(missing)), std::string::npos) << error;
    EXPECT_EQ(Archives(), std::vector<Common::Guid>{archives_[1]});
    EXPECT_EQ(Backups(), 2u);
    EXPECT_FALSE(fs::exists(StandIn::ArchiveFolder(builder_.VaultFolder(), archives_[0])));
    EXPECT_TRUE(TrashEmpty());
    builder_.Reload();
    EXPECT_EQ(Archives(), std::vector<Common::Guid>{archives_[1]});
}

TEST_F(Workers, EachDeletePointFailingLeavesTheArchiveWholeOrInNoList)
{
    const struct
    {
        const char* rule;
        bool listed;
    } cases[] = {
        {R"({"faults":[{"point":"delete.rename","error":"0x7f00901"}]})", true},
        {R"({"faults":[{"point":"delete.remove","after":3,"error":"0x7f00902"}]})", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rule);
        builder_.Faults()->Clear();
        builder_.Faults()->AddRules(c.rule);
        EXPECT_EQ(Run("delete_archives", DeleteArchivesPayload({archives_[0]}), {}), "failed");
        const bool listed = Archives().size() == 2;
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(Backups(), c.listed ? 4u : 2u);
        if (!c.listed)
        {
            EXPECT_FALSE(TrashEmpty());
            // As after a restart: the trash is swept and nothing comes back.
            builder_.Faults()->Clear();
            builder_.Reload();
            StandIn::SweepTrash(*builder_.Store());
            EXPECT_TRUE(TrashEmpty());
            EXPECT_EQ(Archives(), std::vector<Common::Guid>{archives_[1]});
        }
    }
}

TEST_F(Workers, DeleteBackupsChecksThePasswordAndTheArchive)
{
    const auto payload = [&](const char* password, std::initializer_list<Common::Guid> ids) {
        Json::Value p;
        p["archive"]["id"] = Text(archives_[1]);
        if (password)
            p["archive"]["password"] = password;
        p["vault"]["id"] = Text(builder_.VaultId());
        for (const Common::Guid& id : ids)
            p["backupIds"].append(Text(id));
        return p;
    };
    std::string error;
    for (const char* wrong : {static_cast<const char*>(nullptr), "nope"})
    {
        EXPECT_EQ(Run("delete_backups", payload(wrong, {backups_[1][0]}), {}, &error), "failed");
        EXPECT_EQ(error.find("nope"), std::string::npos) << "no password in the task's error";
        EXPECT_EQ(Backups(), 4u);
    }
    // The other archive's backup is not this archive's: it stays, and the task says so.
    EXPECT_EQ(Run("delete_backups", payload("pw", {backups_[0][0], backups_[1][0]}), {}, &error), "failed");
    EXPECT_NE(error.find(Text(backups_[0][0])), std::string::npos) << error;
    EXPECT_EQ(Backups(), 3u);
    ArchiveManagement::SliceSelectionParameters query;
    query.sliceIds = {Common::GuidToString(backups_[1][0])};
    EXPECT_TRUE(builder_.Store()->Catalogue().GetSlices(query).empty());
    EXPECT_FALSE(fs::exists(StandIn::BackupFolder(builder_.VaultFolder(), archives_[1], backups_[1][0])));
    EXPECT_TRUE(TrashEmpty());

    // Removal failing mid-tree: the backup is gone from the lists, and stays gone after a restart and a refresh.
    builder_.Faults()->AddRules(R"({"faults":[{"point":"delete.remove","after":1,"error":"0x7f00902"}]})");
    EXPECT_EQ(Run("delete_backups", payload("pw", {backups_[1][1]}), {}), "failed");
    EXPECT_EQ(Backups(), 2u);
    EXPECT_FALSE(TrashEmpty());
    builder_.Faults()->Clear();
    builder_.Reload();
    StandIn::SweepTrash(*builder_.Store());
    EXPECT_TRUE(TrashEmpty());
    EXPECT_EQ(builder_.Store()->RefreshVault(builder_.VaultId()).Failed(), false);
    EXPECT_EQ(Backups(), 2u);
}

// Each deletion changes the index as it is when it writes, not the copy it read before the other ran.
TEST_F(Workers, SideBySideDeletionsKeepEachOthersRemoval)
{
    SideBySide("delete_backups", DeleteBackupsPayload(1, backups_[1][0]), "delete_archives",
               DeleteArchivesPayload({archives_[0]}));
    EXPECT_EQ(Archives(), std::vector<Common::Guid>{archives_[1]});
    EXPECT_EQ(Backups(), 1u);
}

TEST_F(Workers, SideBySideArchiveDeletionKeepsABackupRemoval)
{
    SideBySide("delete_archives", DeleteArchivesPayload({archives_[1]}), "delete_backups",
               DeleteBackupsPayload(0, backups_[0][0]));
    EXPECT_EQ(Archives(), std::vector<Common::Guid>{archives_[0]});
    EXPECT_EQ(Backups(), 1u);
}

TEST_F(Workers, RefreshRereadsAVaultAtTheLevelAsked)
{
    fs::remove_all(StandIn::BackupFolder(builder_.VaultFolder(), archives_[0], backups_[0][1]));
    EXPECT_EQ(Backups(), 4u) << "listed until a refresh";
    const auto payload = [&](const char* level, const char* uri) {
        Json::Value p;
        p["level"] = level;
        Json::Value vault;
        vault["id"] = Text(builder_.VaultId());
        vault["uri"] = uri;
        p["vaults"].append(vault);
        return p;
    };
    std::string error;
    EXPECT_EQ(Run("refresh_vault", payload("backup", "elsewhere"), {}, &error), "failed");
    builder_.Faults()->AddRules(R"({"faults":[{"point":"refresh.scan","pass":1,"error":"0x7f00903"}]})");
    EXPECT_EQ(Run("refresh_vault", payload("backup", "local"), {}), "failed");
    EXPECT_EQ(Run("refresh_vault", payload("archive", "local"), {}), "succeeded");
    EXPECT_EQ(Backups(), 4u) << "an archive-level refresh keeps the backups it knew";
    EXPECT_EQ(Run("refresh_vault", payload("backup", "local"), {}), "succeeded");
    EXPECT_EQ(Backups(), 3u);

    EXPECT_EQ(Run("refresh_vault", payload("backup_content", "local"), {}), "succeeded");
    ArchiveManagement::SliceSelectionParameters query;
    query.sliceIds = {Common::GuidToString(backups_[0][0])};
    const auto slices = builder_.Store()->Catalogue().GetSlices(query);
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].size, 6u);
    EXPECT_EQ(slices[0].itemCounters.added, 2u);
}

} // namespace
