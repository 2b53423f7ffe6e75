/*
 * Keeps vaults as folders on disk, lists them in a registry file and indexes their archives in
 * memory, then answers location and archive calls from those two. A new vault goes through three
 * stages in order: its folders are made, it is written to the registry, and its folder is scanned
 * into the catalogue. A failure before registration takes the new folders away again. Adding,
 * creating and deleting run under createMutex_, while listing and opening work from what the
 * registry and catalogue hand out. Load must run before vaults registered earlier can be found.
 * The two component classes at the end forward to one shared store.
 */
#include "services/store/vault_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <optional>

#include "core/strings/strings.h"
#include "logging/logging_api.h"
#include "services/store/backup_view.h"
#include "services/component_root.h"

namespace StandIn
{

namespace
{

using LocationManagement::LocationInfo;

// The function name ends up in the error's line tag, so helpers pass the public operation they
// serve: ResolveStorageFolder reports as CreateLocation.
Common::Error MakeError(uint32_t code, const std::string& text, const char* function)
{
    return Common::Error::CreateWithMessage(code, text.c_str(),
                                            Common::MakeLineTag("stand_in/vault_store", function, 1));
}

// Takes a printf-style format, so strings must be passed as c_str(). The argument list goes on by
// pointer and has to stay open until the logging call returns.
void Log(uint32_t level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    Logging_LogWithTag("vault_store", level, format, &arguments, Logging::Tag{"stand_in/vault_store", "", 0});
    va_end(arguments);
}

std::string Utf8(const Common::String& text)
{
    return Strings::ConvertToUtf8(text);
}

// A UTF-8 copy of a secret that is wiped when it goes.
struct SecretText
{
    // Converts straight into the member, so no separately returned string is left holding the
    // secret outside the reach of the destructor.
    explicit SecretText(const Common::String& text) { Strings::Utf16ToUtf8(value, text.c_str(), text.size()); }
    ~SecretText()
    {
        // A plain memset just before the memory is freed may be optimised away; OPENSSL_cleanse is
        // not. The check skips the call when there is nothing to wipe.
        if (!value.empty())
            OPENSSL_cleanse(&value[0], value.size());
    }
    std::string value;
};

// Makes the missing folders of path; those it made are added to created (outermost first) when given.
int MakeFolders(const std::string& path, std::vector<std::string>* created = nullptr)
{
    // Grows the path one slash at a time. For "/a/b" the first prefix is empty and skipped, then
    // "/a" and "/a/b" are tried. An empty path makes nothing and fails at the stat below.
    std::string partial;
    size_t start = 0;
    while (start <= path.size())
    {
        const size_t slash = path.find('/', start);
        partial = path.substr(0, slash);
        if (!partial.empty())
        {
            // Only a folder this call really made is recorded, so an undo never touches one that
            // was there before. On a later error the list keeps what was made so far, and the
            // caller has to remove it.
            if (mkdir(partial.c_str(), 0700) == 0)
            {
                if (created)
                    created->push_back(partial);
            }
            else if (errno != EEXIST)
                return errno;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // EEXIST is also what mkdir answers for a plain file or a link, so the whole path is checked
    // once more. stat follows links, so a link to a folder passes and a file gives ENOTDIR.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes a chain of made folders, each inside the one before it, reached one name at a time and left
// through "..", so a chain deeper than a path can spell goes too.
void RemoveFolderChain(const std::vector<std::string>& created)
{
    // Works in two passes: down the chain to the deepest folder that opens, then back up, removing
    // each folder from its parent. No call gets a path longer than the outermost folder's, which
    // is why RemoveMadeFolders falls back on it.
    if (created.empty())
        return;
    int current = open(created.front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    size_t reached = 0;
    // reached is the index in created of the folder that current has open. If a name is gone or
    // has become a link, the descent stops and removal starts from the depth reached.
    while (current >= 0 && reached + 1 < created.size())
    {
        const int next = openat(current, BaseName(created[reached + 1]).c_str(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (next < 0)
            break;
        close(current);
        current = next;
        ++reached;
    }
    if (current < 0)
        return;
    // Counts down to zero without wrapping the unsigned index: with reached at 2 it visits 2, 1
    // and 0.
    for (size_t i = reached + 1; i-- > 0;)
    {
        // A folder is removed through its parent, so the parent is opened before the folder's own
        // descriptor is closed; afterwards there would be no way up.
        const int parent = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(current);
        if (parent < 0)
            return;
        // The result is ignored on purpose of the walk: a folder that is not empty stays, and its
        // parents then stay too because they still hold it.
        unlinkat(parent, BaseName(created[i]).c_str(), AT_REMOVEDIR);
        current = parent;
    }
    close(current);
}

// Removes folders made on the way to a vault that is not registered, innermost first (only empty ones go).
void RemoveMadeFolders(const std::vector<std::string>& created)
{
    // Tries full paths first, which is enough for ordinary depths. If an inner path is too long
    // for rmdir, its parents fail as not empty, so the whole chain is walked again by single
    // names.
    bool tooLong = false;
    for (auto it = created.rbegin(); it != created.rend(); ++it)
    {
        if (rmdir(it->c_str()) != 0 && errno == ENAMETOOLONG)
            tooLong = true;
    }
    if (tooLong)
        RemoveFolderChain(created);
}

// The vault registered on the same folder (device and inode, whatever the spelling or link), if any.
std::optional<VaultRecord> VaultOnFolder(const std::vector<VaultRecord>& vaults, const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat mine;
    // mine is filled only when both calls succeed, and opened guards each later use of it. The
    // descriptor can be closed at once because the comparison needs just the numbers.
    const bool opened = fd >= 0 && fstat(fd, &mine) == 0;
    if (fd >= 0)
        close(fd);
    for (const VaultRecord& known : vaults)
    {
        struct stat theirs;
        // Equal text counts even when the folder is missing or unreadable. Otherwise both must
        // exist: if /srv/b is a link to /srv/a, both give the same device and inode and count as
        // one folder.
        if (known.folder == folder ||
            (opened && stat(known.folder.c_str(), &theirs) == 0 && theirs.st_dev == mine.st_dev &&
             theirs.st_ino == mine.st_ino))
            return known;
    }
    return std::nullopt;
}

// The folder of a storage uri: an absolute one as given, a relative one below the vault root, reached
// without "..", absolute parts or links. Creates the folders that are missing and adds them to created.
Common::Error ResolveStorageFolder(const std::string& vaultRoot, const std::string& uri, std::string& folder,
                                   std::vector<std::string>& created)
{
    if (!uri.empty() && uri[0] == '/')
    {
        folder = uri;
        // Trailing slashes go so that the stored text has one form: "/data/v//" becomes "/data/v",
        // while "/" stays as it is.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const int error = MakeFolders(folder, &created);
        return error ? MakeError(File::kAccessDenied, "cannot create " + folder + ": " + std::strerror(error),
                                 "CreateLocation")
                     : Common::Error();
    }
    // A ".." anywhere is refused before any folder is made, so a refused uri creates nothing.
    for (size_t start = 0; start <= uri.size();)
    {
        // A backslash separates parts too, so "a\..\b" is refused like "a/../b". In the latter the
        // second part starts at 2 and ends at 4, which is exactly "..". Names such as "..a" pass.
        const size_t slash = uri.find_first_of("/\\", start);
        const size_t end = slash == std::string::npos ? uri.size() : slash;
        if (uri.compare(start, end - start, "..") == 0)
            return MakeError(File::kAccessDenied, "a storage uri may not leave the vault root", "CreateLocation");
        start = end + 1;
    }
    if (const int error = MakeFolders(vaultRoot, &created))
        return MakeError(File::kAccessDenied, "cannot create " + vaultRoot + ": " + std::strerror(error),
                         "CreateLocation");
    // The root itself may be a link, as it is opened without O_NOFOLLOW; the parts below it may
    // not.
    int current = open(vaultRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = current < 0 ? errno : 0;
    folder = vaultRoot;
    size_t start = 0;
    bool any = false;
    // Walks down holding one open descriptor, so each part is made and opened inside the folder
    // just reached instead of being looked up again from the root. "a//./b" ends at <root>/a/b.
    while (current >= 0 && start <= uri.size())
    {
        const size_t slash = uri.find_first_of("/\\", start);
        const std::string part = uri.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? uri.size() + 1 : slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            close(current);
            return MakeError(File::kAccessDenied, "a storage uri may not leave the vault root", "CreateLocation");
        }
        // Extended before the attempt, so that the error text below names the part that failed.
        folder += "/" + part;
        int next = -1;
        const bool made = mkdirat(current, part.c_str(), 0700) == 0;
        if (made)
            created.push_back(folder);
        // An existing folder is entered as well as a new one, but an existing file or link fails
        // to open here. When mkdirat fails for another reason, next stays -1 and errno is still
        // the one from mkdirat.
        if (made || errno == EEXIST)
            next = openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        // errno has to be saved before close, which may change it.
        error = next < 0 ? errno : 0;
        close(current);
        current = next;
        any = true;
    }
    if (current < 0)
        return MakeError(File::kAccessDenied, "cannot create the vault folder " + folder + ": " + std::strerror(error),
                         "CreateLocation");
    close(current);
    // A uri such as "." or an empty one passes the loop without naming a part. It is refused,
    // since the vault would otherwise be the root that holds the other relative vaults.
    if (!any)
        return MakeError(File::kAccessDenied, "a storage uri must name a folder", "CreateLocation");
    return Common::Error();
}

// One opened backup. It shares ownership of the tree, and hands that share on when the root
// directory is opened.
class StoredSlice : public ArchiveManagement::Slice
{
public:
    explicit StoredSlice(std::shared_ptr<const BackupTree> tree) : tree_(std::move(tree)) {}

    void OpenRootDirectory(Common::Error& error, ri_dir*& root) override
    {
        // Cleared first, so the caller sees null when the fault point answers an error and the
        // root is never opened.
        root = nullptr;
        error = tree_->faults->Pass("slice.root");
        if (!error.Failed())
            root = OpenBackupRoot(tree_, error);
    }

    void GetVolumes(Common::Error& error, std::vector<ArchiveManagement::SliceVolumeInfo>& volumes) override
    {
        error = tree_->faults->Pass("slice.volumes");
        // Appends to the caller's list and leaves what is already in it.
        if (!error.Failed())
            volumes.insert(volumes.end(), tree_->volumes.begin(), tree_->volumes.end());
    }

private:
    const std::shared_ptr<const BackupTree> tree_;
};

} // namespace

// The members are initialised in the order the class declares them, with faults_ last. That is why
// faults is copied into the registry and catalogue first and moved only at the end.
VaultStore::VaultStore(const std::string& stateDir, const std::string& vaultRoot,
                       std::shared_ptr<FaultFixture> faults)
    : registry_(stateDir, faults),
      catalogue_(faults),
      vaultRoot_(vaultRoot.empty() ? stateDir + "/vaults" : vaultRoot),
      faults_(std::move(faults))
{
}

void VaultStore::Load()
{
    registry_.Load();
    for (const auto& vault : registry_.Vaults())
    {
        // RefreshVault puts nothing in the catalogue when it fails, so an empty index is stored
        // here to keep the vault known with no archives.
        if (RefreshVault(vault.id).Failed())
            catalogue_.Replace(std::make_shared<VaultIndex>(VaultIndex{vault.id, {}}));
    }
}

Common::Error VaultStore::AddVault(const VaultRecord& vault)
{
    // Held from the duplicate check to the registration; otherwise two calls for one folder could
    // both find it free and both register it.
    std::lock_guard<std::mutex> lock(createMutex_);
    std::vector<std::string> created;
    // The folders come before the duplicate check because comparing device and inode needs a
    // folder that exists.
    if (const int made = MakeFolders(ArchivesFolder(vault.folder), &created))
    {
        RemoveMadeFolders(created);
        return MakeError(File::kAccessDenied, "cannot create " + vault.folder + ": " + std::strerror(made), "AddVault");
    }
    if (VaultOnFolder(registry_.Vaults(), vault.folder))
    {
        RemoveMadeFolders(created);
        return MakeError(kLocationExists, "a vault of that folder is registered", "AddVault");
    }
    // Once this succeeds the vault stays registered. The result of the scan is not passed on, so a
    // folder that cannot be indexed does not turn the call into a failure.
    Common::Error error = registry_.Add(vault);
    if (error.Failed())
        RemoveMadeFolders(created);
    else
        RefreshVault(vault.id);
    return error;
}

Common::Error VaultStore::RefreshVault(const Common::Guid& id)
{
    // Must not take createMutex_: AddVault and CreateLocation call this while holding it, and a
    // std::mutex cannot be locked twice by one thread.
    const auto vault = registry_.Find(id);
    if (!vault)
        return MakeError(kLocationNotFound, "vault " + Common::Guid::ToString(id) + " is not registered",
                         "RefreshVault");
    std::vector<std::string> problems;
    try
    {
        // The new index is complete before it replaces the old one, so a scan that throws leaves
        // the catalogue as it was.
        auto index = std::make_shared<VaultIndex>(ScanVault(id, vault->folder, problems));
        catalogue_.Replace(std::move(index));
    }
    catch (const std::runtime_error& failure)
    {
        Log(3, "vault %s not indexed: %s", Common::Guid::ToString(id).c_str(), failure.what());
        return MakeError(kViewFailure, failure.what(), "RefreshVault");
    }
    // Entries the scan could not use are logged and do not fail the refresh.
    for (const auto& problem : problems)
        Log(3, "left out of the catalogue: %s", problem.c_str());
    return Common::Error();
}

namespace
{

// What the files below a folder take on disk; links are not followed.
uint64_t DiskUsage(const std::string& folder)
{
    uint64_t used = 0;
    std::error_code code;
    // Errors go into code instead of being thrown. The walk ends at the first one and the sum so
    // far is returned, so a missing folder counts as 0.
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied, code);
         !code && it != std::filesystem::recursive_directory_iterator(); it.increment(code))
    {
        struct stat entry;
        // st_blocks counts units of 512 bytes whatever the file system's block size. A 10-byte
        // file that takes one 4096-byte block has 8 of them and adds 4096.
        if (lstat(it->path().c_str(), &entry) == 0 && S_ISREG(entry.st_mode))
            used += uint64_t(entry.st_blocks) * 512;
    }
    return used;
}

} // namespace

LocationInfo VaultStore::Describe(const VaultRecord& vault, bool withStats) const
{
    LocationInfo info;
    info.id = vault.id;
    // The uri given out is the resolved folder, not the storage uri from the settings.
    // DeleteLocations compares against this same text.
    info.uri = Strings::StringFromUtf8(vault.folder.c_str());
    info.storageType = vault.storageType;
    info.hostname = u"localhost";
    info.attributes = vault.attributes;
    info.settings = vault.settings;
    struct stat st;
    // Checked on disk at each call, so a vault whose folder has gone is still described, but as
    // not consistent.
    info.consistent = stat(vault.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // Statistics cost a walk over the archive files, so callers ask for them only when needed.
    // Without them the fields keep their defaults.
    if (withStats)
    {
        uint32_t archives = 0, backups = 0;
        uint64_t occupied = 0, original = 0;
        // A vault without an index is described with zero archives and backups.
        if (const auto index = catalogue_.Find(vault.id))
        {
            for (const auto& archive : index->archives)
            {
                ++archives;
                backups += uint32_t(archive.backups.size());
                occupied += archive.info.size;
                original += archive.info.originalDataSize;
            }
        }
        auto& stats = info.statistics;
        stats.archiveCount = archives;
        stats.backupCount = backups;
        // Measured on disk, whereas the local named occupied is the sum of the catalogue's archive
        // sizes and goes to backedUpDataSize.
        stats.occupiedDataSize = DiskUsage(ArchivesFolder(vault.folder));
        stats.backedUpDataSize = occupied;
        stats.originalDataSize = original;
        struct statvfs fs;
        if (statvfs(vault.folder.c_str(), &fs) == 0)
        {
            // Widened before multiplying so that large volumes do not overflow: 2,000,000 blocks
            // of 4096 bytes are 8,192,000,000 bytes. Free space uses f_bavail, which leaves out
            // blocks reserved for the superuser.
            stats.totalSpace = uint64_t(fs.f_blocks) * fs.f_frsize;
            stats.freeSpace = uint64_t(fs.f_bavail) * fs.f_frsize;
        }
    }
    return info;
}

Common::Error VaultStore::GetLocations(const LocationManagement::GetLocationsOptions& options,
                                       std::vector<LocationInfo>& locations) const
{
    // One copy serves the whole call, so the id check and the filters below see the same vaults
    // even if another thread changes the registry.
    const std::vector<VaultRecord> vaults = registry_.Vaults();
    for (const auto& id : options.ids)
    {
        // One unknown id fails the whole query before anything is added to locations.
        if (std::none_of(vaults.begin(), vaults.end(), [&](const VaultRecord& v) { return v.id == id; }))
            return MakeError(kLocationNotFound, "vault " + Common::Guid::ToString(id) + " not found", "GetLocations");
    }
    // Field 4 sorts by total space, which Describe fills in only with statistics.
    const bool needStats = options.includeStats || (options.sorting.HasValue() && options.sorting.value.field == 4);
    std::vector<LocationInfo> found;
    for (const auto& vault : vaults)
    {
        // An empty filter lets everything through; filters that are set must all match.
        if (!options.ids.empty() && std::find(options.ids.begin(), options.ids.end(), vault.id) == options.ids.end())
            continue;
        if (!options.storageTypes.empty() && std::find(options.storageTypes.begin(), options.storageTypes.end(),
                                                       vault.storageType) == options.storageTypes.end())
            continue;
        LocationInfo info = Describe(vault, needStats);
        // Tested after Describe because it compares the converted uri that Describe produces.
        if (!options.uris.empty() && std::find(options.uris.begin(), options.uris.end(), info.uri) == options.uris.end())
            continue;
        found.push_back(std::move(info));
    }
    if (options.sorting.HasValue())
    {
        const auto field = options.sorting.value.field;
        const bool ascending = options.sorting.value.ascending;
        // Descending order swaps the operands instead of negating the result, which would make
        // equal entries compare as less than each other. Ties keep registry order in both
        // directions, and so does the whole list for an unknown field.
        std::stable_sort(found.begin(), found.end(), [&](const LocationInfo& l, const LocationInfo& r) {
            const LocationInfo& a = ascending ? l : r;
            const LocationInfo& b = ascending ? r : l;
            switch (field)
            {
            case 0:
                return a.settings.name < b.settings.name;
            case 1:
                return a.hostname < b.hostname;
            case 2:
                return a.settings.storageUri < b.settings.storageUri;
            case 3:
                return a.storageType < b.storageType;
            case 4:
                return a.statistics.totalSpace.value < b.statistics.totalSpace.value;
            default:
                return false;
            }
        });
    }
    // Statistics gathered only for sorting are blanked again, as the caller did not ask for them.
    if (!options.includeStats && needStats)
    {
        for (auto& info : found)
            info.statistics = LocationManagement::LocationStatistics();
    }
    if (options.paging.HasValue())
    {
        // The page marker is a decimal count of entries to skip; other text counts as 0. With 4
        // entries, after "3" and limit 2, one entry is returned. A number too large for strtoull
        // comes back as the maximum and is cut to the list size, keeping the erase in range.
        uint64_t skip = 0;
        const std::string& after = options.paging.value.after;
        if (!after.empty() && std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; }))
            skip = std::min<uint64_t>(std::strtoull(after.c_str(), nullptr, 10), found.size());
        found.erase(found.begin(), found.begin() + skip);
        // A limit of 0 means no limit.
        if (options.paging.value.limit != 0 && found.size() > options.paging.value.limit)
            found.resize(options.paging.value.limit);
    }
    locations.insert(locations.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return Common::Error();
}

Common::Error VaultStore::CreateLocation(const LocationManagement::LocationSettings& settings,
                                         LocationInfo& location)
{
    std::lock_guard<std::mutex> lock(createMutex_);
    if (settings.storageUri.empty())
        return MakeError(File::kAccessDenied, "a vault needs a storage uri", "CreateLocation");
    for (const auto& vault : registry_.Vaults())
    {
        // Catches a repeated uri by its text before any folder is made. The existing vault is
        // returned together with the error, so the caller can see which one it met.
        if (vault.settings.storageUri == settings.storageUri)
        {
            location = Describe(vault, false);
            return MakeError(kLocationExists, "a vault of that storage uri is registered", "CreateLocation");
        }
    }
    VaultRecord vault;
    Common::Guid::Generate(vault.id);
    vault.settings = settings;
    vault.settings.credentialsSecret.clear(); // never kept
    vault.storageType = settings.removableSettings.behavior == 1 ? LocationManagement::kStorageTypeRemovableDrive
                                                                 : LocationManagement::kStorageTypeLocalFolder;
    // Whatever fails before the vault is registered takes the folders made for it away again.
    std::vector<std::string> created;
    // From here each step runs only if the one before succeeded, so every failure reaches the
    // single undo below. That includes a failure halfway through, when created already holds some
    // folders.
    Common::Error error = ResolveStorageFolder(vaultRoot_, Utf8(settings.storageUri), vault.folder, created);
    if (!error.Failed())
    {
        if (const int made = MakeFolders(ArchivesFolder(vault.folder), &created))
            error = MakeError(File::kAccessDenied,
                              "cannot create the archives folder: " + std::string(std::strerror(made)),
                              "CreateLocation");
    }
    if (!error.Failed())
    {
        // Two vaults on one folder would list the same archives twice and reach each other's deletions.
        if (const auto known = VaultOnFolder(registry_.Vaults(), vault.folder))
        {
            location = Describe(*known, false);
            error = MakeError(kLocationExists, "a vault of that folder is registered", "CreateLocation");
        }
    }
    // Comes last, so that no later step has to take a registration back.
    if (!error.Failed())
        error = registry_.Add(vault);
    if (error.Failed())
    {
        RemoveMadeFolders(created);
        return error;
    }
    RefreshVault(vault.id);
    location = Describe(vault, false);
    return Common::Error();
}

Common::Error VaultStore::DeleteLocations(const std::vector<Common::String>& uris)
{
    std::lock_guard<std::mutex> lock(createMutex_);
    const std::vector<VaultRecord> vaults = registry_.Vaults();
    std::vector<Common::Guid> ids;
    // Every uri is resolved before anything is removed, so one unknown uri leaves all vaults
    // registered. The text must match exactly: "/srv/v/" does not find "/srv/v".
    for (const auto& uri : uris)
    {
        const auto found = std::find_if(vaults.begin(), vaults.end(), [&](const VaultRecord& v) {
            return Strings::StringFromUtf8(v.folder.c_str()) == uri;
        });
        if (found == vaults.end())
            return MakeError(kLocationNotFound, "no vault at " + Utf8(uri), "DeleteLocations");
        ids.push_back(found->id);
    }
    // The registry goes first: if its write fails, the indexes stay and the vaults remain usable.
    // This method removes no folders.
    Common::Error error = registry_.Remove(ids);
    if (error.Failed())
        return error;
    for (const auto& id : ids)
        catalogue_.Drop(id);
    return Common::Error();
}

void VaultStore::Open(Common::Error& error, const ArchiveManagement::SliceInfo& slice,
                      const Common::String& archivePassword, const ArchiveManagement::Credentials& vaultCredentials,
                      std::unique_ptr<ArchiveManagement::Slice>& opened) const
{
    // The checks run in a fixed order: fault point, lookup, vault credentials, archive password,
    // content folder. opened is assigned only after all of them pass.
    error = faults_->Pass("browser.open");
    if (error.Failed())
        return;
    const auto vault = registry_.Find(slice.vaultId);
    ArchiveEntry archive;
    BackupEntry backup;
    // An unregistered vault and an unknown backup give the same error. On success archive and
    // backup are filled in for the steps below.
    if (!vault || !catalogue_.FindBackup(slice.vaultId, slice.archiveId, slice.id, archive, backup))
    {
        error = MakeError(File::kNotFound, "backup " + Common::Guid::ToString(slice.id) + " not found", "Open");
        return;
    }
    // An empty verifier means the vault asks for no credentials, and whatever the caller sent is
    // ignored.
    if (!vault->credentialVerifier.Empty())
    {
        const SecretText password(vaultCredentials.second);
        // Missing and wrong credentials share one error code and differ only in the text. A user
        // without a password counts as wrong, not missing.
        if (vaultCredentials.first.empty() && password.value.empty())
        {
            error = MakeError(kPasswordRequired, "the vault needs credentials", "Open");
            return;
        }
        if (Utf8(vaultCredentials.first) != vault->credentialUser || !Verify(vault->credentialVerifier, password.value))
        {
            error = MakeError(kPasswordRequired, "the vault credentials are wrong", "Open");
            return;
        }
    }
    // Independent of the vault's credentials: a backup may need both, either or neither.
    if (!archive.password.Empty())
    {
        const SecretText password(archivePassword);
        if (password.value.empty())
        {
            error = MakeError(kPasswordRequired, "the archive needs a password", "Open");
            return;
        }
        if (!Verify(archive.password, password.value))
        {
            error = MakeError(kPasswordRequired, "the archive password is wrong", "Open");
            return;
        }
    }
    const std::string content = backup.folder + "/content";
    // O_NOFOLLOW refuses a content entry that is itself a link, and O_DIRECTORY one that is a
    // file.
    const int fd = open(content.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
    {
        error = MakeError(File::kNotFound, "the backup's content cannot be opened: " + std::string(std::strerror(errno)),
                          "Open");
        return;
    }
    // The descriptor goes into the tree and is not closed here. The slice keeps the tree alive,
    // together with the volumes and separator taken from the catalogue entry.
    opened = std::make_unique<StoredSlice>(
        std::make_shared<const BackupTree>(fd, backup.volumes, backup.separator, faults_));
    error = Common::Error();
}

StoreLocationManager::StoreLocationManager(std::shared_ptr<VaultStore> store) : store_(std::move(store))
{
    RegisterInterface<LocationManagement::LocationManager>(this);
}

Common::Error StoreLocationManager::GetLocations(const LocationManagement::GetLocationsOptions& options,
                                                 std::vector<LocationInfo>& locations)
{
    return store_->GetLocations(options, locations);
}

// The text argument is ignored.
Common::Error StoreLocationManager::CreateLocation(const LocationManagement::LocationSettings& settings,
                                                   const Common::String&, LocationInfo& location)
{
    return store_->CreateLocation(settings, location);
}

Common::Error StoreLocationManager::DeleteLocations(const std::vector<Common::String>& uris)
{
    return store_->DeleteLocations(uris);
}

// One object serves both interfaces, so each is registered separately.
StoreArchiveComponent::StoreArchiveComponent(std::shared_ptr<VaultStore> store) : store_(std::move(store))
{
    RegisterInterface<ArchiveManagement::CacheManager>(this);
    RegisterInterface<ArchiveManagement::ArchiveBrowser>(this);
}

std::vector<ArchiveManagement::ArchiveInfo> StoreArchiveComponent::GetArchives(
    const Common::String&, const ArchiveManagement::ArchiveQueryParameters& query)
{
    // Passes an empty name list; ListArchives makes the same call with the caller's names. The
    // last argument tells the two apart.
    return store_->Catalogue().GetArchives(query, {}, "catalogue.get_archives");
}

std::vector<ArchiveManagement::ArchiveInfo> StoreArchiveComponent::ListArchives(
    const Common::String&, const std::vector<Common::String>& names,
    const ArchiveManagement::ArchiveQueryParameters& query)
{
    return store_->Catalogue().GetArchives(query, names, "catalogue.list_archives");
}

std::vector<ArchiveManagement::SliceInfo> StoreArchiveComponent::GetSlices(
    const ArchiveManagement::SliceSelectionParameters& query)
{
    return store_->Catalogue().GetSlices(query);
}

void StoreArchiveComponent::Open(Common::Error& error, const ArchiveManagement::SliceInfo& slice,
                                 const Common::String& archivePassword,
                                 const ArchiveManagement::Credentials& vaultCredentials,
                                 std::unique_ptr<ArchiveManagement::Slice>& opened)
{
    store_->Open(error, slice, archivePassword, vaultCredentials, opened);
}

void AddStoreComponents(ComponentRoot& components, const std::shared_ptr<VaultStore>& store)
{
    // Both components get the same store, so a vault created through the location manager has its
    // archives visible to the archive component without a reload.
    components.Add(LocationManagement::kLocationManagerComponentId, std::make_shared<StoreLocationManager>(store));
    components.Add(ArchiveManagement::kArchiveComponentId, std::make_shared<StoreArchiveComponent>(store));
}

} // namespace StandIn
