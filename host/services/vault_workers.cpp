/*
 * Carries out three kinds of tasks on backup vaults: deleting archives, deleting single backups
 * and reading vaults again from disk. Each worker takes its ids from the task's JSON payload and
 * metadata, finds them through the store's registry and catalogue, and works on disk before it
 * changes the catalogue. A deletion renames the folder into the vault's trash, drops it from the
 * catalogue and then removes the tree, so a removal that fails leaves remains only in the trash,
 * where SweepTrash clears them. Problems with single items are gathered and thrown as one error
 * after the other items have been tried.
 */
#include "services/vault_workers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "core/common/dynamic_caster.h"
#include "credentials_store/credentials_store.h"
#include "core/strings/strings.h"
#include "runtime/service_root.h"
#include "services/json_file.h"

namespace StandIn
{

bool ReadPayloadId(const Json::Value& value, Common::Guid& id)
{
    if (!value.isString())
        return false;
    std::string text = value.asString();
    // A braced text has 38 characters; dropping the first and last leaves the 36 that are checked
    // below. An unbraced text passes through unchanged.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    // The whole text is the id: the parse alone would take a GUID followed by anything.
    return text.size() == 36 && Common::IsGuidString(text.c_str()) && Common::Guid::Parse(id, text.c_str());
}

namespace
{

namespace fs = std::filesystem;

Common::Error Failure(const std::string& text)
{
    return Common::Error::CreateWithMessage(kTaskWorkFailed, text.c_str(),
                                            Common::MakeLineTag("stand_in/vault_workers", "Run", 0));
}

bool ReadId(const Json::Value& value, Common::Guid& id)
{
    return ReadPayloadId(value, id);
}

// remove_if moves the kept items forward in their order and erase cuts the leftover tail, so [a,
// b, c] without b becomes [a, c].
template <typename T, typename Predicate>
void EraseIf(std::vector<T>& items, Predicate predicate)
{
    items.erase(std::remove_if(items.begin(), items.end(), predicate), items.end());
}

// lstat does not follow links, so a link to a folder counts as no folder, and neither does a path
// that cannot be read.
bool FolderExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives one spelling per id, however the payload wrote it, so the result can be compared as a key
// and used in trash names and messages.
std::string Key(const Common::Guid& id)
{
    return Common::Guid::ToString(id);
}

// Removes a tree depth first; every removal passes the fault point "delete.remove".
Common::Error RemoveTree(const std::string& path, FaultFixture& faults, int64_t& count)
{
    struct stat st;
    // A path that is already gone counts as removed. Because lstat looks at a link itself, a link
    // to a folder skips the listing and is unlinked below, leaving its target alone.
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Common::Error() : Failure("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
    {
        std::error_code code;
        // The children are collected before the first removal, so the folder does not change while
        // it is being listed.
        std::vector<std::string> children;
        for (const auto& entry : fs::directory_iterator(path, code))
            children.push_back(entry.path().string());
        if (code)
            return Failure("cannot list " + path + ": " + code.message());
        for (const std::string& child : children)
        {
            Common::Error error = RemoveTree(child, faults, count);
            // The first failure ends the whole walk; what was not reached yet stays on disk
            // together with its parent folders.
            if (error.Failed())
                return error;
        }
    }
    // The number counts removals across the whole tree, children before their folder: for a folder
    // with two files the files get 0 and 1 and the folder gets 2.
    Common::Error fault = faults.Pass("delete.remove", path, count++);
    if (fault.Failed())
        return fault;
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        return Failure("cannot remove " + path + ": " + std::strerror(errno));
    return Common::Error();
}

// Moves a folder into its vault's trash in one rename; the caller then updates the index and removes it.
Common::Error MoveToTrash(const std::string& vaultFolder, const std::string& folder, const std::string& name,
                          FaultFixture& faults, std::string& moved)
{
    // The fault point comes before any change on disk, so a fault here leaves the folder where it
    // was and the catalogue still right.
    Common::Error fault = faults.Pass("delete.rename", name);
    if (fault.Failed())
        return fault;
    const std::string trash = TrashFolder(vaultFolder);
    // The trash folder is created on first use and stays afterwards, so finding it already there
    // is the normal case.
    if (mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST)
        return Failure("cannot create " + trash + ": " + std::strerror(errno));
    moved = trash + "/" + name;
    if (rename(folder.c_str(), moved.c_str()) != 0)
        return Failure("cannot move " + folder + " to the trash: " + std::strerror(errno));
    return Common::Error();
}

std::string Joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& problem : problems)
        text += (text.empty() ? "" : "; ") + problem;
    return text;
}

// The shared pointer keeps the index alive as long as this result exists. The position in archive
// is valid for this index only, not for one fetched later.
struct Located
{
    VaultRecord vault;
    std::shared_ptr<const VaultIndex> index;
    std::size_t archive = 0;
};

// The archive of that id in that vault.
bool FindArchive(VaultStore& store, const Common::Guid& vaultId, const Common::Guid& archiveId, Located& out)
{
    auto vault = store.Registry().Find(vaultId);
    // The vault must be known to both the registry and the catalogue; missing from either, the
    // archive counts as not found.
    const auto index = vault ? store.Catalogue().Find(vaultId) : nullptr;
    if (!index)
        return false;
    for (std::size_t i = 0; i < index->archives.size(); ++i)
    {
        if (index->archives[i].info.archiveId == archiveId)
        {
            // out is written only on a hit, so after a false result it still holds what it held
            // before.
            out = Located{std::move(*vault), index, i};
            return true;
        }
    }
    return false;
}

// The vault of a backup deletion: the one its payload names, else the archive's vault its metadata names.
bool BackupsVault(const TaskRun& task, Common::Guid& vaultId)
{
    // Once the payload's vault has an id, that id alone decides: an unreadable or all-zero one
    // makes the result false instead of falling back to the metadata.
    const Json::Value& vault = task.payload["vault"];
    if (vault.isObject() && vault.isMember("id"))
        return ReadId(vault["id"], vaultId) && vaultId != Common::Guid{};
    return ReadId(task.metadata["vault_id"], vaultId) && vaultId != Common::Guid{};
}

// Returns an empty text for every way of finding nothing: no components, no factory, no store, a
// failed lookup or a record without a secret. The caller cannot tell these apart.
std::string StoredSecret(Runtime::ServiceRoot* components, const std::string& id)
{
    auto* factory = components ? Common::CastTo<CredentialsStore::Factory>(
                                     components->GetComponent(CredentialsStore::kCredentialsStoreComponentId))
                               : nullptr;
    if (!factory)
        return std::string();
    auto credentials = factory->CreateStore(u"ulo");
    if (!credentials)
        return std::string();
    Common::Error error;
    CredentialsStore::Credential record;
    credentials->GetCredential(error, id, 0, record, 0);
    return !error.Failed() && record.secret.HasValue() ? record.secret.value : std::string();
}

// Archives are handled one by one, and a failure is noted before going on to the next. The error
// thrown at the end therefore does not mean that nothing was deleted.
void DeleteArchives(VaultStore& store, const TaskRun& task)
{
    FaultFixture& faults = *store.Faults();
    std::vector<std::string> problems;
    std::set<std::pair<Common::Guid, Common::Guid>> done;
    const Json::Value& archives = task.payload["archives"];
    const Json::Value& listed = task.metadata["archives"];
    // The array test sits in the loop condition, so a payload without an archives array does no
    // work and raises no error.
    for (Json::ArrayIndex i = 0; archives.isArray() && i < archives.size(); ++i)
    {
        const Json::Value& item = archives[i];
        // The metadata lists the same archives in the same order, each with its vault.
        const Json::Value& where = listed.isArray() && i < listed.size() ? listed[i] : Json::Value::nullSingleton();
        Common::Guid id{};
        Common::Guid listedId{};
        Common::Guid vaultId{};
        // The id in the metadata must equal the payload's id at the same position. Without this
        // check, lists that are out of step would pair an archive with another archive's vault.
        if (!ReadId(item["id"], id) || !ReadId(where["archive_id"], listedId) || listedId != id ||
            !ReadId(where["vault_id"], vaultId))
        {
            problems.push_back("archive " + item["id"].asString() + " names no vault");
            continue;
        }
        // The pair is the key, so the same archive id in two vaults is handled in both, while a
        // repeated pair is skipped without a problem being noted.
        if (!done.insert({vaultId, id}).second)
            continue;
        Located found;
        if (!FindArchive(store, vaultId, id, found))
        {
            problems.push_back("archive " + Key(id) + " is not found in vault " + Key(vaultId));
            continue;
        }
        const ArchiveEntry& archive = found.index->archives[found.archive];
        std::string moved;
        // The task id in the trash name keeps remains left there by a different task from being in
        // the way; rename fails when the target is a folder that is not empty.
        Common::Error error = MoveToTrash(found.vault.folder, archive.folder, Key(id) + "." + task.id, faults, moved);
        if (error.Failed())
        {
            problems.push_back(Strings::ConvertToUtf8(error.Message()));
            continue;
        }
        // This runs after the rename and before the tree is removed. If it ran last, a removal
        // that failed halfway would leave the catalogue listing an archive whose folder has moved.
        store.Catalogue().Update(found.vault.id, [&](VaultIndex& index) {
            EraseIf(index.archives, [&](const ArchiveEntry& entry) { return entry.info.archiveId == id; });
        });
        int64_t count = 0;
        error = RemoveTree(moved, faults, count);
        if (error.Failed())
            problems.push_back("archive " + Key(id) + " left in the trash: " + Strings::ConvertToUtf8(error.Message()));
    }
    if (!problems.empty())
        throw Failure(Joined(problems));
}

// The checks before the loop throw while nothing has been moved yet. From the loop on, problems
// are gathered per backup and earlier deletions stay done.
void DeleteBackups(VaultStore& store, Runtime::ServiceRoot* components, const TaskRun& task)
{
    FaultFixture& faults = *store.Faults();
    const Json::Value& archiveItem = task.payload["archive"];
    Common::Guid archiveId{};
    Common::Guid vaultId{};
    if (!ReadId(archiveItem["id"], archiveId))
        throw Failure("the task names no archive");
    if (!BackupsVault(task, vaultId))
        throw Failure("the task names no usable vault");
    Located found;
    if (!FindArchive(store, vaultId, archiveId, found))
        throw Failure("archive " + Key(archiveId) + " is not found in vault " + Key(vaultId));
    const ArchiveEntry& archive = found.index->archives[found.archive];
    if (!archive.password.Empty())
    {
        // A password in the payload wins over a credentials id. With neither, the secret stays
        // empty and Verify decides on that.
        std::string secret;
        if (archiveItem["password"].isString())
            secret = archiveItem["password"].asString();
        else if (archiveItem["credentials_id"].isString())
            secret = StoredSecret(components, archiveItem["credentials_id"].asString());
        if (!Verify(archive.password, secret))
            throw Failure("the archive's password is missing or wrong; nothing was deleted");
    }

    std::vector<std::string> problems;
    std::set<Common::Guid> done;
    for (const Json::Value& item : task.payload["backupIds"])
    {
        Common::Guid backupId{};
        ReadId(item, backupId);
        // A backup named twice is deleted once.
        if (!done.insert(backupId).second)
            continue;
        // The archive is looked up afresh for each backup, because the previous round's update
        // changed the index and positions taken before it may no longer fit.
        Located current;
        if (!FindArchive(store, found.vault.id, archiveId, current))
        {
            problems.push_back("archive " + Key(archiveId) + " is no longer in the catalogue");
            // With the archive gone from the catalogue, none of the remaining backups could be
            // found either, so the loop ends here.
            break;
        }
        const ArchiveEntry& entry = current.index->archives[current.archive];
        // One past the last backup stands for not found: with three backups, 0 to 2 are hits and 3
        // means the id is not among them.
        std::size_t position = entry.backups.size();
        for (std::size_t i = 0; i < entry.backups.size(); ++i)
        {
            if (entry.backups[i].info.id == backupId)
                position = i;
        }
        if (position == entry.backups.size())
        {
            problems.push_back("backup " + item.asString() + " is not a backup of archive " + Key(archiveId));
            continue;
        }
        std::string moved;
        Common::Error error = MoveToTrash(found.vault.folder, entry.backups[position].folder,
                                          Key(backupId) + "." + task.id, faults, moved);
        if (error.Failed())
        {
            problems.push_back(Strings::ConvertToUtf8(error.Message()));
            continue;
        }
        // The update searches by id again instead of using the position found above, which belongs
        // to the index fetched earlier. Only the backup is dropped; the archive stays listed even
        // when its last backup goes.
        store.Catalogue().Update(found.vault.id, [&](VaultIndex& index) {
            for (ArchiveEntry& known : index.archives)
            {
                if (known.info.archiveId == archiveId)
                    EraseIf(known.backups, [&](const BackupEntry& b) { return b.info.id == backupId; });
            }
        });
        int64_t count = 0;
        error = RemoveTree(moved, faults, count);
        if (error.Failed())
            problems.push_back("backup " + Key(backupId) + " left in the trash: " + Strings::ConvertToUtf8(error.Message()));
    }
    if (!problems.empty())
        throw Failure(Joined(problems));
}

// Measures a backup's content tree as addon-vault does when it makes one: the bytes of its files, and its
// items (files, folders and links; other kinds are not backed up). Writes them to backup.json.
Common::Error MeasureContent(const BackupEntry& backup)
{
    uint64_t size = 0;
    uint32_t items = 0;
    std::error_code code;
    // The iterator does not go through links to folders, and folders that may not be read are
    // passed over. The content folder itself is not counted: a folder holding a 10 byte file,
    // beside one link, gives size 10 and 3 items.
    for (auto it = fs::recursive_directory_iterator(backup.folder + "/content",
                                                    fs::directory_options::skip_permission_denied, code);
         !code && it != fs::recursive_directory_iterator(); it.increment(code))
    {
        const fs::file_status status = it->symlink_status(code);
        if (fs::is_regular_file(status))
            size += it->file_size(code);
        if (fs::is_regular_file(status) || fs::is_directory(status) || fs::is_symlink(status))
            ++items;
    }
    if (code)
        return Failure("cannot measure " + backup.folder + ": " + code.message());
    const std::string file = backup.folder + "/backup.json";
    Json::Value value;
    std::string reason;
    // An empty reason here means the file was read but its top value is not an object, so that
    // message is made on the spot.
    if (!ReadJsonFile(file, value, reason) || !value.isObject())
        return Failure(reason.empty() ? file + " holds no object" : reason);
    // Only these members are replaced in the object just read, so everything else in backup.json
    // is written back with it. All four sizes get the same number.
    value["size"] = Json::UInt64(size);
    value["deduplicated_size"] = Json::UInt64(size);
    value["backed_up_data_size"] = Json::UInt64(size);
    value["original_data_size"] = Json::UInt64(size);
    if (!value["item_counters"].isObject())
        value["item_counters"] = Json::Value(Json::objectValue);
    value["item_counters"]["added"] = items;
    // A failed write is turned into a returned error, so that RefreshVaults can note it for this
    // backup and go on measuring the others.
    try
    {
        WriteFileAtomically(file, JsonFileText(value), 0600);
    }
    catch (const std::exception& failure)
    {
        return Failure(failure.what());
    }
    return Common::Error();
}

// Each vault is scanned into a new index outside the catalogue, and the result is merged inside
// Update. Level "archive" keeps the known backups, "backup_content" also measures the content, and
// another level takes the scan as it is.
void RefreshVaults(VaultStore& store, const TaskRun& task)
{
    const std::string level = task.payload["level"].asString();
    std::vector<std::string> problems;
    for (const Json::Value& item : task.payload["vaults"])
    {
        Common::Guid id{};
        const auto vault = ReadId(item["id"], id) ? store.Registry().Find(id) : std::nullopt;
        if (!vault)
        {
            problems.push_back("vault " + item["id"].asString() + " is not registered");
            continue;
        }
        // The task carries the storage uri it was made for; if the vault's settings have changed
        // since, the vault is reported and not read.
        if (item["uri"].asString() != Strings::ConvertToUtf8(vault->settings.storageUri))
        {
            problems.push_back("vault " + Key(id) + " no longer has the storage uri " + item["uri"].asString());
            continue;
        }
        Common::Error fault = store.Faults()->Pass("refresh.scan", Key(id));
        if (fault.Failed())
        {
            problems.push_back("vault " + Key(id) + " was not read: " + Strings::ConvertToUtf8(fault.Message()));
            continue;
        }
        std::vector<std::string> skipped;
        std::shared_ptr<VaultIndex> index;
        try
        {
            index = std::make_shared<VaultIndex>(ScanVault(id, vault->folder, skipped));
        }
        catch (const std::exception& failure)
        {
            problems.push_back("vault " + Key(id) + " was not read: " + failure.what());
            continue;
        }
        if (level == "backup_content")
        {
            // The measures are written to each backup.json, then the vault is read again with them.
            for (const ArchiveEntry& archive : index->archives)
            {
                for (const BackupEntry& backup : archive.backups)
                {
                    Common::Error error = MeasureContent(backup);
                    // A backup whose folder has vanished was deleted while the vault was being
                    // measured, so its failure is not reported.
                    if (error.Failed() && FolderExists(backup.folder))
                        problems.push_back("backup " + Key(backup.info.id) + " was not measured: " +
                                           Strings::ConvertToUtf8(error.Message()));
                }
            }
            try
            {
                skipped.clear();
                index = std::make_shared<VaultIndex>(ScanVault(id, vault->folder, skipped));
            }
            catch (const std::exception& failure)
            {
                problems.push_back("vault " + Key(id) + " was not read: " + failure.what());
                continue;
            }
        }
        // The catalogue may have changed during the scan, so the scanned index is adjusted against
        // the current one here instead of simply replacing it.
        store.Catalogue().Update(id, [&](VaultIndex& current) {
            // Only the archives are read again: the backups stay as the index knows them.
            for (ArchiveEntry& archive : index->archives)
            {
                // An archive that the scan found but the current index lacks has no match here and
                // keeps the backups the scan read for it.
                for (const ArchiveEntry& known : current.archives)
                {
                    if (level == "archive" && known.info.archiveId == archive.info.archiveId)
                        archive.backups = known.backups;
                }
            }
            // What a deletion moved away while the vault was read is not brought back.
            EraseIf(index->archives, [&](ArchiveEntry& archive) {
                // At level "archive" the backup lists of known archives were just copied from the
                // current index, so they are not checked against the disk.
                if (level != "archive")
                    EraseIf(archive.backups, [](const BackupEntry& backup) { return !FolderExists(backup.folder); });
                return !FolderExists(archive.folder);
            });
            current.archives = std::move(index->archives);
        });
    }
    if (!problems.empty())
        throw Failure(Joined(problems));
}

// An unreadable id becomes an empty key rather than being dropped, so a list built from these has
// one entry for each item.
std::string VaultKey(const Json::Value& value)
{
    Common::Guid id{};
    return ReadId(value, id) ? Key(id) : std::string();
}

} // namespace

// The trash lies inside the vault's own folder because MoveToTrash relies on rename, which cannot
// move a folder to another file system.
std::string TrashFolder(const std::string& vaultFolder)
{
    return vaultFolder + "/trash";
}

// Nothing here checks for running tasks: a sweep during a deletion or a backup would take the
// folder being worked on. It belongs where neither is under way.
void SweepTrash(VaultStore& store)
{
    for (const VaultRecord& vault : store.Registry().Vaults())
    {
        std::error_code code;
        const fs::path trash = TrashFolder(vault.folder);
        // A trash folder that does not exist yet sets the code and gives an empty loop. Errors are
        // not reported; what cannot be removed stays for the next sweep.
        for (const auto& entry : fs::directory_iterator(trash, code))
            fs::remove_all(entry.path(), code);
        // Backups a stopped addon-vault left half made.
        for (const auto& archive : fs::directory_iterator(ArchivesFolder(vault.folder), code))
        {
            std::error_code inner;
            // is_directory follows links, so links are ruled out separately; otherwise the sweep
            // could reach into folders outside the vault.
            if (!archive.is_directory(inner) || archive.is_symlink(inner))
                continue;
            for (const auto& entry : fs::directory_iterator(archive.path() / "backups", inner))
            {
                // rfind with position 0 tests only the start of the name: ".incoming-7" matches
                // and "x.incoming-7" does not.
                if (entry.path().filename().string().rfind(".incoming-", 0) == 0 && !entry.is_symlink(inner))
                    fs::remove_all(entry.path(), inner);
            }
        }
    }
}

// Each worker is registered with two functions: the work itself and one that lists the keys of the
// vaults the task names. The workers share ownership of the store, but hold components as a plain
// pointer, which must stay valid as long as they can run.
void AddVaultWorkers(TaskService& tasks, const std::shared_ptr<VaultStore>& store, Runtime::ServiceRoot* components)
{
    tasks.AddWorker(
        "delete_archives", [store](const TaskRun& task) { DeleteArchives(*store, task); },
        [](const TaskRun& task) {
            std::vector<std::string> vaults;
            for (const Json::Value& archive : task.metadata["archives"])
                vaults.push_back(VaultKey(archive["vault_id"]));
            return vaults;
        });
    // The key comes from the same BackupsVault the work uses, so both settle on the same vault;
    // when the task names none, the list holds one empty key.
    tasks.AddWorker(
        "delete_backups", [store, components](const TaskRun& task) { DeleteBackups(*store, components, task); },
        [](const TaskRun& task) {
            Common::Guid vaultId{};
            return std::vector<std::string>{BackupsVault(task, vaultId) ? Key(vaultId) : std::string()};
        });
    tasks.AddWorker(
        "refresh_vault", [store](const TaskRun& task) { RefreshVaults(*store, task); },
        [](const TaskRun& task) {
            std::vector<std::string> vaults;
            for (const Json::Value& vault : task.payload["vaults"])
                vaults.push_back(VaultKey(vault["id"]));
            return vaults;
        });
}

} // namespace StandIn
