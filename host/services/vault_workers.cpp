#include "services/vault_workers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "core/common/dynamic_caster.h"
#include "credentials_store/credentials_store.h"
#include "core/strings/strings.h"
#include "runtime/service_root.h"

namespace StandIn
{

namespace
{

namespace fs = std::filesystem;

Common::Error Failure(const std::string& text)
{
    return Common::Error::CreateWithMessage(kTaskWorkFailed, text.c_str(),
                                            Common::MakeLineTag("stand_in/vault_workers", "Run", 0));
}

// A GUID text of a payload, lower or upper case, braced or not; false when it is none.
bool ReadId(const Json::Value& value, Common::Guid& id)
{
    if (!value.isString())
        return false;
    std::string text = value.asString();
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    return Common::Guid::Parse(id, text.c_str());
}

template <typename T, typename Predicate>
void EraseIf(std::vector<T>& items, Predicate predicate)
{
    items.erase(std::remove_if(items.begin(), items.end(), predicate), items.end());
}

bool FolderExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Key(const Common::Guid& id)
{
    return Common::Guid::ToString(id);
}

// Removes a tree depth first; every removal passes the fault point "delete.remove".
Common::Error RemoveTree(const std::string& path, FaultFixture& faults, int64_t& count)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Common::Error() : Failure("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
    {
        std::error_code code;
        std::vector<std::string> children;
        for (const auto& entry : fs::directory_iterator(path, code))
            children.push_back(entry.path().string());
        if (code)
            return Failure("cannot list " + path + ": " + code.message());
        for (const std::string& child : children)
        {
            Common::Error error = RemoveTree(child, faults, count);
            if (error.Failed())
                return error;
        }
    }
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
    Common::Error fault = faults.Pass("delete.rename", name);
    if (fault.Failed())
        return fault;
    const std::string trash = TrashFolder(vaultFolder);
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

struct Located
{
    VaultRecord vault;
    std::shared_ptr<const VaultIndex> index;
    std::size_t archive = 0;
};

// The archive of that id, in the named vault or, for the nil id, in any vault.
bool FindArchive(VaultStore& store, const Common::Guid& vaultId, const Common::Guid& archiveId, Located& out)
{
    for (VaultRecord& vault : store.Registry().Vaults())
    {
        if (vaultId != Common::Guid{} && vault.id != vaultId)
            continue;
        const auto index = store.Catalogue().Find(vault.id);
        if (!index)
            continue;
        for (std::size_t i = 0; i < index->archives.size(); ++i)
        {
            if (index->archives[i].info.archiveId == archiveId)
            {
                out = Located{std::move(vault), index, i};
                return true;
            }
        }
    }
    return false;
}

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

void DeleteArchives(VaultStore& store, const TaskRun& task)
{
    FaultFixture& faults = *store.Faults();
    std::vector<std::string> problems;
    for (const Json::Value& item : task.payload["archives"])
    {
        Common::Guid id{};
        Located found;
        if (!ReadId(item["id"], id) || !FindArchive(store, Common::Guid{}, id, found))
        {
            problems.push_back("archive " + item["id"].asString() + " is not found");
            continue;
        }
        const ArchiveEntry& archive = found.index->archives[found.archive];
        std::string moved;
        Common::Error error = MoveToTrash(found.vault.folder, archive.folder, Key(id) + "." + task.id, faults, moved);
        if (error.Failed())
        {
            problems.push_back(Strings::ConvertToUtf8(error.Message()));
            continue;
        }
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

void DeleteBackups(VaultStore& store, Runtime::ServiceRoot* components, const TaskRun& task)
{
    FaultFixture& faults = *store.Faults();
    const Json::Value& archiveItem = task.payload["archive"];
    Common::Guid archiveId{};
    Common::Guid vaultId{};
    if (!ReadId(archiveItem["id"], archiveId))
        throw Failure("the task names no archive");
    if (task.payload["vault"].isMember("id") && !ReadId(task.payload["vault"]["id"], vaultId))
        throw Failure("the task names no usable vault");
    Located found;
    if (!FindArchive(store, vaultId, archiveId, found))
        throw Failure("archive " + Key(archiveId) + " is not found");
    const ArchiveEntry& archive = found.index->archives[found.archive];
    if (!archive.password.Empty())
    {
        std::string secret;
        if (archiveItem["password"].isString())
            secret = archiveItem["password"].asString();
        else if (archiveItem["credentials_id"].isString())
            secret = StoredSecret(components, archiveItem["credentials_id"].asString());
        if (!Verify(archive.password, secret))
            throw Failure("the archive's password is missing or wrong; nothing was deleted");
    }

    std::vector<std::string> problems;
    for (const Json::Value& item : task.payload["backupIds"])
    {
        Common::Guid backupId{};
        ReadId(item, backupId);
        Located current;
        if (!FindArchive(store, found.vault.id, archiveId, current))
        {
            problems.push_back("archive " + Key(archiveId) + " is no longer in the catalogue");
            break;
        }
        const ArchiveEntry& entry = current.index->archives[current.archive];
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

// The size and file count of a backup's content tree.
void MeasureContent(BackupEntry& backup)
{
    uint64_t size = 0;
    uint32_t files = 0;
    std::error_code code;
    for (auto it = fs::recursive_directory_iterator(backup.folder + "/content",
                                                    fs::directory_options::skip_permission_denied, code);
         !code && it != fs::recursive_directory_iterator(); it.increment(code))
    {
        if (it->is_regular_file(code) && !it->is_symlink(code))
        {
            size += it->file_size(code);
            ++files;
        }
    }
    backup.info.size = size;
    backup.info.originalDataSize = size;
    backup.info.backedUpDataSize = size;
    backup.info.itemCounters.added = files;
}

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
            for (ArchiveEntry& archive : index->archives)
            {
                for (BackupEntry& backup : archive.backups)
                    MeasureContent(backup);
            }
        }
        store.Catalogue().Update(id, [&](VaultIndex& current) {
            // Only the archives are read again: the backups stay as the index knows them.
            for (ArchiveEntry& archive : index->archives)
            {
                for (const ArchiveEntry& known : current.archives)
                {
                    if (level == "archive" && known.info.archiveId == archive.info.archiveId)
                        archive.backups = known.backups;
                }
            }
            // What a deletion moved away while the vault was read is not brought back.
            EraseIf(index->archives, [&](ArchiveEntry& archive) {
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

std::string VaultKey(const Json::Value& value)
{
    Common::Guid id{};
    return ReadId(value, id) ? Key(id) : std::string();
}

} // namespace

std::string TrashFolder(const std::string& vaultFolder)
{
    return vaultFolder + "/trash";
}

void SweepTrash(VaultStore& store)
{
    for (const VaultRecord& vault : store.Registry().Vaults())
    {
        std::error_code code;
        const fs::path trash = TrashFolder(vault.folder);
        for (const auto& entry : fs::directory_iterator(trash, code))
            fs::remove_all(entry.path(), code);
    }
}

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
    tasks.AddWorker(
        "delete_backups", [store, components](const TaskRun& task) { DeleteBackups(*store, components, task); },
        [](const TaskRun& task) { return std::vector<std::string>{VaultKey(task.metadata["vault_id"])}; });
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
