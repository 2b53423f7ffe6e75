/*
 * Runs vault tasks (deletions and refreshes) through a task service and checks what they leave in
 * the catalogue's lists, in the folders on disk and in the trash. The fixture fills one vault,
 * copies its archives into a second one and refreshes both, so a test starts from two equal lists.
 * A test builds a task, hands it to Run, which submits it, waits for its end and reads its error
 * from the task's file, and then compares the sorted id lists of both vaults. Fault rules, held in
 * one object shared by the store builder and the task service, make a chosen step fail or wait.
 */
#include <gtest/gtest.h>

#include <json/writer.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "services/store/json_file.h"
#include "services/tasks/vault_workers.h"
#include "support/store_builder.h"

namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Text(const Common::Guid& id)
{
    return Common::Guid::ToString(id);
}

// Two vaults holding archives and backups of the same ids: a worker acting on the wrong vault, or on both,
// shows in the other vault's lists and folders.
class Workers : public testing::Test
{
protected:
    // The other vault is added to the store first, but its files come last, as a plain copy on
    // disk. The builder writes archives and backups into its own vault, index 0, so everything
    // must be in place there before the copy is made.
    Workers()
    {
        StandIn::VaultRecord other;
        Common::Guid::Generate(other.id);
        other.folder = builder_.StateDir() + "/vaults/other";
        other.settings.name = u"other";
        other.settings.storageUri = u"other";
        EXPECT_FALSE(builder_.Store()->AddVault(other).Failed());
        vaults_[0] = builder_.VaultId();
        vaults_[1] = other.id;
        folders_[0] = builder_.VaultFolder();
        folders_[1] = other.folder;
        // The workers are registered here, before a test can submit a task.
        StandIn::AddVaultWorkers(*tasks_, builder_.Store());
        for (int i = 0; i < 2; ++i)
        {
            StandIn::ArchiveEntry archive;
            archive.info.name = i ? u"second" : u"first";
            // Archive 0 gets an empty password and archive 1 gets "pw". DeleteBackups relies on
            // this when it decides whether to send a password.
            archives_[i] = builder_.AddArchive(archive, i ? "pw" : "");
            for (int j = 0; j < 2; ++j)
            {
                StandIn::BackupEntry backup;
                const std::string content = builder_.AddBackup(archives_[i], backup, &backups_[i][j]);
                // The two files give a backup 4 + 2 = 6 bytes of content.
                // ContentRefreshWritesItsMeasuresToTheStore counts on these sizes and on the
                // folders C: and dir, so a change here changes its figures.
                TestSupport::StoreBuilder::WriteFile(content, "C:/dir/a.txt", "aaaa");
                TestSupport::StoreBuilder::WriteFile(content, "C:/dir/b.txt", "bb");
            }
        }
        // The second vault gets copies under the same ids.
        fs::copy(StandIn::ArchivesFolder(folders_[0]), StandIn::ArchivesFolder(folders_[1]),
                 fs::copy_options::recursive);
        // The files were written and copied behind the catalogue's back. Both vaults are reread
        // here so that the lists match the folders before a test begins.
        for (const Common::Guid& vault : vaults_)
            builder_.Store()->RefreshVault(vault);
    }
    // The destructor's body runs before the members are destroyed, so the service stops while
    // builder_ and its store still exist.
    ~Workers() override { tasks_->Stop(); }

    // The test's short form of a task. It is filled as an aggregate in the order type, payload,
    // metadata, so the order of the fields matters to the brace initialisers below.
    struct Task
    {
        std::string type;
        Json::Value payload;
        Json::Value metadata;
    };

    // Submits one task; its id.
    std::string Submit(const Task& work)
    {
        TaskManager::v2::Task task;
        Common::Guid id{};
        Common::Guid::Generate(id);
        task.id = Common::Optional<std::string>(Text(id));
        task.type = work.type;
        task.queue = "queue_vault_manager_requests";
        // The worker's input sits one level down: the task's payload is the text of an object
        // whose "payload" member holds the real one.
        Json::Value wrapped;
        wrapped["payload"] = work.payload;
        task.payload = Common::Optional<std::string>(Json::FastWriter().write(wrapped));
        // The metadata goes over as a map from each top-level member to its JSON value. A null
        // metadata has no member names, so a task built without one, such as a refresh, gets an
        // empty map.
        std::map<std::string, Json::Value> members;
        for (const std::string& name : work.metadata.getMemberNames())
            members[name] = work.metadata[name];
        task.metadata = Common::Optional<std::map<std::string, Json::Value>>(members);
        EXPECT_FALSE(tasks_->Submit(task).Failed());
        return task.id.value;
    }

    // Runs one task to its end; its state, and its error in `error`.
    std::string Run(const Task& work, std::string* error = nullptr)
    {
        const std::string id = Submit(work);
        const std::string state = tasks_->WaitForEnd(id, 10s);
        if (error)
        {
            Json::Value file;
            std::string reason;
            // The error is taken from the task's file in the state directory, not from the service
            // in memory. A file with no "error" member gives an empty string.
            StandIn::ReadJsonFile(StandIn::TaskService::TaskFile(builder_.StateDir(), id), file, reason);
            *error = file["error"].asString();
        }
        return state;
    }

    // A backup deletion as the add-on submits it: the vault in the payload unless it is the nil one, and the
    // archive's vault in the metadata.
    Task DeleteBackups(int vault, int archive, std::initializer_list<Common::Guid> backups,
                       bool vaultInPayload = true, const char* password = "pw") const
    {
        Task task{"delete_backups", {}, {}};
        task.payload["archive"]["id"] = Text(archives_[archive]);
        // A null password leaves the field out altogether, which is a different case from sending
        // a wrong one. Archive 0 has an empty password, so none is sent for it.
        if (archive == 1 && password)
            task.payload["archive"]["password"] = password;
        if (vaultInPayload)
            task.payload["vault"]["id"] = Text(vaults_[vault]);
        for (const Common::Guid& backup : backups)
            task.payload["backupIds"].append(Text(backup));
        // The metadata names the vault even when the payload does not, and with vaultInPayload
        // false it is the one place the worker can learn it from.
        task.metadata["vault_id"] = Text(vaults_[vault]);
        task.metadata["archive_id"] = Text(archives_[archive]);
        return task;
    }

    // An archive deletion naming each archive with its vault, as the add-on lists them.
    Task DeleteArchives(std::initializer_list<std::pair<int, Common::Guid>> archives) const
    {
        // The payload lists bare archive ids, and the vault of each stands in the metadata's own
        // "archives" list. For {1, id} the payload gets id alone and the metadata gets id with
        // vaults_[1].
        Task task{"delete_archives", {}, {}};
        task.payload["type"] = "deleteArchives";
        for (const auto& [vault, id] : archives)
        {
            Json::Value item;
            item["id"] = Text(id);
            task.payload["archives"].append(item);
            Json::Value listed;
            listed["archive_id"] = Text(id);
            listed["vault_id"] = Text(vaults_[vault]);
            task.metadata["archives"].append(listed);
        }
        return task;
    }

    // The ids come back sorted, since they are generated and the catalogue's order is not relied
    // on. An expected list of more than one archive must be sorted as well.
    std::vector<Common::Guid> Archives(int vault) const
    {
        ArchiveManagement::ArchiveQueryParameters query;
        query.vaultId = vaults_[vault];
        std::vector<Common::Guid> ids;
        for (const auto& archive : builder_.Store()->Catalogue().GetArchives(query, {}))
            ids.push_back(archive.archiveId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // This query takes the vault id as text, where the archive query takes the Guid itself. A
    // vault starts with four backups, two for each of its two archives.
    std::vector<Common::Guid> Backups(int vault) const
    {
        ArchiveManagement::SliceSelectionParameters query;
        query.vaultId = Common::GuidToString(vaults_[vault]);
        std::vector<Common::Guid> ids;
        for (const auto& backup : builder_.Store()->Catalogue().GetSlices(query))
            ids.push_back(backup.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Both vaults hold the same backup ids, so this one sorted list is the expected start for
    // either of them.
    std::vector<Common::Guid> AllBackups() const
    {
        std::vector<Common::Guid> ids;
        for (const auto& row : backups_)
            ids.insert(ids.end(), std::begin(row), std::end(row));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Removing from a sorted list keeps it sorted, so the result can be compared with Backups
    // directly. An id that is not in the list changes nothing.
    std::vector<Common::Guid> AllBut(std::initializer_list<Common::Guid> gone) const
    {
        std::vector<Common::Guid> ids = AllBackups();
        for (const Common::Guid& id : gone)
            ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        return ids;
    }
    // A trash folder that was never made counts as empty, so a test need not know whether a
    // deletion created it.
    bool TrashEmpty(int vault = 0) const
    {
        const fs::path trash = StandIn::TrashFolder(folders_[vault]);
        return !fs::exists(trash) || fs::is_empty(trash);
    }
    // With no backup given, this looks for the archive's folder instead of a backup's.
    bool OnDisk(int vault, int archive, const Common::Guid* backup = nullptr) const
    {
        return fs::exists(backup ? StandIn::BackupFolder(folders_[vault], archives_[archive], *backup)
                                 : StandIn::ArchiveFolder(folders_[vault], archives_[archive]));
    }
    // What the catalogue lists agrees with the folders after a restart.
    void ExpectSameAfterRestart()
    {
        // Both lists of both vaults are taken before the reload, as afterwards there would be
        // nothing left to compare with.
        const std::vector<Common::Guid> before[2] = {Backups(0), Backups(1)};
        const std::vector<Common::Guid> archives[2] = {Archives(0), Archives(1)};
        builder_.Reload();
        for (int v = 0; v < 2; ++v)
        {
            EXPECT_EQ(Backups(v), before[v]) << "vault " << v;
            EXPECT_EQ(Archives(v), archives[v]) << "vault " << v;
        }
    }

    TestSupport::StoreBuilder builder_;
    // The service is built from builder_, so it must be declared after it: members are initialised
    // in the order of their declaration. Passing the builder's Faults() lets a test's rules reach
    // the steps that the workers run.
    std::shared_ptr<StandIn::TaskService> tasks_ =
        std::make_shared<StandIn::TaskService>(builder_.StateDir(), builder_.Faults());
    Common::Guid vaults_[2]{};
    std::string folders_[2];
    Common::Guid archives_[2]{};
    Common::Guid backups_[2][2]{};
};

// An archive id alone does not tell which copy is meant, so each step checks that the vault not
// named keeps its own.
TEST_F(Workers, ArchiveDeletionRemovesOnlyTheCopyOfTheVaultNamed)
{
    EXPECT_EQ(Run(DeleteArchives({{1, archives_[0]}})), "succeeded");
    EXPECT_EQ(Archives(1), std::vector<Common::Guid>{archives_[1]});
    std::vector<Common::Guid> both = {archives_[0], archives_[1]};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(Archives(0), both);
    EXPECT_FALSE(OnDisk(1, 0));
    EXPECT_TRUE(OnDisk(0, 0));
    EXPECT_EQ(Backups(0), AllBackups());

    // Named twice for one vault it goes once; with both vaults listed both copies go.
    EXPECT_EQ(Run(DeleteArchives({{0, archives_[1]}, {0, archives_[1]}})), "succeeded");
    // Two equal entries must not make the task fail on the second one, whose archive is already
    // gone by then.
    EXPECT_EQ(Archives(0), std::vector<Common::Guid>{archives_[0]});
    EXPECT_EQ(Archives(1), std::vector<Common::Guid>{archives_[1]});
    // Each vault now has one archive left, and a different one: vault 0 has archive 0 and vault 1
    // has archive 1. One task clears both vaults.
    EXPECT_EQ(Run(DeleteArchives({{0, archives_[0]}, {1, archives_[1]}})), "succeeded");
    EXPECT_TRUE(Archives(0).empty());
    EXPECT_TRUE(Archives(1).empty());
    EXPECT_TRUE(TrashEmpty(0) && TrashEmpty(1));
    ExpectSameAfterRestart();
}

// One task may mix archives that can be deleted with others that cannot. The good ones must still
// go, and the task must end as failed with the bad ids in its error.
TEST_F(Workers, ArchiveDeletionGoesOnPastOneNotInItsVault)
{
    Common::Guid missing{};
    Common::Guid::Generate(missing);
    // This makes archive 0 exist in vault 0 alone, which sets up the second entry of the next
    // task: a known id, asked for in the wrong vault.
    EXPECT_EQ(Run(DeleteArchives({{1, archives_[0]}})), "succeeded");
    std::string error;
    // The first is in neither vault, the second only in the other one.
    EXPECT_EQ(Run(DeleteArchives({{0, missing}, {1, archives_[0]}, {0, archives_[0]}}), &error), "failed");
    EXPECT_NE(error.find(Text(missing)), std::string::npos) << error;
    EXPECT_NE(error.find(Text(archives_[0])), std::string::npos) << error;
    // The third entry, archive 0 in vault 0, was deleted although the two before it failed.
    EXPECT_EQ(Archives(0), std::vector<Common::Guid>{archives_[1]});
    EXPECT_EQ(Archives(1), std::vector<Common::Guid>{archives_[1]});
    // An archive the metadata does not place in a vault is not looked for anywhere.
    Task unplaced = DeleteArchives({{0, archives_[1]}});
    // The payload still lists the archive, but nothing tells its vault any more. The task must
    // fail and leave both copies, not pick one.
    unplaced.metadata.removeMember("archives");
    EXPECT_EQ(Run(unplaced, &error), "failed");
    EXPECT_EQ(Archives(0), std::vector<Common::Guid>{archives_[1]});
    EXPECT_EQ(Archives(1), std::vector<Common::Guid>{archives_[1]});
    ExpectSameAfterRestart();
}

TEST_F(Workers, BackupDeletionRemovesOnlyTheCopyOfTheVaultNamed)
{
    // In the payload's vault; then, for the nil vault of the route, in the archive's vault of the metadata.
    EXPECT_EQ(Run(DeleteBackups(1, 0, {backups_[0][0]})), "succeeded");
    EXPECT_EQ(Backups(1), AllBut({backups_[0][0]}));
    EXPECT_EQ(Backups(0), AllBackups());
    // With false the payload carries no vault, so vault 0 can come only from the metadata. The ids
    // differ from those of the first deletion, so each vault ends up lacking a different backup.
    EXPECT_EQ(Run(DeleteBackups(0, 0, {backups_[0][1]}, false)), "succeeded");
    EXPECT_EQ(Backups(0), AllBut({backups_[0][1]}));
    EXPECT_EQ(Backups(1), AllBut({backups_[0][0]}));
    EXPECT_FALSE(OnDisk(1, 0, &backups_[0][0]));
    EXPECT_TRUE(OnDisk(0, 0, &backups_[0][0]));

    // A backup named twice is deleted once and the task succeeds.
    EXPECT_EQ(Run(DeleteBackups(1, 1, {backups_[1][1], backups_[1][1]})), "succeeded");
    // Vault 1 has now lost one backup from each archive and keeps two, while vault 0 still lacks
    // just the one deleted through the metadata.
    EXPECT_EQ(Backups(1), AllBut({backups_[0][0], backups_[1][1]}));
    EXPECT_EQ(Backups(0), AllBut({backups_[0][1]}));
    EXPECT_TRUE(TrashEmpty(0) && TrashEmpty(1));
    ExpectSameAfterRestart();
}

TEST_F(Workers, AnArchiveInAnyVaultIsTheCopyTheDeletionActsOn)
{
    // Through the all-zero vault route the record lists the backups of the copy the archive query finds
    // first, which is the copy the worker then deletes in.
    const StandIn::ArchiveCatalogue& catalogue = builder_.Store()->Catalogue();
    ArchiveManagement::ArchiveQueryParameters archiveQuery;
    archiveQuery.archiveIds = {archives_[0]};
    const auto copies = catalogue.GetArchives(archiveQuery, {});
    // The archive query names no vault, so it finds a copy in each of the two vaults.
    ASSERT_EQ(copies.size(), 2u);
    ArchiveManagement::SliceSelectionParameters query;
    query.vaultId = Common::GuidToString(Common::Guid{});
    query.archiveId = Common::GuidToString(archives_[0]);
    const auto listed = catalogue.GetSlices(query);
    // Two backups, not four: with an archive named, the backups of one copy are listed, and the
    // loop checks that it is the first copy of the archive query.
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& backup : listed)
        EXPECT_EQ(backup.vaultId, copies.front().vaultId);

    query.archiveId.clear();
    // Without the archive the zero vault covers everything: 2 vaults × 2 archives × 2 backups = 8.
    EXPECT_EQ(catalogue.GetSlices(query).size(), 8u) << "with no archive named, every vault";
}

TEST_F(Workers, BackupDeletionChecksThePasswordAndTheArchive)
{
    std::string error;
    // The null pointer sends no password and "nope" sends a wrong one. Both must fail before
    // anything is removed.
    for (const char* wrong : {static_cast<const char*>(nullptr), "nope"})
    {
        EXPECT_EQ(Run(DeleteBackups(0, 1, {backups_[1][0]}, true, wrong), &error), "failed");
        EXPECT_EQ(error.find("nope"), std::string::npos) << "no password in the task's error";
        EXPECT_EQ(Backups(0), AllBackups());
    }
    // The other archive's backup is not this archive's: it stays, and the task says so.
    EXPECT_EQ(Run(DeleteBackups(0, 1, {backups_[0][0], backups_[1][0]}), &error), "failed");
    // The deletion is partial: backup 0 of archive 0 is refused and named in the error, while
    // archive 1's own backup in the same request is deleted.
    EXPECT_NE(error.find(Text(backups_[0][0])), std::string::npos) << error;
    EXPECT_EQ(Backups(0), AllBut({backups_[1][0]}));
    EXPECT_FALSE(OnDisk(0, 1, &backups_[1][0]));
    EXPECT_TRUE(TrashEmpty());

    // Removal failing mid-tree: the backup is gone from the lists, and stays gone after a restart and a refresh.
    builder_.Faults()->AddRules(R"({"faults":[{"point":"delete.remove","after":1,"error":"0x7f00902"}]})");
    EXPECT_EQ(Run(DeleteBackups(0, 1, {backups_[1][1]})), "failed");
    EXPECT_EQ(Backups(0), AllBut({backups_[1][0], backups_[1][1]}));
    // The backup had already been moved to the trash when its removal failed, so the remains lie
    // there and not in the vault's archives folder.
    EXPECT_FALSE(TrashEmpty());
    // The rules are cleared before the sweep, so that no fault is left that could stop it from
    // emptying the trash.
    builder_.Faults()->Clear();
    builder_.Reload();
    StandIn::SweepTrash(*builder_.Store());
    EXPECT_TRUE(TrashEmpty());
    // A refresh rereads the folders, so the backup would be listed again here if any step had put
    // it back.
    EXPECT_FALSE(builder_.Store()->RefreshVault(vaults_[0]).Failed());
    EXPECT_EQ(Backups(0), AllBut({backups_[1][0], backups_[1][1]}));
    EXPECT_EQ(Backups(1), AllBackups());
}

// The order of the cases matters. The failed rename leaves archive 0 in place, so the next case
// can delete the same archive; after a failed removal it is gone for good.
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
        // AddRules is called once per case, so the previous case's rule must be cleared first or
        // both would apply.
        builder_.Faults()->Clear();
        builder_.Faults()->AddRules(c.rule);
        EXPECT_EQ(Run(DeleteArchives({{0, archives_[0]}})), "failed");
        const bool listed = Archives(0).size() == 2;
        EXPECT_EQ(listed, c.listed);
        // A vault with both archives lists 2 × 2 = 4 backups, and with one of them gone it lists
        // 2. An archive and its backups must leave the lists together.
        EXPECT_EQ(Backups(0).size(), c.listed ? 4u : 2u);
        if (!c.listed)
        {
            EXPECT_FALSE(TrashEmpty());
            // As after a restart: the trash is swept and nothing comes back.
            builder_.Faults()->Clear();
            builder_.Reload();
            StandIn::SweepTrash(*builder_.Store());
            EXPECT_TRUE(TrashEmpty());
            EXPECT_EQ(Archives(0), std::vector<Common::Guid>{archives_[1]});
        }
    }
    EXPECT_EQ(Backups(1), AllBackups());
}

// A deletion held in one vault does not hold the other vault's tasks, and each acts on its own vault.
TEST_F(Workers, TasksOfTwoVaultsRunSideBySide)
{
    // The rule names pass 1, so the first deletion to reach the rename waits at the gate, while
    // the later ones in the other vault go through.
    builder_.Faults()->AddRules(R"({"faults":[{"point":"delete.rename","pass":1,"gate":"held"}]})");
    const std::string held = Submit(DeleteArchives({{0, archives_[0]}}));
    // The other tasks must not start until the held one has reached the rename, or one of them
    // would be the first pass and be held instead. The wait is at most 1000 × 10 ms = 10 s.
    for (int i = 0; i < 1000 && builder_.Faults()->Passes("delete.rename") == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(builder_.Faults()->Passes("delete.rename"), 1u);
    EXPECT_EQ(Run(DeleteBackups(1, 0, {backups_[0][0]})), "succeeded");
    EXPECT_EQ(Run(DeleteArchives({{1, archives_[1]}})), "succeeded");
    // Run has waited for both tasks of vault 1 to end, so they finished while the gate was still
    // shut.
    builder_.Faults()->OpenGate("held");
    EXPECT_EQ(tasks_->WaitForEnd(held, 10s), "succeeded");
    EXPECT_EQ(Archives(0), std::vector<Common::Guid>{archives_[1]});
    EXPECT_EQ(Backups(0), AllBut({backups_[0][0], backups_[0][1]}));
    EXPECT_EQ(Archives(1), std::vector<Common::Guid>{archives_[0]});
    // Vault 1 lost archive 1 with its two backups, and one backup of archive 0, so one of its four
    // is left.
    EXPECT_EQ(Backups(1), std::vector<Common::Guid>{backups_[0][1]});
}

TEST_F(Workers, StartUpSweepsHalfMadeBackups)
{
    // The half-made folder carries the id of a finished backup and lies beside it. The sweep must
    // tell them apart by the ".incoming-" prefix and leave the finished one.
    const std::string backups = StandIn::ArchiveFolder(folders_[1], archives_[0]) + "/backups";
    TestSupport::StoreBuilder::WriteFile(backups + "/.incoming-" + Text(backups_[0][0]), "content/C:/x.txt", "x");
    StandIn::SweepTrash(*builder_.Store());
    EXPECT_FALSE(fs::exists(backups + "/.incoming-" + Text(backups_[0][0])));
    EXPECT_TRUE(OnDisk(1, 0, &backups_[0][0]));
    builder_.Reload();
    EXPECT_EQ(Backups(1), AllBackups());
}

TEST_F(Workers, RefreshRereadsAVaultAtTheLevelAsked)
{
    // The folder is removed without telling the store, so the catalogue and the disk disagree
    // until a refresh at the right level.
    fs::remove_all(StandIn::BackupFolder(folders_[0], archives_[0], backups_[0][1]));
    EXPECT_EQ(Backups(0).size(), 4u) << "listed until a refresh";
    const auto refresh = [&](const char* level, const char* uri) {
        Task task{"refresh_vault", {}, {}};
        task.payload["level"] = level;
        Json::Value vault;
        vault["id"] = Text(vaults_[0]);
        vault["uri"] = uri;
        task.payload["vaults"].append(vault);
        return task;
    };
    std::string error;
    // The vault's id is right but its uri is not, and the task must fail on that.
    EXPECT_EQ(Run(refresh("backup", "elsewhere"), &error), "failed");
    builder_.Faults()->AddRules(R"({"faults":[{"point":"refresh.scan","pass":1,"error":"0x7f00903"}]})");
    EXPECT_EQ(Run(refresh("backup", "local")), "failed");
    // The fault was set for the first scan, which the refresh before this one used up, so this
    // refresh and the next one run without it.
    EXPECT_EQ(Run(refresh("archive", "local")), "succeeded");
    EXPECT_EQ(Backups(0).size(), 4u) << "an archive-level refresh keeps the backups it knew";
    EXPECT_EQ(Run(refresh("backup", "local")), "succeeded");
    // The backup-level refresh is the one that notices the missing folder: 4 - 1 = 3.
    EXPECT_EQ(Backups(0).size(), 3u);
    EXPECT_EQ(Backups(1), AllBackups());
}

// Sizes and item counts mean what addon-vault writes (file bytes; files, folders and links) and last.
TEST_F(Workers, ContentRefreshWritesItsMeasuresToTheStore)
{
    const std::string content = StandIn::BackupFolder(folders_[0], archives_[0], backups_[0][0]) + "/content";
    // The target is relative to the folder that holds the link, so it points to C:/dir/a.txt. The
    // link adds one item but no bytes to the measures.
    fs::create_symlink("dir/a.txt", content + "/C:/link");
    Task task{"refresh_vault", {}, {}};
    task.payload["level"] = "backup_content";
    // Indexing a null JSON value makes the array and its first element, so no append is needed.
    task.payload["vaults"][0]["id"] = Text(vaults_[0]);
    task.payload["vaults"][0]["uri"] = "local";
    EXPECT_EQ(Run(task), "succeeded");
    // The second round reads the measures after a reload, which shows that they were written to
    // the store's files and not just kept in memory.
    for (bool restarted : {false, true})
    {
        SCOPED_TRACE(restarted ? "after a restart" : "at once");
        if (restarted)
            builder_.Reload();
        ArchiveManagement::SliceSelectionParameters query;
        query.vaultId = Common::GuidToString(vaults_[0]);
        query.sliceIds = {Common::GuidToString(backups_[0][0])};
        const auto slices = builder_.Store()->Catalogue().GetSlices(query);
        ASSERT_EQ(slices.size(), 1u);
        // The 6 bytes are the 4 of a.txt and the 2 of b.txt.
        EXPECT_EQ(slices[0].size, 6u);
        EXPECT_EQ(slices[0].originalDataSize, 6u);
        EXPECT_EQ(slices[0].itemCounters.added, 5u) << "C:, dir, a.txt, b.txt and the link";
        ArchiveManagement::ArchiveQueryParameters archives;
        archives.vaultId = vaults_[0];
        archives.archiveIds = {archives_[0]};
        const auto listed = builder_.Store()->Catalogue().GetArchives(archives, {});
        ASSERT_EQ(listed.size(), 1u);
        // Both backups of archive 0 were measured at 6 bytes, so the archive has 12.
        EXPECT_EQ(listed[0].size, 12u) << "the archive adds up its backups' new sizes";
    }
    ArchiveManagement::SliceSelectionParameters other;
    other.vaultId = Common::GuidToString(vaults_[1]);
    other.sliceIds = {Common::GuidToString(backups_[0][0])};
    const auto untouched = builder_.Store()->Catalogue().GetSlices(other);
    ASSERT_EQ(untouched.size(), 1u);
    // The copy in vault 1 has the same backup id, so measures written by id alone would show up
    // here.
    EXPECT_EQ(untouched[0].itemCounters.added, 0u) << "the other vault is not measured";
}

} // namespace
