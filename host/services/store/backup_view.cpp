/*
 * Presents the content folder of one backup as a tree of objects whose paths use the backup's own
 * separator. OpenBackupRoot makes the first BackupDir; further folders are opened from a
 * BackupDir's descriptor through OpenFolderBeneath, which follows no links and does not leave that
 * folder. Listing and stat calls give a BackupIterator filled by lstat, and a path to something
 * that is no folder can become an EntryView. Folders and the iterators listing them share one
 * BackupTree, which keeps the root descriptor, volumes and fault points alive. Failures are set as
 * an error on the object.
 */
#include "services/store/backup_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/files/native_names.h"
#include "services/files/posix_dir.h"

namespace StandIn
{

namespace
{

constexpr uint32_t kRegular = 0, kCharDevice = 1, kBlockDevice = 2, kFifo = 3, kSocket = 4, kSymbolicLink = 5;
// Types below this value are entries that are no folders: Describe gives only those a size, and
// OpenItem opens everything from here up as a folder. A volume's fileType must be at least 128 for
// its drive to open that way.
constexpr uint32_t kDirectory = 128;

using Volume = ArchiveManagement::SliceVolumeInfo;

Common::Error MakeError(uint32_t code, const std::string& text, const char* function)
{
    return Common::Error::CreateWithMessage(code, text.c_str(),
                                            Common::MakeLineTag("stand_in/backup_view", function, 1));
}

Common::Error ErrnoError(int error, const std::string& path, const char* function)
{
    const uint32_t code = ErrnoToCode(error);
    const std::string what = code == File::kNotFound       ? "not found in the backup: "
                             : code == File::kAccessDenied ? "access denied in the backup: "
                                                           : std::string(std::strerror(error)) + ": ";
    Common::Error made = MakeError(code, what + path, function);
    Common::AddPosixError(made, error);
    return made;
}

// Entry names keep bytes that are not UTF-8, so every listed name opens again.
std::string Utf8(const Common::String& text)
{
    return NameBytes(text);
}

Common::String Utf16(const char* text)
{
    return NameFromBytes(text, std::strlen(text));
}

// The components of a relative path split on the backup's own separator; false for an absolute path or
// one with "..".
bool SplitPath(const char16_t* path, size_t length, char16_t separator, std::vector<Common::String>& parts)
{
    parts.clear();
    // An empty path passes with no parts and means the folder itself.
    if (length > 0 && path[0] == separator)
        return false;
    Common::String part;
    // Runs one step past the end so that the last part is stored like the others: with '\\',
    // "C:\dir\.\a" gives "C:", "dir" and "a". Doubled or trailing separators leave empty parts,
    // which are dropped.
    for (size_t i = 0; i <= length; ++i)
    {
        if (i == length || path[i] == separator)
        {
            // Refused wherever it stands, even in "a\..\b", which would stay inside the folder.
            if (part == u"..")
                return false;
            if (!part.empty() && part != u".")
                parts.push_back(part);
            part.clear();
        }
        else
            part += path[i];
    }
    return true;
}

// A name holding '/' is no entry of a folder on this machine (only a backup with the separator '\\' can be
// asked for one).
bool HoldsSlash(const std::vector<Common::String>& parts)
{
    for (const auto& part : parts)
        if (part.find(u'/') != Common::String::npos)
            return true;
    return false;
}

// A null text counts as length 0, so SplitPath never reads it.
size_t Length(const char16_t* text)
{
    size_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

uint32_t TypeOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return kDirectory;
    if (S_ISLNK(mode))
        return kSymbolicLink;
    if (S_ISCHR(mode))
        return kCharDevice;
    if (S_ISBLK(mode))
        return kBlockDevice;
    if (S_ISFIFO(mode))
        return kFifo;
    if (S_ISSOCK(mode))
        return kSocket;
    // A mode that matches none of the tests above is reported as a regular file.
    return kRegular;
}

// One entry as lstat describes it.
struct EntryData
{
    Common::String name;
    uint32_t type = kRegular;
    uint64_t size = 0;
    uint64_t lastChange = 0;
    // Stays at this value when lstat failed, so an entry delivered with an error has no real mode.
    uint32_t mode = 0xFFFFFFFFu;
    Common::String linkTarget;
    // False for entries that are no links and for links whose target could not be read;
    // GetLinkTarget then returns null.
    bool hasLinkTarget = false;
};

class BackupDir;

// An iterator over a folder, or an entry object on one entry.
class BackupIterator : public i_dir::iterator
{
public:
    // Over every entry of the folder.
    BackupIterator(std::shared_ptr<const BackupTree> tree, int folderFd, Common::String folderPath, bool atRoot)
        : tree_(std::move(tree)), folderPath_(std::move(folderPath)), atRoot_(atRoot)
    {
        // Opening "." anew gives the iterator its own read position and lifetime: iterators on one
        // folder do not disturb each other, and closedir leaves the folder's descriptor open.
        const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            dir_ = fdopendir(fd);
        if (!dir_)
        {
            // Saved first because close may change errno. fdopendir takes the descriptor over only
            // on success, so after its failure it must be closed here.
            const int error = errno;
            if (fd >= 0)
                close(fd);
            Set(ErrnoError(error, Utf8(folderPath_), "NewIterator"));
            return;
        }
        // The iterator stands on its first entry once constructed; for an empty folder its error
        // is already kEndOfData.
        Next();
    }

    // On one entry.
    explicit BackupIterator(EntryData entry) : entry_(std::move(entry)) {}

    ~BackupIterator() override
    {
        if (dir_)
            closedir(dir_);
    }

    // Moves to the next entry that still exists and sets the error to tell what came. At the end
    // the accessors still return the former entry, so the error must be checked before they are
    // used.
    void Next() override
    {
        // A single-entry iterator ends after its one entry. If the folder could not be opened,
        // this replaces the opening error, so that one must be read before calling Next.
        if (!dir_)
        {
            Set(MakeError(File::kEndOfData, "end of data", "Next"));
            return;
        }
        for (;;)
        {
            // readdir returns null both at the end and on failure; only an errno cleared
            // beforehand tells them apart.
            errno = 0;
            const dirent* found = readdir(dir_);
            if (!found)
            {
                Set(errno ? ErrnoError(errno, Utf8(folderPath_), "Next") : MakeError(File::kEndOfData, "end of data", "Next"));
                return;
            }
            if (!std::strcmp(found->d_name, ".") || !std::strcmp(found->d_name, ".."))
                continue;
            EntryData entry;
            const int error = Describe(dirfd(dir_), found->d_name, entry);
            if (error == ENOENT)
                continue; // removed since it was listed
            // The index passed counts from 0 and skips ".", ".." and vanished entries, so the
            // third entry delivered passes as 2.
            const Common::Error fault =
                tree_->faults->Pass("view.entry", Utf8(folderPath_) + found->d_name, int64_t(delivered_));
            ++delivered_;
            // Stored even when lstat failed, so the caller learns which name the error belongs to
            // and can go on with Next.
            entry_ = std::move(entry);
            if (fault.Failed())
                Set(fault);
            else if (error)
                Set(ErrnoError(error, Utf8(folderPath_) + found->d_name, "Next"));
            else
                Set(Common::Error());
            // Only top folders stand for drives; a folder named "C:" deeper down stays a plain
            // folder.
            if (atRoot_ && entry_.type == kDirectory)
            {
                if (const Volume* volume = FindDrive(*tree_, entry_.name))
                    entry_.type = volume->fileType;
            }
            return;
        }
    }

    const char16_t* GetName() const override { return entry_.name.c_str(); }
    uint64_t GetSize() const override { return entry_.size; }
    uint32_t GetType() const override { return entry_.type; }
    const char16_t* GetLinkTarget() const override
    {
        return entry_.hasLinkTarget ? entry_.linkTarget.c_str() : nullptr;
    }
    uint64_t GetLastChange() const override { return entry_.lastChange; }
    uint32_t GetMode() const override { return entry_.mode; }

    // lstat of one name in a folder; 0 or the errno.
    static int Describe(int folderFd, const char* name, EntryData& entry)
    {
        // Set before lstat so that an entry that fails still has its name.
        entry.name = Utf16(name);
        struct stat st;
        if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        entry.type = TypeOfMode(st.st_mode);
        entry.size = entry.type < kDirectory ? uint64_t(st.st_size) : 0;
        // Whole seconds; times before 1970 become 0 because the field is unsigned.
        entry.lastChange = st.st_mtim.tv_sec > 0 ? uint64_t(st.st_mtim.tv_sec) : 0;
        entry.mode = uint32_t(st.st_mode & 07777);
        if (entry.type == kSymbolicLink)
        {
            char target[4096];
            // readlinkat writes no terminator, so one byte of the buffer is kept for it. A target
            // that cannot be read does not fail the entry.
            const ssize_t n = readlinkat(folderFd, name, target, sizeof target - 1);
            if (n >= 0)
            {
                target[n] = '\0';
                entry.linkTarget = Utf16(target);
                entry.hasLinkTarget = true;
            }
        }
        return 0;
    }

    // The volume a top folder of that name stands for: drive "C" is the folder "C:".
    static const Volume* FindDrive(const BackupTree& tree, const Common::String& name)
    {
        // The result points into tree.volumes, so it is valid only as long as the tree.
        for (const Volume& volume : tree.volumes)
        {
            if (name == volume.drive + u":")
                return &volume;
        }
        return nullptr;
    }

private:
    // Null in a single-entry iterator, where Next returns before using it because dir_ is null
    // too.
    std::shared_ptr<const BackupTree> tree_;
    Common::String folderPath_;
    bool atRoot_ = false;
    DIR* dir_ = nullptr;
    uint64_t delivered_ = 0;
    EntryData entry_;
};

// One entry that is no folder, opened by its path: it describes itself and holds nothing.
class EntryView : public ri_dir
{
public:
    EntryView(EntryData entry, Common::String path, char16_t separator)
        : entry_(std::move(entry)), path_(std::move(path)), separator_(separator)
    {
    }

    ri_dir* OpenSubdir(const char16_t*) override { return Refuse("OpenSubdir"); }
    ri_dir* OpenEntry(const iterator&) override { return Refuse("OpenEntry"); }
    ri_dir* OpenContainer(const char16_t*&) override { return Refuse("OpenContainer"); }
    iterator* NewIterator() override { return Refuse("NewIterator"); }
    iterator* StatEntry(const char16_t*) override { return Refuse("StatEntry"); }
    // Copies what lstat said when the view was opened; later changes on disk do not show.
    iterator* StatSelf() override { return new BackupIterator(entry_); }
    const char16_t* GetPath() const override { return path_.c_str(); }
    char16_t GetSeparator() const override { return separator_; }
    bool IsSeparator(char16_t unit) const override { return unit == separator_; }
    void Release() override { delete this; }

private:
    // nullptr_t converts to both ri_dir* and iterator*, so one helper serves all the refusals.
    std::nullptr_t Refuse(const char* function)
    {
        Set(MakeError(File::kNotFound, "not a folder in the backup: " + Utf8(path_), function));
        return nullptr;
    }

    const EntryData entry_;
    const Common::String path_;
    const char16_t separator_;
};

// One open folder, which owns its descriptor. Lookups start from the descriptor, so they stay with
// the opened folder even if it is renamed; parts_ and path_ only name it for callers, errors and
// fault points.
class BackupDir : public ri_dir
{
public:
    BackupDir(std::shared_ptr<const BackupTree> tree, int fd, std::vector<Common::String> parts)
        : tree_(std::move(tree)), fd_(fd), parts_(std::move(parts))
    {
        // The path ends with a separator, as in "C:\dir\", so an entry name can be appended
        // directly; for the root it is empty.
        for (const auto& part : parts_)
            path_ += part + tree_->separator;
        if (parts_.size() == 1)
            volume_ = BackupIterator::FindDrive(*tree_, parts_[0]);
    }
    ~BackupDir() override { close(fd_); }

    ri_dir* OpenSubdir(const char16_t* path) override { return Open(path, Length(path), "OpenSubdir"); }

    ri_dir* OpenEntry(const iterator& entry) override
    {
        const char16_t* name = entry.GetName();
        const size_t length = Length(name);
        // On this machine a backslash may be part of a file name. Without this test Open would
        // split an entry named "a\b" and look for b inside a.
        if (Common::String(name, length).find(tree_->separator) != Common::String::npos)
        {
            Set(MakeError(File::kAccessDenied, "an entry name holds a separator", "OpenEntry"));
            return nullptr;
        }
        return Open(name, length, "OpenEntry");
    }

    // The folder holding the entry the path names, path advanced to the entry's name. A path without the
    // separator names an item of this folder: that item itself is opened and path advanced to its end,
    // so that the caller describes the opened object.
    ri_dir* OpenContainer(const char16_t*& path) override
    {
        const size_t length = Length(path);
        // Equal to length means no separator was found. For "C:\dir\a" it becomes 6: "C:\dir" is
        // opened and path moves on by 7 to "a". For "dir\" path moves to its end, which leaves an
        // empty name.
        size_t last = length;
        for (size_t i = 0; i < length; ++i)
        {
            if (path[i] == tree_->separator)
                last = i;
        }
        if (last == length)
        {
            ri_dir* item = OpenItem(path, length);
            if (item)
                path += length;
            return item;
        }
        if (last == 0)
        {
            Set(MakeError(File::kAccessDenied, "an absolute path is outside the backup", "OpenContainer"));
            return nullptr;
        }
        ri_dir* container = Open(path, last, "OpenContainer");
        // path moves only on success, so after a failure the caller still holds the whole path.
        if (container)
            path += last + 1;
        return container;
    }

    iterator* NewIterator() override
    {
        // Not null even when the folder cannot be read; the error is then on the iterator, not on
        // this object.
        auto* it = new BackupIterator(tree_, fd_, path_, parts_.empty());
        return it;
    }

    iterator* StatEntry(const char16_t* name) override
    {
        std::vector<Common::String> parts;
        const size_t length = Length(name);
        // Comparing lengths refuses spellings that SplitPath tidies up: "a\" gives one part of
        // size 1 but has length 2. "." gives no part and is refused too.
        if (!SplitPath(name, length, tree_->separator, parts) || parts.size() != 1 || length != parts[0].size())
        {
            Set(MakeError(File::kAccessDenied, "not an entry name of this folder", "StatEntry"));
            return nullptr;
        }
        EntryData entry;
        if (!Describe(parts[0], entry, "StatEntry"))
            return nullptr;
        return new BackupIterator(std::move(entry));
    }

    iterator* StatSelf() override
    {
        EntryData entry;
        struct stat st;
        if (fstat(fd_, &st) != 0)
        {
            Set(ErrnoError(errno, Utf8(path_), "StatSelf"));
            return nullptr;
        }
        entry.name = parts_.empty() ? Common::String() : parts_.back();
        // The size is left at 0, as Describe reports it for folders.
        entry.type = volume_ ? volume_->fileType : kDirectory;
        entry.lastChange = st.st_mtim.tv_sec > 0 ? uint64_t(st.st_mtim.tv_sec) : 0;
        entry.mode = uint32_t(st.st_mode & 07777);
        return new BackupIterator(std::move(entry));
    }

    const char16_t* GetPath() const override { return parts_.empty() ? nullptr : path_.c_str(); }
    char16_t GetSeparator() const override { return tree_->separator; }
    bool IsSeparator(char16_t unit) const override { return unit == tree_->separator; }

    void IOCTL(void* request) override
    {
        // A request begins with its 64-bit code, which decides the struct it is cast to.
        const uint64_t code = request ? *static_cast<const uint64_t*>(request) : 0;
        if (code == File::kVolumeIdCode)
        {
            // Folders other than a drive's top folder succeed with an empty answer: "C:\dir" does
            // not take over the volume of "C:".
            static_cast<File::VolumeIdRequest*>(request)->volumeId = volume_ ? volume_->volumeId : std::string();
            Set(Common::Error());
        }
        else if (code == File::kFileSystemCode)
        {
            static_cast<File::FileSystemRequest*>(request)->fileSystem =
                volume_ ? volume_->fileSystem : Common::String();
            Set(Common::Error());
        }
        else
            ri_dir::IOCTL(request);
    }

    void Release() override { delete this; }

private:
    // The entry of this folder that name names, as lstat describes it; false with the error set.
    bool Describe(const Common::String& name, EntryData& entry, const char* function)
    {
        const std::string utf8 = Utf8(name);
        // lstat would take a name with '/' as a path through several folders, so it is answered as
        // not found without asking.
        const int error = name.find(u'/') != Common::String::npos ? ENOENT
                                                                   : BackupIterator::Describe(fd_, utf8.c_str(), entry);
        if (error)
        {
            Set(ErrnoError(error, Utf8(path_) + utf8, function));
            return false;
        }
        // Types top folders as the listing does, so StatEntry and OpenItem agree with it.
        if (parts_.empty() && entry.type == kDirectory)
        {
            if (const Volume* volume = BackupIterator::FindDrive(*tree_, entry.name))
                entry.type = volume->fileType;
        }
        return true;
    }

    // The item of this folder that a name without separator names: a folder opened, any other entry as
    // a view of that one entry.
    ri_dir* OpenItem(const char16_t* name, size_t length)
    {
        const Common::String text(name, length);
        if (text.empty() || text == u".")
            return Open(u".", 1, "OpenContainer");
        EntryData entry;
        // ".." is tested first so that it is never looked up; lstat would describe the parent
        // folder.
        if (text == u".." || !Describe(text, entry, "OpenContainer"))
        {
            if (text == u"..")
                Set(MakeError(File::kAccessDenied, "a path leaving the backup is refused", "OpenContainer"));
            return nullptr;
        }
        // A link's type is below kDirectory, so it becomes a view of the link itself and is not
        // followed.
        if (entry.type >= kDirectory)
            return Open(name, length, "OpenContainer");
        return new EntryView(std::move(entry), path_ + text, tree_->separator);
    }

    // relative takes only the new parts, since it starts at fd_, while text spells the whole path
    // for errors and the fault point. In "C:\dir", opening "a\.\b" gives "./a/b" and
    // "C:\dir\a\b\".
    ri_dir* Open(const char16_t* path, size_t length, const char* function)
    {
        std::vector<Common::String> parts;
        if (!SplitPath(path, length, tree_->separator, parts))
        {
            Set(MakeError(File::kAccessDenied, "a path leaving the backup is refused", function));
            return nullptr;
        }
        std::vector<Common::String> all = parts_;
        all.insert(all.end(), parts.begin(), parts.end());
        // Keeps the path from being empty when there are no parts; an empty one would fail with
        // ENOENT.
        std::string relative = ".";
        for (const auto& part : parts)
            relative += "/" + Utf8(part);
        Common::String text;
        for (const auto& part : all)
            text += part + tree_->separator;
        if (HoldsSlash(parts))
        {
            Set(ErrnoError(ENOENT, Utf8(text), function));
            return nullptr;
        }
        const Common::Error fault = tree_->faults->Pass("view.open", Utf8(text));
        if (fault.Failed())
        {
            Set(fault);
            return nullptr;
        }
        const int fd = OpenFolderBeneath(fd_, relative);
        if (fd < 0)
        {
            Set(ErrnoError(errno, Utf8(text), function));
            return nullptr;
        }
        return new BackupDir(tree_, fd, std::move(all));
    }

    const std::shared_ptr<const BackupTree> tree_;
    const int fd_;
    const std::vector<Common::String> parts_;
    Common::String path_;
    const Volume* volume_ = nullptr;
};

} // namespace

// Returns a descriptor the caller must close, or -1 with errno set. The kernel checks the whole
// path in one call.
int OpenFolderBeneath(int dirFd, const std::string& relative)
{
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
    // Only a kernel without openat2 leads to the stepwise walk; other failures are the answer.
    if (fd >= 0 || errno != ENOSYS)
        return int(fd);
    return OpenFolderStepwise(dirFd, relative);
}

// Goes one folder at a time because O_NOFOLLOW guards only the last component of a path; a link in
// the middle would be followed otherwise.
int OpenFolderStepwise(int dirFd, const std::string& relative)
{
    // The loop closes current at each step, so it needs a descriptor of its own; dirFd stays the
    // caller's.
    int current = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t start = 0; current >= 0 && start <= relative.size();)
    {
        const size_t slash = relative.find('/', start);
        const size_t end = slash == std::string::npos ? relative.size() : slash;
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        int next = -1;
        if (part == "..")
            errno = EXDEV; // as openat2 answers a step out
        else
        {
            next = openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            // With O_DIRECTORY and O_NOFOLLOW a link can fail with ENOTDIR just as a plain file
            // does, so lstat has to tell them apart.
            if (next < 0 && errno == ENOTDIR)
            {
                struct stat st;
                const bool link = fstatat(current, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
                errno = link ? ELOOP : ENOTDIR; // a link is answered as openat2 answers it
            }
        }
        // close may overwrite the errno of a failed step, which the caller reads. A failed step
        // leaves current at -1, which ends the loop.
        const int error = errno;
        close(current);
        errno = error;
        current = next;
    }
    return current;
}

// The tree takes over rootFd and closes it when its last holder lets go.
BackupTree::BackupTree(int rootFd, std::vector<ArchiveManagement::SliceVolumeInfo> volumes, char16_t separator,
                       std::shared_ptr<FaultFixture> faults)
    : rootFd(rootFd), volumes(std::move(volumes)), separator(separator), faults(std::move(faults))
{
}

BackupTree::~BackupTree()
{
    if (rootFd >= 0)
        close(rootFd);
}

ri_dir* OpenBackupRoot(const std::shared_ptr<const BackupTree>& tree, Common::Error& error)
{
    // BackupDir closes its descriptor, so it gets a new one and rootFd stays usable for further
    // roots.
    const int fd = openat(tree->rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
    {
        // There is no folder object to carry the error yet, so it goes to the caller's variable,
        // which is left untouched on success.
        error = ErrnoError(errno, "content", "OpenBackupRoot");
        return nullptr;
    }
    return new BackupDir(tree, fd, {});
}

} // namespace StandIn
