/*
 * Serves directory roots over Linux descriptors: a PosixDir holds an open folder, a DirIterator
 * lists it and an EntryObject answers for a single entry. The directories of one root share a
 * RootHandle with the root's descriptor, access state, drives source and fault points, so a
 * password accepted through one of them opens the others too. Opening, listing, looking up and
 * changing entries begin with Allowed, and opens and changes then pass a fault point before the
 * system call. Failures are recorded on the object with Set, and methods that return an object
 * return null.
 */
#include "services/files/posix_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/common/error.h"
#include "services/files/native_names.h"
#include "services/stand_in_facility.h"

namespace StandIn
{

namespace
{

constexpr char kSource[] = "host/services/posix_dir";
constexpr uint32_t kCredentialsMissing = 0x4002F;
// Types from 128 up are kinds of folder; the code below relies on that bound when it reports a
// size of 0 for them.
constexpr uint32_t kTypeDirectory = 128;
constexpr uint32_t kTypeDirectoryLink = 151;
constexpr uint32_t kTypeMountPoint = 155;

// The system's text as the message; no cause, so the error's code alone is what the add-on answers.
Common::Error MakeErrnoError(int error, const char* function)
{
    char text[256];
    // This is the GNU strerror_r, which may return a fixed string and leave text unwritten, so
    // only the returned pointer is used.
    const char* message = strerror_r(error, text, sizeof text);
    return Common::Error::CreateWithMessage(ErrnoToCode(error), message, Common::MakeLineTag(kSource, function, 0));
}

// The end of a listing is reported in the same way as a failure and told apart by its code.
Common::Error EndOfData()
{
    return Common::Error::Create(File::kEndOfData, Common::MakeLineTag(kSource, "Next", 0));
}

uint32_t TypeOfMode(mode_t mode)
{
    switch (mode & S_IFMT)
    {
    case S_IFCHR:
        return 1;
    case S_IFBLK:
        return 2;
    case S_IFIFO:
        return 3;
    case S_IFSOCK:
        return 4;
    case S_IFLNK:
        return 5;
    case S_IFDIR:
        return kTypeDirectory;
    default:
        return 0;
    }
}

// A folder whose device differs from that of the folder holding it is where another file system is
// mounted: seen from "/", "/proc" is 155, while an ordinary folder stays 128.
uint32_t TypeOfStat(const struct stat& st, dev_t folderDevice)
{
    const uint32_t type = TypeOfMode(st.st_mode);
    return type == kTypeDirectory && st.st_dev != folderDevice ? kTypeMountPoint : type;
}

// Required before a name goes to unlinkat, renameat2 or mkdirat: they resolve slashes and ".."
// without the confinement that Open applies, and could reach beyond this folder.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// readlinkat adds no terminating zero, so its count sets the length. A failure gives an empty
// string.
std::string ReadLinkAt(int fd, const char* name)
{
    char buffer[PATH_MAX];
    const ssize_t n = readlinkat(fd, name, buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// What every directory of one opened root shares.
struct RootHandle
{
    // Owned by the handle and closed when the last directory sharing it is gone.
    int fd = -1;
    bool confined = false;
    std::string canonical; // the root's real path, without a trailing "/" ("" for "/")
    std::shared_ptr<const RootCredentials> required;
    DrivesSource drives;
    // Starts as NoFaults, so the directories can use it without a null test.
    std::shared_ptr<FaultFixture> faults = NoFaults();
    enum Access
    {
        kNone,
        kGranted,
        kRefused
    };
    // Set by IOCTL and read by Allowed. kNone and kRefused both deny access and differ only in the
    // error reported.
    std::atomic<int> access{kNone};

    ~RootHandle()
    {
        if (fd >= 0)
            close(fd);
    }

    // Opens a folder by its root-relative (confined) or absolute (local) path.
    int Open(const std::string& path) const
    {
        if (!confined)
            return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct open_how how;
        // Zero also covers the mode field, which openat2 requires to be 0 when no file is created.
        std::memset(&how, 0, sizeof how);
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        // The kernel then refuses a path that leaves fd, be it by "..", by an absolute path or by
        // a link, with EXDEV, which ErrnoToCode turns into access denied.
        how.resolve = RESOLVE_BENEATH;
        // The empty path is the root itself, but openat2 does not take an empty name.
        const char* relative = path.empty() ? "." : path.c_str();
        return static_cast<int>(syscall(SYS_openat2, fd, relative, &how, sizeof how));
    }
};

// The path of an open descriptor as the root shows it: "/" first, "/" last.
std::u16string ShownPath(const RootHandle& root, int fd)
{
    // Asks the kernel where the descriptor leads, so links and ".." in the path that was opened
    // are already resolved. With the canonical root "/srv/share", the folder "/srv/share/docs" is
    // shown as "/docs/" and the root itself as "/".
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string real = ReadLinkAt(AT_FDCWD, link);
    if (root.confined && real.compare(0, root.canonical.size(), root.canonical) == 0)
        real.erase(0, root.canonical.size());
    // Also fills an empty text, which makes back() below valid.
    if (real.empty() || real.front() != '/')
        real.insert(real.begin(), '/');
    if (real.back() != '/')
        real += '/';
    return NameFromBytes(real);
}

// One entry: what StatEntry and StatSelf answer.
class EntryObject : public i_dir::iterator
{
public:
    EntryObject(std::u16string name, uint32_t type, uint64_t size, std::u16string target)
        : name_(std::move(name)), type_(type), size_(size), target_(std::move(target))
    {
    }
    // There is nothing after the single entry, so the first step ends the iteration.
    void Next() override { Set(EndOfData()); }
    const char16_t* GetName() const override { return name_.c_str(); }
    uint64_t GetSize() const override { return size_; }
    uint32_t GetType() const override { return type_; }
    const char16_t* GetLinkTarget() const override { return type_ == 5 ? target_.c_str() : nullptr; }

private:
    std::u16string name_;
    uint32_t type_;
    uint64_t size_;
    std::u16string target_;
};

// The entries of a folder by readdir; "." and ".." are left out.
class DirIterator : public i_dir::iterator
{
public:
    // Takes ownership of dir. The folder is expected to end in "/", since names are appended to it
    // directly.
    DirIterator(DIR* dir, dev_t device, std::shared_ptr<FaultFixture> faults, std::string folder)
        : dir_(dir), device_(device), faults_(std::move(faults)), entryPoint_(faults_->PointNamed("files.entry")),
          folder_(std::move(folder))
    {
        // Moves to the first entry at once, so a new iterator can be read without a call to Next;
        // for an empty folder it already carries the end of data.
        Next();
    }
    ~DirIterator() override { closedir(dir_); }

    void Next() override
    {
        // Both caches describe the previous entry and must be dropped before entry_ moves on.
        statDone_ = false;
        nameDone_ = false;
        for (;;)
        {
            // readdir returns null both at the end and on failure and sets errno only on failure,
            // so a value left from an earlier call would turn the end into an error.
            errno = 0;
            entry_ = readdir(dir_);
            if (!entry_)
            {
                Set(errno ? MakeErrnoError(errno, "Next") : EndOfData());
                return;
            }
            const char* name = entry_->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            // The subject is made, and the name converted, only when asked for: a listing passes over
            // entries it does not show.
            const auto subject = [this, name] { return folder_ + name; };
            // The number passed counts the entries from 0, without "." and "..".
            if (Common::Error fault = faults_->Pass(entryPoint_, subject, delivered_++); fault.Failed())
                return Set(fault);
            switch (entry_->d_type)
            {
            case DT_REG:
                type_ = 0;
                break;
            case DT_CHR:
                type_ = 1;
                break;
            case DT_BLK:
                type_ = 2;
                break;
            case DT_FIFO:
                type_ = 3;
                break;
            case DT_SOCK:
                type_ = 4;
                break;
            case DT_LNK:
                type_ = 5;
                break;
            default: // a folder (another device?) or unknown: ask
                // The kinds above need no stat. A folder needs its device number to tell a mount
                // point, and a file system that reports no kind needs the mode; if the stat fails,
                // the type is 0.
                type_ = Stat() ? TypeOfStat(stat_, device_) : 0;
            }
            return;
        }
    }
    const char16_t* GetName() const override
    {
        // Converted once per entry into storage that the next entry reuses, so a returned pointer
        // should not be kept past Next.
        if (!nameDone_ && entry_)
            AssignNameFromBytes(name_, entry_->d_name, std::strlen(entry_->d_name));
        nameDone_ = true;
        return name_.c_str();
    }
    uint64_t GetSize() const override
    {
        // readdir gives no size, so for a plain file this is where the stat is made; a folder
        // gives 0 without one.
        if (type_ >= 128 || !Stat())
            return 0;
        return static_cast<uint64_t>(stat_.st_size);
    }
    uint32_t GetType() const override { return type_; }
    const char16_t* GetLinkTarget() const override
    {
        if (type_ != 5 || !entry_)
            return nullptr;
        // Read again on each call, which replaces the text an earlier call returned.
        target_ = NameFromBytes(ReadLinkAt(dirfd(dir_), entry_->d_name));
        return target_.c_str();
    }

private:
    bool Stat() const
    {
        // Describes a link itself, not its target. A failure is remembered as well, so an entry is
        // asked about at most once.
        if (!statDone_)
            statOk_ = fstatat(dirfd(dir_), entry_->d_name, &stat_, AT_SYMLINK_NOFOLLOW) == 0;
        statDone_ = true;
        return statOk_;
    }

    DIR* dir_;
    dev_t device_;
    // Must stay declared before entryPoint_, which is initialised from it.
    std::shared_ptr<FaultFixture> faults_;
    FaultFixture::Point& entryPoint_;
    std::string folder_;
    int64_t delivered_ = 0;
    struct dirent* entry_ = nullptr;
    mutable bool nameDone_ = false;
    mutable std::u16string name_;
    uint32_t type_ = 0;
    mutable bool statDone_ = false;
    mutable bool statOk_ = false;
    mutable struct stat stat_;
    mutable std::u16string target_;
};

class PosixDir : public rio_dir
{
public:
    // Takes ownership of fd. The path is the one RootHandle::Open takes, relative in a confined
    // root and absolute in the local one, while shown_ comes from the descriptor and differs when
    // a link was followed.
    PosixDir(std::shared_ptr<RootHandle> root, int fd, std::string path)
        : root_(std::move(root)), fd_(fd), path_(std::move(path)), shown_(ShownPath(*root_, fd_))
    {
        struct stat st;
        // The device that entries are compared with to find mount points.
        device_ = fstat(fd_, &st) == 0 ? st.st_dev : 0;
    }
    ~PosixDir() override { close(fd_); }

    rio_dir* OpenSubdir(const char16_t* path) override { return OpenPath(path ? NameBytes(path) : "."); }
    rio_dir* OpenEntry(const iterator& entry) override { return OpenPath(NameBytes(entry.GetName())); }
    rio_dir* OpenContainer(const char16_t*& path) override
    {
        // For "docs/a.txt" the name is "a.txt" and the container "docs/"; for "a.txt" the
        // container is empty and this folder is opened again. The caller's path moves to the last
        // part only on success, and still points into the caller's own string.
        const char16_t* name = path;
        for (const char16_t* p = path; *p; ++p)
        {
            if (*p == u'/')
                name = p + 1;
        }
        const std::u16string container(path, name);
        rio_dir* opened = OpenPath(container.empty() ? "." : NameBytes(container));
        if (opened)
            path = name;
        return opened;
    }
    rio_dir* OpenSpecialDir(uint32_t type) override
    {
        // Another type, or a root without a drives source, is left to the base class. The source
        // is asked on each call, so the folder shows the drives of that moment.
        if (type != kDrivesRootType || !root_->drives)
            return rio_dir::OpenSpecialDir(type);
        return NewDrivesFolder(root_->drives(), shown_);
    }

    iterator* NewIterator() override
    {
        if (!Allowed())
            return nullptr;
        // A fresh open instead of a dup, because a dup would share its read position with fd_ and
        // disturb other iterators.
        const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
        if (!dir)
        {
            // errno is read before close can overwrite it. A failed fdopendir leaves fd with the
            // caller, so it has to be closed here; after success closedir does that.
            Set(MakeErrnoError(errno, "NewIterator"));
            if (fd >= 0)
                close(fd);
            return nullptr;
        }
        return new DirIterator(dir, device_, root_->faults, NameBytes(shown_));
    }
    iterator* StatEntry(const char16_t* name) override
    {
        if (!Allowed())
            return nullptr;
        // A null name becomes an empty one, which fstatat refuses with ENOENT, so the caller gets
        // kNotFound.
        const std::string bytes = name ? NameBytes(name) : std::string();
        struct stat st;
        if (fstatat(fd_, bytes.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        {
            Set(MakeErrnoError(errno, "StatEntry"));
            return nullptr;
        }
        const uint32_t type = TypeOfStat(st, device_);
        const std::u16string target = type == 5 ? NameFromBytes(ReadLinkAt(fd_, bytes.c_str())) : u"";
        return new EntryObject(NameFromBytes(bytes), type, type < 128 ? static_cast<uint64_t>(st.st_size) : 0, target);
    }
    iterator* StatSelf() override
    {
        if (!Allowed())
            return nullptr;
        // The open descriptor is already past any link, so only a look at the folder's name in its
        // parent, without following it, tells whether it was reached through one. The root has no
        // parent here and answers as a plain directory with an empty name.
        std::string last;
        const int parent = OpenParent(last);
        uint32_t type = kTypeDirectory;
        if (parent >= 0)
        {
            struct stat st;
            if (fstatat(parent, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                type = kTypeDirectoryLink;
            close(parent);
        }
        return new EntryObject(NameFromBytes(last), type, 0, u"");
    }
    const char16_t* GetPath() const override { return shown_.c_str(); }
    char16_t GetSeparator() const override { return u'/'; }
    void IOCTL(void* request) override
    {
        // The request carries no type of its own, so its code is checked before the user and
        // password are read; anything else goes to the base class.
        const auto* password = static_cast<const File::SetPasswordRequest*>(request);
        if (!root_->required || !password || password->code != File::kSetPasswordCode)
            return rio_dir::IOCTL(request);
        const std::string user = password->user ? NameBytes(password->user) : std::string();
        std::string secret = password->password ? NameBytes(password->password) : std::string();
        const RootCredentials& required = *root_->required;
        // The sizes are compared first because CRYPTO_memcmp reads the same count from both sides.
        // Its running time does not depend on where the bytes differ.
        const bool match = user == required.user && secret.size() == required.password.size() &&
                           CRYPTO_memcmp(secret.data(), required.password.data(), secret.size()) == 0;
        // Wipes the converted copy once the comparison is done, as the string's destructor would
        // leave the bytes in memory.
        OPENSSL_cleanse(secret.data(), secret.size());
        // Stored in the shared handle, so the outcome holds for all directories of this root, and
        // a wrong password withdraws access granted earlier.
        root_->access = match ? RootHandle::kGranted : RootHandle::kRefused;
        if (!match)
            Set(Common::Error::Create(File::kAccessDenied, Common::MakeLineTag(kSource, "IOCTL", 0)));
    }
    void Release() override { delete this; }

    void DeleteFile(const char16_t* name) override
    {
        const std::string bytes = NameBytes(name);
        // Without AT_REMOVEDIR unlinkat refuses a folder, so this removes files and links only.
        if (CheckName(bytes, "DeleteFile") && unlinkat(fd_, bytes.c_str(), 0) != 0)
            Set(MakeErrnoError(errno, "DeleteFile"));
    }
    void RenameEntry(const char16_t* from, const char16_t* to) override
    {
        const std::string source = NameBytes(from);
        const std::string target = NameBytes(to);
        // RENAME_NOREPLACE makes an existing target fail with EEXIST within the rename itself,
        // leaving no gap between a check and the move. Both names pass the change fault point
        // first, the source before the target.
        if (CheckName(source, "RenameEntry") && CheckName(target, "RenameEntry") &&
            renameat2(fd_, source.c_str(), fd_, target.c_str(), RENAME_NOREPLACE) != 0)
            Set(MakeErrnoError(errno, "RenameEntry"));
    }
    void MakeFolder(const char16_t* name, uint32_t /*flags*/) override
    {
        const std::string bytes = NameBytes(name);
        // The process umask is taken off 0777.
        if (CheckName(bytes, "MakeFolder") && mkdirat(fd_, bytes.c_str(), 0777) != 0)
            Set(MakeErrnoError(errno, "MakeFolder"));
    }
    void RemoveFolder(const char16_t* name) override
    {
        const std::string bytes = NameBytes(name);
        if (bytes != ".")
        {
            if (CheckName(bytes, "RemoveFolder") && unlinkat(fd_, bytes.c_str(), AT_REMOVEDIR) != 0)
                Set(MakeErrnoError(errno, "RemoveFolder"));
            return;
        }
        // This folder itself: through its parent; a folder opened through a link loses only the link.
        if (!Allowed() || !PassChange(NameBytes(shown_)))
            return;
        std::string last;
        const int parent = OpenParent(last);
        // An empty last part means OpenParent found no parent and made no system call, so errno
        // says nothing about it and EBUSY is reported instead.
        if (parent < 0)
            return Set(MakeErrnoError(last.empty() ? EBUSY : errno, "RemoveFolder"));
        struct stat st;
        // A link has to be unlinked like a file, since AT_REMOVEDIR on it fails with ENOTDIR. A
        // failed stat counts as no link.
        const bool link = fstatat(parent, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        if (unlinkat(parent, last.c_str(), link ? 0 : AT_REMOVEDIR) != 0)
            Set(MakeErrnoError(errno, "RemoveFolder"));
        close(parent);
    }

private:
    bool Allowed()
    {
        if (!root_->required)
            return true;
        const int access = root_->access;
        if (access == RootHandle::kGranted)
            return true;
        // The two codes let a caller tell a password not given yet from one that was refused.
        Set(Common::Error::Create(access == RootHandle::kRefused ? File::kAccessDenied : kCredentialsMissing,
                                  Common::MakeLineTag(kSource, "Allowed", 0)));
        return false;
    }

    // On false the error is already set, so callers simply stop. Access is tested before the name,
    // so a caller without it gets the access error whatever the name is.
    bool CheckName(const std::string& name, const char* function)
    {
        if (!Allowed())
            return false;
        if (!IsPlainName(name))
        {
            Set(MakeErrnoError(EINVAL, function));
            return false;
        }
        return PassChange(name);
    }

    bool PassChange(const std::string& name)
    {
        Common::Error fault = root_->faults->Pass("files.change", name);
        if (!fault.Failed())
            return true;
        Set(std::move(fault));
        return false;
    }

    // The path of a name below this folder, as the root opens it.
    std::string Join(const std::string& name) const
    {
        // With path_ "docs" in a confined root, both "a" and "/a" give "docs/a"; in the local root
        // "/a" is absolute and replaces path_. Parts such as ".." stay in the text and are
        // resolved when the path is opened.
        if (name == ".")
            return path_;
        if (!root_->confined && !name.empty() && name.front() == '/')
            return name;
        std::size_t skip = 0;
        if (root_->confined)
        {
            while (skip < name.size() && name[skip] == '/')
                ++skip;
        }
        // No slash is put before a name in the confined root, whose path is empty: "/a" would be
        // absolute and RESOLVE_BENEATH refuses that.
        if (path_.empty() || path_.back() == '/')
            return path_ + name.substr(skip);
        return path_ + "/" + name.substr(skip);
    }

    rio_dir* OpenPath(const std::string& name)
    {
        if (!Allowed())
            return nullptr;
        std::string path = Join(name);
        if (Common::Error fault = root_->faults->Pass("files.open", path); fault.Failed())
        {
            Set(fault);
            return nullptr;
        }
        const int fd = root_->Open(path);
        if (fd < 0)
        {
            Set(MakeErrnoError(errno, "OpenSubdir"));
            return nullptr;
        }
        // The new directory owns fd and keeps the shared handle alive.
        return new PosixDir(root_, fd, std::move(path));
    }

    // The parent folder's descriptor and this folder's last path part; -1 for the root itself.
    int OpenParent(std::string& last) const
    {
        // For "docs/old/" last becomes "old" and the parent path "docs/"; for "docs" the parent
        // path is empty, which Open takes as the confined root. The caller closes the descriptor.
        std::string path = path_;
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        const std::size_t slash = path.rfind('/');
        last = slash == std::string::npos ? path : path.substr(slash + 1);
        // A path that ends in "." or ".." does not give this folder's name in its parent, so it is
        // treated like the root.
        if (last.empty() || last == "." || last == "..")
        {
            last.clear();
            return -1;
        }
        path.resize(slash == std::string::npos ? 0 : slash + 1);
        if (path.empty() && !root_->confined)
            path = "/";
        return root_->Open(path);
    }

    // root_ and fd_ must stay declared before shown_, which is computed from them.
    std::shared_ptr<RootHandle> root_;
    int fd_;
    std::string path_;
    std::u16string shown_;
    dev_t device_ = 0;
};

} // namespace

uint32_t ErrnoToCode(int error)
{
    switch (error)
    {
    case ENOENT:
    case ENOTDIR:
        return File::kNotFound;
    case EEXIST:
        return File::kAlreadyExists;
    case EACCES:
    case EPERM:
    // openat2 reports a path that leaves a confined root as EXDEV.
    case EXDEV:
    case ELOOP:
        return File::kAccessDenied;
    case EINVAL:
    case ENAMETOOLONG:
        return kInvalidParameterCode;
    // The remaining errors share one code; the system's text in the message still tells them
    // apart.
    default:
        return StandInErrorCode(0x1460);
    }
}

std::unique_ptr<rio_dir> OpenDirectoryRoot(const std::string& directory, bool confined,
                                           std::shared_ptr<const RootCredentials> required, DrivesSource drives,
                                           std::shared_ptr<FaultFixture> faults)
{
    auto root = std::make_shared<RootHandle>();
    if (faults)
        root->faults = std::move(faults);
    root->drives = std::move(drives);
    root->confined = confined;
    // Credentials with an empty user count as none, and Allowed then lets every call through.
    root->required = required && !required->user.empty() ? std::move(required) : nullptr;
    root->fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The handle's destructor closes its descriptor, so the early returns leak nothing.
    if (root->fd < 0)
        return nullptr;
    // A second descriptor, because the PosixDir closes its own while the handle's must serve later
    // opens.
    const int fd = openat(root->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", root->fd);
    // Taken from the kernel and not from directory, which may be relative or contain links,
    // because ShownPath compares it with real paths.
    root->canonical = ReadLinkAt(AT_FDCWD, link);
    // Cleared so that ShownPath cuts nothing off and "/docs" keeps its leading slash.
    if (root->canonical == "/")
        root->canonical.clear();
    return std::unique_ptr<rio_dir>(new PosixDir(root, fd, confined ? std::string() : std::string("/")));
}

} // namespace StandIn
