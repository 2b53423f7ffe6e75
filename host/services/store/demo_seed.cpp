/*
 * Fills a vault store that has no vaults with fixed demo data. SeedDemoState registers two vaults
 * with the store, then writes archives and backups straight into the local vault's folder, and
 * last asks the store to refresh that vault. WriteBackup hands back the content folder of a
 * backup, and Write puts the files below it. Ids and creation times are constants, but the
 * archive's password is new at each seeding.
 */
#include "services/store/demo_seed.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "core/strings/strings.h"

namespace StandIn
{

namespace
{

Common::Guid Id(const char* text)
{
    Common::Guid id{};
    if (!Common::Guid::Parse(id, text))
        throw std::runtime_error(std::string("bad demo id ") + text);
    return id;
}

void Write(const std::string& root, const std::string& relative, const std::string& content)
{
    std::string path = root;
    size_t start = 0;
    for (;;)
    {
        const size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            break;
        path = root + "/" + relative.substr(0, slash);
        // The result is not checked because files share parents and EEXIST is normal here. A
        // folder that really could not be made shows up below, when the file in it fails to open.
        mkdir(path.c_str(), 0700);
        start = slash + 1;
    }
    std::ofstream file(root + "/" + relative, std::ios::binary);
    file << content;
    if (!file)
        throw std::runtime_error("cannot write " + root + "/" + relative);
}

// Gives 18 characters of 6 random bits each, 108 bits in all. The alphabet has 64 entries and 256
// is a multiple of 64, so the mask favours no character; byte 193, for example, gives 193 & 63 =
// 1, which is 'B'.
std::string RandomSecret()
{
    unsigned char bytes[18];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("cannot make a random secret");
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string secret;
    for (unsigned char byte : bytes)
        secret += alphabet[byte & 63];
    // A plain memset of a buffer that is not read again may be optimised away; this call is not.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return secret;
}

BackupEntry DemoBackup(const char* id, const Common::Guid& archive, const std::string& owner, int64_t created)
{
    BackupEntry backup;
    backup.info.id = Id(id);
    backup.info.archiveId = archive;
    backup.info.created = created;
    backup.info.backupType = owner == "alice" ? ArchiveManagement::kBackupTypeFull
                                              : ArchiveManagement::kBackupTypeIncremental;
    backup.owner = owner;
    // After C++ unescaping each backslash is still doubled, as JSON needs: the text for bob holds
    // C:\\Users\\bob. The owner is pasted in unescaped, so it must hold no quotes or backslashes.
    backup.info.attributes["user-profile-list"] =
        Strings::StringFromUtf8(("[{\"UserID\":\"" + owner + "\",\"HomeDir\":\"C:\\\\Users\\\\" + owner + "\"}]").c_str());
    backup.info.attributes["slice-triggered-by"] = u"schedule";
    ArchiveManagement::SliceVolumeInfo drive;
    drive.drive = u"C";
    drive.volumeId = "4E5446532D4331";
    drive.size = 64ull << 30;
    drive.fileSystem = u"NTFS";
    backup.volumes = {drive};
    return backup;
}

} // namespace

bool SeedDemoState(VaultStore& store, const StoreCredential& storeCredential)
{
    if (!store.Registry().Vaults().empty())
        return false;
    const std::string root = store.VaultRoot();

    VaultRecord local;
    local.id = Id(Demo::kLocalVault);
    local.folder = root + "/local";
    local.settings.name = u"Local vault";
    local.settings.description = u"Backups on this machine";
    local.settings.storageUri = u"local";
    local.settings.compression = 3;
    local.settings.version = 3u;

    VaultRecord removable;
    removable.id = Id(Demo::kRemovableVault);
    removable.storageType = LocationManagement::kStorageTypeRemovableDrive;
    removable.folder = root + "/removable";
    removable.settings.name = u"USB drive";
    removable.settings.storageUri = u"removable";
    removable.settings.version = 3u;
    removable.settings.removableSettings.behavior = 1;
    removable.attributes = {{u"Label", u"BACKUP"}, {u"Volume", u"E:"}, {u"Folder", u"\\Backups"},
                            {u"PartitionId", u"0E1F2A3B"}};

    std::string secret = RandomSecret();
    storeCredential(Demo::kArchiveCredential, secret);
    ArchiveEntry archive;
    archive.info.archiveId = Id(Demo::kArchive);
    archive.info.archiveType = ArchiveManagement::kArchiveTypeFile;
    archive.info.name = u"Workstation files";
    archive.info.created = 1714557600; // 2024-05-01T10:00:00Z
    archive.info.ownerId = u"alice";
    archive.info.ownerName = u"Alice";
    archive.info.agentId = u"5E1A0B00-0000-4000-8000-000000000001";
    archive.info.agentName = u"workstation";
    archive.info.encryption = 3;
    archive.info.attributes = {{u"display-name", u"Workstation files"}};
    archive.password = MakeVerifier(secret);
    // Wiped only now, after the credential callback and MakeVerifier have both used it.
    OPENSSL_cleanse(&secret[0], secret.size());

    if (const int made = mkdir(root.c_str(), 0700); made != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + root);
    Common::Error error = store.AddVault(local);
    if (!error.Failed())
        error = store.AddVault(removable);
    if (error.Failed())
        throw std::runtime_error("cannot register the demo vaults: " + Strings::ConvertToUtf8(error.Message()));
    WriteArchive(local.folder, archive);
    // Runs on through both loops, one day further for each backup, so no two of the six backups
    // share a time: the first of alice gets 1714640400, the first of bob 1714726800.
    int64_t created = 1714640400; // 2024-05-02T09:00:00Z
    for (const auto& [id, owner] : {std::pair{Demo::kAliceBackup, "alice"}, std::pair{Demo::kBobBackup, "bob"}})
    {
        const std::pair<const char*, const char*> files[] = {
            {"C:/Users/alice/Documents/notes.txt", "Notes of alice.\n"},
            {"C:/Users/alice/Documents/report.txt", "Quarterly report, draft.\n"},
            {"C:/Users/bob/todo.txt", "Water the plants.\n"},
        };
        BackupEntry backup = DemoBackup(id, archive.info.archiveId, owner, created);
        created += 86400;
        for (const auto& file : files)
            backup.info.size += std::string(file.second).size();
        // The sizes come from the file texts, 16 + 25 + 18 = 59 bytes, and are set before
        // WriteBackup gets the record.
        backup.info.originalDataSize = backup.info.backedUpDataSize = backup.info.deduplicatedSize = backup.info.size;
        const std::string content = WriteBackup(local.folder, backup);
        for (const auto& [path, text] : files)
            Write(content, path, text);
    }

    // An image archive and a deleted-immutable one, each with a backup of alice and one of bob.
    const struct
    {
        const char* id;
        ArchiveManagement::ArchiveType type;
        const char16_t* name;
        bool deletedImmutable;
        const char* backups[2];
    } more[] = {
        {Demo::kImageArchive, ArchiveManagement::kArchiveTypeImage, u"Workstation image", false,
         {"BAC0A11C-0000-4000-8000-000000000011", "BAC0B0B0-0000-4000-8000-000000000012"}},
        {Demo::kRetiredArchive, ArchiveManagement::kArchiveTypeFile, u"Retired files", true,
         {"BAC0A11C-0000-4000-8000-000000000021", "BAC0B0B0-0000-4000-8000-000000000022"}},
    };
    for (const auto& extra : more)
    {
        ArchiveEntry other;
        // Starts from the first archive's info to share its owner, agent and creation time, then
        // overrides what differs. The password verifier is not part of info, so it is not carried
        // over.
        other.info = archive.info;
        other.info.archiveId = Id(extra.id);
        other.info.archiveType = extra.type;
        other.info.name = extra.name;
        other.info.encryption = 0;
        other.info.protectedByPassword = false;
        other.info.deletedImmutable = extra.deletedImmutable;
        other.info.attributes = {{u"display-name", extra.name}};
        WriteArchive(local.folder, other);
        for (int i = 0; i < 2; ++i)
        {
            BackupEntry backup = DemoBackup(extra.backups[i], other.info.archiveId, i == 0 ? "alice" : "bob", created);
            created += 86400;
            const std::string content = WriteBackup(local.folder, backup);
            Write(content, i == 0 ? "C:/Users/alice/photo.txt" : "C:/Users/bob/photo.txt", "A picture.\n");
        }
    }
    // The archives and backups were written by folder path without going through the store, so the
    // refresh has to come after the last of them.
    store.RefreshVault(local.id);
    return true;
}

} // namespace StandIn
