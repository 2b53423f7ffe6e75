#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "archive_management/archive_records.h"
#include "core/common/guid.h"
#include "services/fault_fixture.h"
#include "services/identity/password_verifier.h"

namespace Json
{
class Value;
}

namespace StandIn
{

// One backup of the catalogue with what opening it needs.
struct BackupEntry
{
    ArchiveManagement::SliceInfo info;
    std::vector<ArchiveManagement::SliceVolumeInfo> volumes;
    char16_t separator = u'\\';
    std::string owner;
    std::string folder; // the backup's folder; its tree is folder + "/content"
};

struct ArchiveEntry
{
    ArchiveManagement::ArchiveInfo info;
    PasswordVerifier password; // empty: no password
    std::string folder;
    std::vector<BackupEntry> backups; // oldest first
};

// What the catalogue knows of one vault, read from its folder.
struct VaultIndex
{
    Common::Guid vaultId{};
    std::vector<ArchiveEntry> archives; // oldest first
};

// Where a vault keeps its archives: folder/archives/<archive id>/{archive.json, backups/<backup id>/...}.
std::string ArchivesFolder(const std::string& vaultFolder);
std::string ArchiveFolder(const std::string& vaultFolder, const Common::Guid& archive);
std::string BackupFolder(const std::string& vaultFolder, const Common::Guid& archive, const Common::Guid& backup);

// The forms of archive.json and backup.json (ids are the folders' names, not in the files). The readers
// throw std::runtime_error for anything unusable.
Json::Value ArchiveToJson(const ArchiveEntry& archive);
Json::Value BackupToJson(const BackupEntry& backup);
ArchiveEntry ArchiveFromJson(const Json::Value& value);
BackupEntry BackupFromJson(const Json::Value& value);

// Writes an archive's folder and its archive.json from the entry (ids, type, owner, attributes, flags and
// the password verifier). Throws std::runtime_error.
void WriteArchive(const std::string& vaultFolder, const ArchiveEntry& archive);
// Writes a backup's folder, its backup.json and an empty content folder, which it returns. The backup's
// archive is backup.info.archiveId. Throws std::runtime_error.
std::string WriteBackup(const std::string& vaultFolder, const BackupEntry& backup);
// Builds a backup under a name the catalogue does not read and moves it into place with one rename, so a
// scan finds it whole or not at all. fill gets the content folder to fill and may complete the entry (its
// sizes and counters). Fault point "backup.publish", just before the rename. Returns the backup's folder;
// throws std::runtime_error and leaves nothing behind.
std::string PublishBackup(const std::string& vaultFolder, BackupEntry& backup,
                          const std::function<void(const std::string& content, BackupEntry& backup)>& fill,
                          FaultFixture& faults);

// Reads a vault's folder. Throws std::runtime_error when the vault's archives cannot be listed; an archive or
// backup folder that cannot be read is left out and named in problems.
VaultIndex ScanVault(const Common::Guid& vaultId, const std::string& vaultFolder,
                     std::vector<std::string>& problems);

// The archive catalogue: an index per vault, each replaced in one step. Queries read a consistent snapshot.
class ArchiveCatalogue
{
public:
    explicit ArchiveCatalogue(std::shared_ptr<FaultFixture> faults = NoFaults());

    void Replace(std::shared_ptr<const VaultIndex> index);
    // Changes a copy of the vault's current index (an empty one when it has none) and puts it in place, all
    // under the lock, so a change made meanwhile by another writer is kept. False for a dropped vault.
    bool Update(const Common::Guid& vaultId, const std::function<void(VaultIndex& index)>& change);
    // Forgets a vault for good: an index of it that a scan begun before brings later is not taken.
    void Drop(const Common::Guid& vaultId);
    std::shared_ptr<const VaultIndex> Find(const Common::Guid& vaultId) const;

    // Throw Common::Error (fault points "catalogue.get_archives", "catalogue.list_archives",
    // "catalogue.get_slices"). names: a non-empty list keeps the archives of those names.
    std::vector<ArchiveManagement::ArchiveInfo> GetArchives(const ArchiveManagement::ArchiveQueryParameters& query,
                                                            const std::vector<Common::String>& names,
                                                            const char* point = "catalogue.get_archives") const;
    std::vector<ArchiveManagement::SliceInfo> GetSlices(
        const ArchiveManagement::SliceSelectionParameters& query) const;

    // The archive and backup of those ids, when the catalogue has them.
    bool FindBackup(const Common::Guid& vaultId, const Common::Guid& archiveId, const Common::Guid& backupId,
                    ArchiveEntry& archive, BackupEntry& backup) const;

private:
    std::vector<std::shared_ptr<const VaultIndex>> Snapshot() const;

    const std::shared_ptr<FaultFixture> faults_;
    mutable std::mutex mutex_;
    std::map<Common::Guid, std::shared_ptr<const VaultIndex>> vaults_;
    std::set<Common::Guid> dropped_;
};

} // namespace StandIn
