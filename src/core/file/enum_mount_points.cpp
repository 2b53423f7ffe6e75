/*
 * Reads the mount table into a list and hands out cursors over it. EnumerateMountPoints tries the
 * mountinfo table first and the older mounts table only if that cannot be opened; both readers
 * pass their entries to AddMount, which filters, classifies and converts them to UTF-16. The list
 * is then sorted, reduced to one mount per path and no longer changed, so an enumerator and its
 * clones can share it while each keeps its own position. A caller must call Next before reading a
 * mount.
 */
#include "core/include/file/enum_mount_points.h"

#include <mntent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>

#include "core/common/error.h"
#include "core/common/mount_table.h"
#include "core/common/resources.h"
#include "core/common/safe_close.h"
#include "core/include/file/native_charset.h"

namespace
{

using Info = MountPointEnumerator::MountPointInfo;
using MountList = std::list<Info>;

constexpr const char* kUnit = "core/file/enum_mount_points";
constexpr uint32_t kNoCurrentMountCode = 0x4001F;
constexpr uint32_t kNoCurrentMountMessage = 7339;
constexpr uint32_t kNoTableCode = 0x40007;
constexpr uint32_t kNoTableMessage = 7358;
constexpr std::size_t kEntryBuffer = 4096;

class MountPointEnumeratorImpl : public MountPointEnumerator
{
public:
    // The position is initialised from mounts_, which works because mounts_ is declared before it.
    explicit MountPointEnumeratorImpl(std::shared_ptr<const MountList> mounts)
        : mounts_(std::move(mounts)), position_(mounts_->end())
    {
    }

    // The first call moves to the beginning, later ones step on. At the end the position stays
    // put, so further calls keep answering false and never step past the end.
    bool Next() override
    {
        if (beforeFirst_)
        {
            beforeFirst_ = false;
            position_ = mounts_->begin();
        }
        else if (position_ != mounts_->end())
            ++position_;
        return position_ != mounts_->end();
    }

    const Info& GetMountPoint() override
    {
        if (beforeFirst_ || position_ == mounts_->end())
            throw Common::Error::CreateWithWideMessage(kNoCurrentMountCode, Resources::GetText(kNoCurrentMountMessage),
                                                       Common::MakeLineTag(kUnit, "GetMountPoint", 85));
        return *position_;
    }

    void Reset() override
    {
        beforeFirst_ = true;
        position_ = mounts_->end();
    }

    std::unique_ptr<MountPointEnumerator> Clone() override
    {
        // Only the shared pointer is copied. The list lives until the last enumerator over it is
        // gone.
        return std::make_unique<MountPointEnumeratorImpl>(mounts_);
    }

private:
    const std::shared_ptr<const MountList> mounts_;
    bool beforeFirst_ = true;
    MountList::const_iterator position_;
};

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix is compared by what it has and so does not match.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool IsBlockDevice(const std::string& source)
{
    struct stat status;
    // Sources that are not paths, such as "tmpfs" or "proc", normally fail stat and so do not
    // count as devices.
    return stat(source.c_str(), &status) == 0 && S_ISBLK(status.st_mode);
}

// The file-system name that the table gives for "/", or empty.
std::string RootSource(const std::string& mtab)
{
    std::string source;
    FILE* table = setmntent(mtab.c_str(), "r");
    if (!table)
        return source;
    mntent entry;
    char buffer[kEntryBuffer];
    // The strings in entry point into buffer and are overwritten by the next read, so the name is
    // copied into source before the table is closed.
    while (getmntent_r(table, &entry, buffer, sizeof buffer))
    {
        if (std::strcmp(entry.mnt_dir, "/") == 0)
        {
            source = entry.mnt_fsname;
            break;
        }
    }
    endmntent(table);
    return source;
}

uint32_t MountType(const std::string& mountPoint, const std::string& fileSystem, const std::string& source)
{
    // The order decides: a root mounted over nfs is local (0), while nfs elsewhere is network (1).
    // An ext4 mount from the block device /dev/sda1 gives 0, and tmpfs on /run falls through to 2.
    if (mountPoint == "/")
        return 0;
    if (fileSystem == "smbfs" || fileSystem == "cifs" || fileSystem == "nfs")
        return 1;
    // Sources with these two prefixes skip the device test, so even a real block device under such
    // a name is local only if its file system is listed below.
    if (!StartsWith(source, "/dev/dravk") && !StartsWith(source, "/dev/eltrix") && IsBlockDevice(source))
        return 0;
    if (fileSystem == "nssvol" || fileSystem == "zfs")
        return 0;
    return 2;
}

// Adds the mount unless a rule drops it; root is null when the table gives none.
void AddMount(MountList& mounts, const File::MountTables& tables, const std::string& mountPoint,
              const std::string* root, const std::string& fileSystem, std::string source)
{
    if (fileSystem == "rootfs" || StartsWith(mountPoint, "/home/virtfs/"))
        return;
    // This rule needs the root field, which only mountinfo supplies; entries from the fallback
    // table pass null and are kept.
    if (mountPoint.find("/cagefs-skeleton") != std::string::npos && root && *root != "/")
        return;
    const uint32_t type = MountType(mountPoint, fileSystem, source);
    // The name stands for the root device without saying which one it is, so the mtab entry for
    // "/" is used. If that table cannot be read or has no such entry, the name stays as it is.
    if (source == "/dev/root")
    {
        const std::string replacement = RootSource(tables.mtab);
        if (!replacement.empty())
            source = replacement;
    }
    mounts.push_back({NativeToUtf16(mountPoint.c_str()), NativeToUtf16(source.c_str()), type});
}

bool ReadMountInfo(MountList& mounts, const File::MountTables& tables)
{
    // The "e" asks for close-on-exec, so child programs do not inherit the descriptor.
    FILE* file = std::fopen(tables.mountInfo.c_str(), "re");
    if (!file)
        return false;
    // getline allocates this buffer and enlarges it as needed, so one free after the loop covers
    // all lines.
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, file)) >= 0)
    {
        Common::MountInfoLine entry;
        // A line that does not parse is skipped and the rest are still read.
        if (Common::ParseMountInfoLine(std::string(line, static_cast<std::size_t>(length)), entry))
            AddMount(mounts, tables, entry.mountPoint, &entry.root, entry.fileSystem, entry.source);
    }
    std::free(line);
    Common::SafeFclose(file);
    return true;
}

// False with errno set when the table cannot be opened.
bool ReadMounts(MountList& mounts, const File::MountTables& tables)
{
    FILE* table = setmntent(tables.mounts.c_str(), "r");
    if (!table)
        return false;
    mntent entry;
    char buffer[kEntryBuffer];
    while (getmntent_r(table, &entry, buffer, sizeof buffer))
        AddMount(mounts, tables, entry.mnt_dir, nullptr, entry.mnt_type, entry.mnt_fsname);
    endmntent(table);
    return true;
}

} // namespace

namespace File
{

std::unique_ptr<MountPointEnumerator> EnumerateMountPoints(const MountTables& tables)
{
    auto mounts = std::make_shared<MountList>();
    // The second table is read only when the first cannot be opened; a first table that opens but
    // yields no mounts is accepted as it is.
    if (!ReadMountInfo(*mounts, tables) && !ReadMounts(*mounts, tables))
    {
        // Saved at once, because building the error below may change errno.
        const int failure = errno;
        Common::Error error = Common::Error::CreateWithWideMessage(
            kNoTableCode, Resources::GetText(kNoTableMessage), Common::MakeLineTag(kUnit, "EnumerateMountPoints", 443));
        Common::AddPosixError(error, failure);
        throw error;
    }
    mounts->sort([](const Info& a, const Info& b) { return a.path < b.path; }); // stable
    // unique drops only neighbours, so the sort must come first. As the sort keeps equal paths in
    // table order, the entry listed first for a path is the one that remains.
    mounts->unique([](const Info& a, const Info& b) { return a.path == b.path; });
    return std::make_unique<MountPointEnumeratorImpl>(mounts);
}

} // namespace File

std::unique_ptr<MountPointEnumerator> EnumerateMountPoints()
{
    return File::EnumerateMountPoints(File::MountTables{});
}
