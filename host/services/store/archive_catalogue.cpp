/*
 * Translates archives and backups between JSON files in a vault's folder tree and in-memory
 * indexes, and answers queries from those indexes. ScanVault builds an index from disk, and the
 * catalogue publishes it as a shared constant object. Update changes a copy and swaps it in, so a
 * query works on a snapshot without holding the lock. Writing or publishing files does not touch
 * the catalogue; a caller must follow with Update, or with a new scan and Replace.
 */
#include "services/store/archive_catalogue.h"

#include <dirent.h>
#include <json/json.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "core/strings/strings.h"
#include "services/store/json_file.h"

namespace StandIn
{

namespace
{

using namespace JsonRead;
using ArchiveManagement::ArchiveInfo;
using ArchiveManagement::SliceInfo;

Common::String Utf16(const std::string& text)
{
    return Strings::StringFromUtf8(text.c_str());
}

// Reads an object of texts into a map. A null member gives an empty map, but another type, or one
// value that is not a text, throws and so rejects the whole entry. The key function suits the map:
// Utf16 for archives, SameKey for backups, whose keys stay UTF-8.
template <typename Map, typename Key>
Map Attributes(const Json::Value& object, const char* name, Key (*key)(const std::string&))
{
    Map map;
    const Json::Value& value = Member(object, name);
    if (value.isNull())
        return map;
    if (!value.isObject())
        throw std::runtime_error(std::string("\"") + name + "\" must be an object");
    for (const auto& member : value.getMemberNames())
    {
        if (!value[member].isString())
            throw std::runtime_error(std::string("\"") + name + "\" must hold texts");
        map[key(member)] = Utf16(value[member].asString());
    }
    return map;
}

std::string SameKey(const std::string& text)
{
    return text;
}

std::vector<Common::String> TextList(const Json::Value& object, const char* name)
{
    std::vector<Common::String> list;
    const Json::Value& value = Member(object, name);
    if (value.isNull())
        return list;
    if (!value.isArray())
        throw std::runtime_error(std::string("\"") + name + "\" must be an array");
    for (const Json::Value& item : value)
    {
        if (!item.isString())
            throw std::runtime_error(std::string("\"") + name + "\" must hold texts");
        list.push_back(Utf16(item.asString()));
    }
    return list;
}

// Checks and converts the content of archive.json. The ids, the folder and the size totals are not
// read from it; ScanVault fills them from folder names and backups.
ArchiveEntry ReadArchive(const Json::Value& v)
{
    if (!v.isObject())
        throw std::runtime_error("archive.json must hold an object");
    ArchiveEntry entry;
    ArchiveInfo& a = entry.info;
    a.archiveType = Number32(v, "type");
    if (a.archiveType > 12)
        throw std::runtime_error("\"type\" must be an archive type from 0 to 12");
    a.sourceKey = Text(v, "source_key");
    a.created = Time(v, "created");
    a.ownerId = Text(v, "owner_id");
    a.ownerName = Text(v, "owner_name");
    a.agentId = Text(v, "agent_id");
    a.agentName = Text(v, "agent_name");
    a.resourceId = Text(v, "resource_id");
    a.name = Text(v, "name");
    a.description = Text(v, "description");
    // The two maps stay apart here, but a lookup through ArchiveAttribute prefers the second.
    a.attributes = Attributes<ArchiveManagement::AttributeMap, Common::String>(v, "attributes", Utf16);
    a.secondAttributes = Attributes<ArchiveManagement::AttributeMap, Common::String>(v, "second_attributes", Utf16);
    a.encryption = Number32(v, "encryption");
    a.encryptionAlgorithm = Number32(v, "encryption_algorithm");
    if (a.encryption > 4 || a.encryptionAlgorithm > 4)
        throw std::runtime_error("encryption numbers run from 0 to 4");
    a.markedForDeletion = Flag(v, "marked_for_deletion");
    a.deletedImmutable = Flag(v, "deleted_immutable");
    if (!Member(v, "password").isNull())
        entry.password = VerifierFromJson(v["password"]);
    // Derived from the stored verifier rather than read as a flag, so the two cannot disagree
    // after loading.
    a.protectedByPassword = !entry.password.Empty();
    return entry;
}

BackupEntry ReadBackup(const Json::Value& v)
{
    if (!v.isObject())
        throw std::runtime_error("backup.json must hold an object");
    BackupEntry entry;
    SliceInfo& s = entry.info;
    s.sourceKey = Text(v, "source_key");
    s.backupType = Number32(v, "type");
    s.created = Time(v, "created");
    s.size = Number(v, "size");
    // The size must be read first because it is the default of the other three. A file with size
    // 500 and deduplicated_size 200 gives 500, 200, 500 and 500.
    s.deduplicatedSize = Number(v, "deduplicated_size", s.size);
    s.backedUpDataSize = Number(v, "backed_up_data_size", s.size);
    s.originalDataSize = Number(v, "original_data_size", s.size);
    s.attributes = Attributes<std::map<std::string, Common::String>, std::string>(v, "attributes", SameKey);
    s.tapes = TextList(v, "tapes");
    s.tapesForRestore = TextList(v, "tapes_for_restore");
    s.deleted = Flag(v, "deleted");
    const Json::Value& counters = Member(v, "item_counters");
    s.itemCounters.added = Number32(counters, "added");
    s.itemCounters.changed = Number32(counters, "changed");
    s.itemCounters.removed = Number32(counters, "removed");
    entry.owner = Utf8(v, "owner");
    // An empty text or a backslash keeps the separator the entry starts with; other texts besides
    // "/" are refused.
    const std::string separator = Utf8(v, "separator");
    if (separator == "/")
        entry.separator = u'/';
    else if (!separator.empty() && separator != "\\")
        throw std::runtime_error("\"separator\" must be \"/\" or \"\\\\\"");
    const Json::Value& volumes = Member(v, "volumes");
    if (!volumes.isNull() && !volumes.isArray())
        throw std::runtime_error("\"volumes\" must be an array");
    for (const Json::Value& volume : volumes)
    {
        ArchiveManagement::SliceVolumeInfo info;
        info.drive = Text(volume, "drive");
        if (info.drive.empty())
            throw std::runtime_error("a volume needs a \"drive\"");
        info.volumeId = Utf8(volume, "volume_id");
        info.size = Number(volume, "size");
        // An omitted type keeps the initial value of the struct, which then passes through the
        // same range check as a given one.
        info.fileType = Number32(volume, "type", info.fileType);
        if (info.fileType < 130 || info.fileType > 137)
            throw std::runtime_error("a volume's \"type\" must be a drive kind from 130 to 137");
        info.fileSystem = Text(volume, "file_system");
        entry.volumes.push_back(std::move(info));
    }
    return entry;
}

// The GUID-named folders of a folder, in name order. Throws std::runtime_error when it cannot be listed;
// a missing folder has none.
std::vector<std::pair<Common::Guid, std::string>> GuidFolders(const std::string& folder, bool missingIsEmpty)
{
    std::vector<std::pair<Common::Guid, std::string>> found;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
    {
        // Only a missing folder can count as empty. Other failures, such as denied access, throw,
        // so that they are not mistaken for a vault without archives.
        if (errno == ENOENT && missingIsEmpty)
            return found;
        throw std::runtime_error("cannot list " + folder + ": " + std::strerror(errno));
    }
    while (const dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        Common::Guid id{};
        // Names of another length are skipped, among them the ".incoming-" folders of
        // PublishBackup: 10 characters and a 36-character GUID make 46. A half-written backup is
        // therefore not listed.
        if (name.size() != 36 || !Common::Guid::Parse(id, name.c_str()))
            continue;
        struct stat st;
        const std::string path = folder + "/" + name;
        // lstat does not follow links, so a symbolic link to a folder is left out.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            found.emplace_back(id, path);
    }
    closedir(dir);
    // readdir gives no fixed order. Sorting makes repeated scans visit folders, and report
    // problems, in the same order.
    std::sort(found.begin(), found.end(),
              [](const auto& l, const auto& r) { return l.second < r.second; });
    return found;
}

// Folds only the letters a to z, by taking 32 off: 'a' (97) becomes 'A' (65). Accented and other
// letters must match exactly.
bool EqualNoCase(const Common::String& l, const Common::String& r)
{
    if (l.size() != r.size())
        return false;
    for (size_t i = 0; i < l.size(); ++i)
    {
        char16_t a = l[i], b = r[i];
        if (a >= u'a' && a <= u'z')
            a = char16_t(a - 32);
        if (b >= u'a' && b <= u'z')
            b = char16_t(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

// A GUID text of a query against an id; an unreadable text matches nothing.
bool MatchesIdText(const Common::String& text, const Common::Guid& id)
{
    Common::Guid parsed{};
    return Common::Guid::ParseString(parsed, text) && parsed == id;
}

// The result points into the archive passed in, so it is valid only while that archive lives and
// its maps keep the entry. Null means neither map has the key.
const Common::String* ArchiveAttribute(const ArchiveInfo& archive, const Common::String& key)
{
    auto found = archive.secondAttributes.find(key);
    if (found != archive.secondAttributes.end())
        return &found->second;
    found = archive.attributes.find(key);
    return found == archive.attributes.end() ? nullptr : &found->second;
}

Common::String AttributeOrEmpty(const ArchiveInfo& archive, const char16_t* key)
{
    const Common::String* value = ArchiveAttribute(archive, key);
    return value ? *value : Common::String();
}

// Cuts one page out of the full result. Of 10 records, offset 8 with limit 5 gives the last two,
// and offset 12 is clamped to 10 and gives none. Limit 0 means everything from the offset on.
// Clamping both numbers keeps the iterators within the vector.
template <typename Record, typename Paging>
std::vector<Record> Page(std::vector<Record> records, const Common::Optional<Paging>& paging)
{
    if (!paging.HasValue())
        return records;
    const uint64_t offset = std::min<uint64_t>(paging.value.offset, records.size());
    const uint64_t rest = records.size() - offset;
    const uint64_t count = paging.value.limit == 0 ? rest : std::min<uint64_t>(paging.value.limit, rest);
    return std::vector<Record>(records.begin() + offset, records.begin() + offset + count);
}

// Turns a failure reported by the fixture at this point into an exception, so that a query fails
// before it reads the catalogue.
void ThrowIfFault(FaultFixture& faults, const char* point)
{
    Common::Error fault = faults.Pass(point);
    if (fault.Failed())
        Common::ThrowError(fault);
}

std::string Utf8(const Common::String& text)
{
    return Strings::ConvertToUtf8(text);
}

// The reverse of Attributes. The key type decides at compile time whether a key is stored as it is
// or converted to UTF-8 first.
template <typename Map>
Json::Value AttributesToJson(const Map& map)
{
    Json::Value value(Json::objectValue);
    for (const auto& [key, text] : map)
    {
        if constexpr (std::is_same_v<typename Map::key_type, std::string>)
            value[key] = Utf8(text);
        else
            value[Utf8(key)] = Utf8(text);
    }
    return value;
}

Json::Value TextsToJson(const std::vector<Common::String>& texts)
{
    Json::Value value(Json::arrayValue);
    for (const auto& text : texts)
        value.append(Utf8(text));
    return value;
}

// Accepts a name that already exists, which lets writers run again over the same tree. It creates
// one level only, so parents must be made first.
void MakeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
}

} // namespace

// Applies the same checks as a scan, but leaves the ids and the folder for the caller to set.
ArchiveEntry ArchiveFromJson(const Json::Value& value)
{
    return ReadArchive(value);
}

BackupEntry BackupFromJson(const Json::Value& value)
{
    return ReadBackup(value);
}

// Must write the member names ReadArchive reads. Ids and size totals are left out because
// ScanVault works them out again, and password protection shows only through the presence of
// "password".
Json::Value ArchiveToJson(const ArchiveEntry& archive)
{
    const ArchiveInfo& a = archive.info;
    Json::Value v(Json::objectValue);
    v["type"] = a.archiveType;
    v["name"] = Utf8(a.name);
    v["description"] = Utf8(a.description);
    v["created"] = Json::Int64(a.created);
    v["owner_id"] = Utf8(a.ownerId);
    v["owner_name"] = Utf8(a.ownerName);
    v["agent_id"] = Utf8(a.agentId);
    v["agent_name"] = Utf8(a.agentName);
    v["resource_id"] = Utf8(a.resourceId);
    if (!a.sourceKey.empty())
        v["source_key"] = Utf8(a.sourceKey);
    v["attributes"] = AttributesToJson(a.attributes);
    v["second_attributes"] = AttributesToJson(a.secondAttributes);
    v["encryption"] = a.encryption;
    v["encryption_algorithm"] = a.encryptionAlgorithm;
    v["marked_for_deletion"] = a.markedForDeletion;
    v["deleted_immutable"] = a.deletedImmutable;
    if (!archive.password.Empty())
        v["password"] = VerifierToJson(archive.password);
    return v;
}

// Folders are made from the top down and archive.json is written last. A new archive folder
// without that file is reported as a problem by ScanVault and stays out of its index.
void WriteArchive(const std::string& vaultFolder, const ArchiveEntry& archive)
{
    const ArchiveInfo& a = archive.info;
    MakeFolder(ArchivesFolder(vaultFolder));
    const std::string folder = ArchiveFolder(vaultFolder, a.archiveId);
    MakeFolder(folder);
    MakeFolder(folder + "/backups");
    WriteFileAtomically(folder + "/archive.json", JsonFileText(ArchiveToJson(archive)), 0600);
}

// The counterpart of ReadBackup, with all four sizes written out so that their defaults are not
// needed on reading. The ids and the folder are left out, as the place on disk gives them.
Json::Value BackupToJson(const BackupEntry& backup)
{
    const SliceInfo& s = backup.info;
    Json::Value v(Json::objectValue);
    v["created"] = Json::Int64(s.created);
    v["type"] = s.backupType;
    v["owner"] = backup.owner;
    if (!s.sourceKey.empty())
        v["source_key"] = Utf8(s.sourceKey);
    v["size"] = Json::UInt64(s.size);
    v["deduplicated_size"] = Json::UInt64(s.deduplicatedSize);
    v["backed_up_data_size"] = Json::UInt64(s.backedUpDataSize);
    v["original_data_size"] = Json::UInt64(s.originalDataSize);
    v["attributes"] = AttributesToJson(s.attributes);
    v["tapes"] = TextsToJson(s.tapes);
    v["tapes_for_restore"] = TextsToJson(s.tapesForRestore);
    v["deleted"] = s.deleted;
    v["item_counters"]["added"] = s.itemCounters.added;
    v["item_counters"]["changed"] = s.itemCounters.changed;
    v["item_counters"]["removed"] = s.itemCounters.removed;
    // Any separator other than "/" is written as a backslash, so the file holds one of the two
    // texts ReadBackup accepts.
    v["separator"] = backup.separator == u'/' ? "/" : "\\";
    v["volumes"] = Json::Value(Json::arrayValue);
    for (const auto& volume : backup.volumes)
    {
        Json::Value item(Json::objectValue);
        item["drive"] = Utf8(volume.drive);
        item["volume_id"] = volume.volumeId;
        item["size"] = Json::UInt64(volume.size);
        item["type"] = volume.fileType;
        item["file_system"] = Utf8(volume.fileSystem);
        v["volumes"].append(item);
    }
    return v;
}

// Writes straight into the final folder and accepts one that exists, replacing its backup.json;
// PublishBackup refuses in that case. The archive's own folder must exist already. Returns the
// folder for the backup's content.
std::string WriteBackup(const std::string& vaultFolder, const BackupEntry& backup)
{
    const SliceInfo& s = backup.info;
    const std::string archiveFolder = ArchiveFolder(vaultFolder, s.archiveId);
    MakeFolder(archiveFolder + "/backups");
    const std::string folder = BackupFolder(vaultFolder, s.archiveId, s.id);
    MakeFolder(folder);
    MakeFolder(folder + "/content");
    WriteFileAtomically(folder + "/backup.json", JsonFileText(BackupToJson(backup)), 0600);
    return folder + "/content";
}

// Builds the backup in a hidden folder beside its final place and moves it there in one step, so
// that a scan sees either the whole backup or none of it. The ids must be set before the call: the
// paths are fixed before fill runs. Returns the final folder.
std::string PublishBackup(const std::string& vaultFolder, BackupEntry& backup,
                          const std::function<void(const std::string& content, BackupEntry& backup)>& fill,
                          FaultFixture& faults)
{
    const std::string backups = ArchiveFolder(vaultFolder, backup.info.archiveId) + "/backups";
    const std::string id = Common::Guid::ToString(backup.info.id);
    const std::string incoming = backups + "/.incoming-" + id;
    const std::string folder = backups + "/" + id;
    MakeFolder(backups);
    // Unlike MakeFolder, this refuses an existing folder, so two writers of one id cannot share
    // it. It stands before the try block so that this failure does not delete the folder of the
    // other writer.
    if (mkdir(incoming.c_str(), 0700) != 0)
        throw std::runtime_error("cannot create " + incoming + ": " + std::strerror(errno));
    try
    {
        MakeFolder(incoming + "/content");
        // Runs before backup.json is written because fill may change the entry, for example its
        // sizes, and the file must record the result.
        fill(incoming + "/content", backup);
        WriteFileAtomically(incoming + "/backup.json", JsonFileText(BackupToJson(backup)), 0600);
        // Placed after all writing and before the move, so a fault here leaves a complete but
        // unpublished backup for the cleanup below to remove.
        const Common::Error fault = faults.Pass("backup.publish", id);
        if (fault.Failed())
            throw std::runtime_error("backup " + id + " not published: " + Strings::ConvertToUtf8(fault.Message()));
        // Fails rather than replaces when a backup of that id exists.
        if (renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0)
            throw std::runtime_error("cannot move " + incoming + " to " + folder + ": " + std::strerror(errno));
    }
    catch (...)
    {
        // The error code overload keeps a failed cleanup from throwing in place of the original
        // exception.
        std::error_code ignored;
        std::filesystem::remove_all(incoming, ignored);
        throw;
    }
    // The rename changes the parent folder, so that is what must be synced for the new name to
    // last through a power cut.
    SyncFolder(backups);
    return folder;
}

std::string ArchivesFolder(const std::string& vaultFolder)
{
    return vaultFolder + "/archives";
}

std::string ArchiveFolder(const std::string& vaultFolder, const Common::Guid& archive)
{
    return ArchivesFolder(vaultFolder) + "/" + Common::Guid::ToString(archive);
}

// The layout is archives/<archive id>/backups/<backup id> under the vault folder. GuidFolders
// reads the ids back from these names, so both sides must change together.
std::string BackupFolder(const std::string& vaultFolder, const Common::Guid& archive, const Common::Guid& backup)
{
    return ArchiveFolder(vaultFolder, archive) + "/backups/" + Common::Guid::ToString(backup);
}

// Reads a whole vault folder into a new index. A vault folder that is missing, or an archives
// folder that cannot be listed, throws. A damaged archive or backup is instead left out and
// described in problems, so that one bad file does not hide the rest.
VaultIndex ScanVault(const Common::Guid& vaultId, const std::string& vaultFolder, std::vector<std::string>& problems)
{
    struct stat st;
    if (stat(vaultFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("vault folder " + vaultFolder + " cannot be read");
    VaultIndex index;
    index.vaultId = vaultId;
    for (const auto& [archiveId, archiveFolder] : GuidFolders(ArchivesFolder(vaultFolder), true))
    {
        ArchiveEntry archive;
        try
        {
            Json::Value value;
            std::string error;
            if (!ReadJsonFile(archiveFolder + "/archive.json", value, error))
                throw std::runtime_error(error);
            archive = ReadArchive(value);
            // Listing happens within the archive's try block, so a backups folder that cannot be
            // listed drops the archive as a whole, while a bad backup.json costs only that backup.
            for (const auto& [backupId, backupFolder] : GuidFolders(archiveFolder + "/backups", true))
            {
                try
                {
                    Json::Value backupValue;
                    if (!ReadJsonFile(backupFolder + "/backup.json", backupValue, error))
                        throw std::runtime_error(error);
                    BackupEntry backup = ReadBackup(backupValue);
                    backup.folder = backupFolder;
                    // The folder names decide the ids, whatever the JSON says.
                    backup.info.id = backupId;
                    backup.info.archiveId = archiveId;
                    backup.info.vaultId = vaultId;
                    // Fills what the file may omit: the folder path serves as source key and the
                    // backup's own id as "slice-id". Values from the file are kept.
                    if (backup.info.sourceKey.empty())
                        backup.info.sourceKey = Utf16(backupFolder);
                    if (!backup.info.attributes.count("slice-id"))
                        backup.info.attributes["slice-id"] = Common::GuidToString(backupId);
                    archive.backups.push_back(std::move(backup));
                }
                catch (const std::runtime_error& failure)
                {
                    problems.push_back(backupFolder + ": " + failure.what());
                }
            }
        }
        catch (const std::runtime_error& failure)
        {
            problems.push_back(archiveFolder + ": " + failure.what());
            continue;
        }
        // Oldest first, with the id breaking ties, so that equal times give the same order on each
        // scan.
        std::stable_sort(archive.backups.begin(), archive.backups.end(), [](const auto& l, const auto& r) {
            return l.info.created != r.info.created ? l.info.created < r.info.created : l.info.id < r.info.id;
        });
        ArchiveInfo& info = archive.info;
        info.archiveId = archiveId;
        info.vaultId = vaultId;
        archive.folder = archiveFolder;
        if (info.sourceKey.empty())
            info.sourceKey = Utf16(archiveFolder);
        // Totals cover deleted backups too. Sizes 100 and 50 with backed-up sizes 300 and 80 add
        // 150 to size and to compressedDataSize, and 380 to dataSize.
        for (const auto& backup : archive.backups)
        {
            info.size += backup.info.size;
            info.dataSize += backup.info.backedUpDataSize;
            info.originalDataSize += backup.info.originalDataSize;
            info.compressedDataSize += backup.info.size;
            info.lastBackupTime = std::max(info.lastBackupTime, backup.info.created);
        }
        index.archives.push_back(std::move(archive));
    }
    std::stable_sort(index.archives.begin(), index.archives.end(), [](const auto& l, const auto& r) {
        return l.info.created != r.info.created ? l.info.created < r.info.created
                                                : l.info.archiveId < r.info.archiveId;
    });
    return index;
}

ArchiveCatalogue::ArchiveCatalogue(std::shared_ptr<FaultFixture> faults) : faults_(std::move(faults)) {}

void ArchiveCatalogue::Replace(std::shared_ptr<const VaultIndex> index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A scan may finish after its vault was dropped; its late result is ignored here instead of
    // bringing the vault back. The index must not be null.
    if (dropped_.count(index->vaultId) == 0)
        vaults_[index->vaultId] = std::move(index);
}

// Copies the current index, or starts an empty one for an unknown vault, and publishes the copy
// once change returns. Readers of the old index are not disturbed, and if change throws, the old
// one stays. The callback runs under the mutex, so it must not call the catalogue, which would
// lock it again. Returns false for a dropped vault.
bool ArchiveCatalogue::Update(const Common::Guid& vaultId, const std::function<void(VaultIndex& index)>& change)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (dropped_.count(vaultId))
        return false;
    const auto found = vaults_.find(vaultId);
    auto index = found == vaults_.end() ? std::make_shared<VaultIndex>(VaultIndex{vaultId, {}})
                                        : std::make_shared<VaultIndex>(*found->second);
    change(*index);
    // Restores the id in case change overwrote it, as the map key and the index must agree.
    index->vaultId = vaultId;
    vaults_[vaultId] = std::move(index);
    return true;
}

void ArchiveCatalogue::Drop(const Common::Guid& vaultId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    vaults_.erase(vaultId);
    // Remembering the id is what makes the drop last: both Replace and Update look here first.
    // Nothing in this code takes an id out again.
    dropped_.insert(vaultId);
}

// The returned index stays readable after the vault is replaced or dropped, but no longer reflects
// later changes.
std::shared_ptr<const VaultIndex> ArchiveCatalogue::Find(const Common::Guid& vaultId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = vaults_.find(vaultId);
    return found == vaults_.end() ? nullptr : found->second;
}

// Copies only pointers, so the lock is held briefly however large the vaults are.
std::vector<std::shared_ptr<const VaultIndex>> ArchiveCatalogue::Snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<const VaultIndex>> all;
    for (const auto& [id, index] : vaults_)
        all.push_back(index);
    return all;
}

// An archive must pass every filter that is set; an empty filter, or the nil vault id, lets all
// through. Sorting comes after filtering and paging last, so that pages are cut from the ordered
// result.
std::vector<ArchiveInfo> ArchiveCatalogue::GetArchives(const ArchiveManagement::ArchiveQueryParameters& query,
                                                       const std::vector<Common::String>& names,
                                                       const char* point) const
{
    ThrowIfFault(*faults_, point);
    std::vector<ArchiveInfo> found;
    for (const auto& vault : Snapshot())
    {
        if (query.vaultId != Common::Guid{} && vault->vaultId != query.vaultId)
            continue;
        for (const auto& entry : vault->archives)
        {
            const ArchiveInfo& a = entry.info;
            if (!query.archiveIds.empty() &&
                std::find(query.archiveIds.begin(), query.archiveIds.end(), a.archiveId) == query.archiveIds.end())
                continue;
            if (!query.archiveTypes.empty() && std::find(query.archiveTypes.begin(), query.archiveTypes.end(),
                                                         a.archiveType) == query.archiveTypes.end())
                continue;
            if (!query.agentId.empty() && !EqualNoCase(query.agentId, a.agentId))
                continue;
            if (!query.resourceIds.empty() &&
                std::none_of(query.resourceIds.begin(), query.resourceIds.end(),
                             [&](const Common::String& id) { return EqualNoCase(id, a.resourceId); }))
                continue;
            bool attributesMatch = true;
            for (const auto& [key, value] : query.attributes)
            {
                // Every queried pair must be present. The key is looked up as written, while the
                // value is compared without regard to ASCII case.
                const Common::String* have = ArchiveAttribute(a, key);
                attributesMatch = attributesMatch && have && EqualNoCase(*have, value);
            }
            if (!attributesMatch)
                continue;
            // Names must match exactly, unlike the agent and resource ids above.
            if (!names.empty() && std::find(names.begin(), names.end(), a.name) == names.end())
                continue;
            found.push_back(a);
        }
    }
    if (query.sort.HasValue())
    {
        const bool ascending = query.sort.value.ascending;
        const uint32_t field = query.sort.value.field;
        std::stable_sort(found.begin(), found.end(), [&](const ArchiveInfo& l, const ArchiveInfo& r) {
            // Descending order swaps the operands instead of negating the result. Negation would
            // make equal records each less than the other, which std::stable_sort does not allow.
            const ArchiveInfo& a = ascending ? l : r;
            const ArchiveInfo& b = ascending ? r : l;
            switch (field)
            {
            case 1:
                return a.created < b.created;
            case 2:
                return a.lastBackupTime < b.lastBackupTime;
            case 3:
                // An archive without the attribute counts as an empty text and so comes first in
                // ascending order.
                return AttributeOrEmpty(a, u"display-name") < AttributeOrEmpty(b, u"display-name");
            case 4:
                return AttributeOrEmpty(a, u"resource-type") < AttributeOrEmpty(b, u"resource-type");
            case 5:
                return a.size < b.size;
            default:
                // An unknown field makes all records equal, and the stable sort then leaves their
                // order alone.
                return false;
            }
        });
    }
    return Page(std::move(found), query.paging);
}

std::vector<SliceInfo> ArchiveCatalogue::GetSlices(const ArchiveManagement::SliceSelectionParameters& query) const
{
    ThrowIfFault(*faults_, "catalogue.get_slices");
    std::vector<SliceInfo> found;
    for (const auto& vault : Snapshot())
    {
        // The nil vault id selects every vault, as it does for archives: a backup deletion through the
        // all-zero vault route asks for the backups of its archive with it.
        const bool anyVault = !query.vaultId.empty() && MatchesIdText(query.vaultId, Common::Guid{});
        if (!query.vaultId.empty() && !anyVault && !MatchesIdText(query.vaultId, vault->vaultId))
            continue;
        // Set before the agent filter below, so an archive of another agent still counts as found
        // and ends the search across vaults.
        bool archiveHere = false;
        for (const auto& archive : vault->archives)
        {
            if (!query.archiveId.empty() && !MatchesIdText(query.archiveId, archive.info.archiveId))
                continue;
            archiveHere = true;
            if (!query.agentId.empty() && !EqualNoCase(query.agentId, archive.info.agentId))
                continue;
            for (const auto& backup : archive.backups)
            {
                const SliceInfo& s = backup.info;
                if (!query.sliceIds.empty() &&
                    std::none_of(query.sliceIds.begin(), query.sliceIds.end(),
                                 [&](const Common::String& id) { return MatchesIdText(id, s.id); }))
                    continue;
                // The two switches are independent: a deleted backup needs showDeleted, an
                // existing one showExisting. With both off the result is empty.
                if (s.deleted ? !query.showDeleted : !query.showExisting)
                    continue;
                found.push_back(s);
            }
        }
        // An archive asked for in any vault is the first vault's that holds it, as the archive query
        // finds it first and the deletion then works there only.
        if (anyVault && archiveHere && !query.archiveId.empty())
            break;
    }
    // Creation time is the only sort field handled; for other fields the backups keep the order of
    // the index.
    if (query.sort.HasValue() && query.sort.value.field == 1)
    {
        const bool ascending = query.sort.value.ascending != 0;
        std::stable_sort(found.begin(), found.end(), [&](const SliceInfo& l, const SliceInfo& r) {
            return ascending ? l.created < r.created : r.created < l.created;
        });
    }
    return Page(std::move(found), query.paging);
}

// Copies out one backup and its archive, including a backup marked deleted. On false, both outputs
// are left as they were.
bool ArchiveCatalogue::FindBackup(const Common::Guid& vaultId, const Common::Guid& archiveId,
                                  const Common::Guid& backupId, ArchiveEntry& archive, BackupEntry& backup) const
{
    const auto vault = Find(vaultId);
    if (!vault)
        return false;
    for (const auto& a : vault->archives)
    {
        if (a.info.archiveId != archiveId)
            continue;
        for (const auto& b : a.backups)
        {
            if (b.info.id == backupId)
            {
                archive = a;
                // The caller gets the archive's own data only; the one backup asked for is
                // returned separately.
                archive.backups.clear();
                backup = b;
                return true;
            }
        }
    }
    return false;
}

} // namespace StandIn
