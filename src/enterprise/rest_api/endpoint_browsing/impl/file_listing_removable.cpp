/*
 * Lists the removable drives as folder items, a page at a time. The first fetch collects their
 * paths in roots_ from two sources: mount points whose volume belongs to a removable disk group,
 * and entries of the host's drives folder that have the removable type. After that position_ moves
 * through roots_ from call to call, and a root is opened only when its item is due. The
 * constructor enumerates nothing, so errors of the disk manager or the host appear at the first
 * fetch.
 */
#include "enterprise/rest_api/endpoint_browsing/removable_listing.h"

#include <stdexcept>

#include "core/include/file/enum_mount_points.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/endpoint_browsing/dir_access.h"
#include "enterprise/rest_api/endpoint_browsing/roots.h"
#include "ext/include/logging/log.h"

namespace EndpointBrowsing
{

namespace
{

constexpr char kSource[] = "enterprise/rest_api/endpoint_browsing/file_listing_removable";
constexpr uint32_t kRemovableDriveType = 130;
constexpr uint32_t kDrivesRootType = 138;
constexpr uint32_t kInternalErrorCode = 0xFFFFFFFF;

Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kSource, function, line);
}

// The UTF-8 form of a host text; empty for none.
std::string Utf8(const char16_t* text)
{
    std::string out;
    Strings::Utf16ToUtf8(out, text);
    return out;
}

std::string Utf8(const Common::String& text)
{
    return Strings::ConvertToUtf8(text);
}

// An exact, case-sensitive comparison; a disk of another type does not make its group removable.
bool IsRemovable(const Common::String& diskType)
{
    return diskType == u"DT_REMOVABLE" || diskType == u"DT_DETACHABLE";
}

} // namespace

// The first fetch uses the disk manager, the resolver and the root without testing them, so none
// of the three may be null.
RemovableDriveListing::RemovableDriveListing(DiskManagement::DiskManager* disks,
                                             DiskManagement::PathResolvingService* resolver,
                                             std::unique_ptr<rio_dir> root, const FilterOptions& filter)
    : ListingState("local", StateID("removable"), filter), disks_(disks), resolver_(resolver), root_(std::move(root))
{
}

// Until the first fetch position_ has not been set, so positioned_ is tested first and a new
// listing is never exhausted. With no roots found, the listing is exhausted right after that
// fetch.
bool RemovableDriveListing::IsExhausted()
{
    return positioned_ && position_ == roots_.end();
}

Json::Value RemovableDriveListing::FetchItems(unsigned limit)
{
    // Starts as a JSON null, which has size 0 and turns into an array at the first append; a page
    // without items is therefore returned as null.
    Json::Value items;
    // Once roots are found they are not collected again, which keeps position_ valid between
    // pages. While none are found, a further call enumerates anew.
    if (roots_.empty())
    {
        FillRemovableMountPoints();
        FillRemovableRoots();
        // Set only after both sources have been read, so that the walk begins at the first of all
        // the roots.
        position_ = roots_.begin();
        positioned_ = true;
    }
    // Comes after the filling, so even a fetch of 0 items makes IsExhausted meaningful.
    if (limit == 0)
        return items;
    // With 5 roots and a limit of 2, three calls give 2, 2 and 1 items; the third ends through the
    // exhaustion test.
    while (items.size() < limit)
    {
        if (IsExhausted())
            return items;
        const std::unique_ptr<rio_dir> folder = OpenSubdirectory(*root_, *position_);
        const std::unique_ptr<i_dir::iterator> entry(folder->StatSelf());
        if (!entry)
            ThrowHostError(*folder, Tag("FetchItems", 160));
        // The path is the one the opened folder reports, not the text stored in roots_. The size
        // is the entry's own: no tree is walked here, unlike in GetFileStats.
        items.append(MakeItemJson("local", entry->GetType(), Utf8(entry->GetName()), Utf8(folder->GetPath()),
                                  entry->GetSize()));
        // Moves on only after the item is appended, so a root that throws stays current and the
        // next fetch tries it again.
        ++position_;
    }
    return items;
}

// Joins two enumerations by strid: first the strids of all volumes in removable groups are
// gathered, then each mount point is resolved to its strid and kept when that is among them.
void RemovableDriveListing::FillRemovableMountPoints()
{
    Logging::Section section("rest_api", 1, Tag("FillRemovableMountPoints", 67));
    section.Enter("Selecting removable devices");

    std::shared_ptr<DiskManagement::DiskLayout> layout;
    const Common::Error returned = disks_->EnumerateDisks(DiskManagement::EnumerationQuery{}, layout);
    // The layout decides, not the error: a layout that comes together with an error is still used.
    if (!layout)
    {
        // An empty error thrown would be answered as a success without a body.
        if (!returned.Failed())
            throw Common::Error::CreateWithMessage(kInternalErrorCode, "Internal error",
                                                   Tag("FillRemovableMountPoints", 70));
        throw returned;
    }
    Logging::LogFormat(1, "rest_api", "Disk Groups count: %u", Tag("FillRemovableMountPoints", 72),
                       static_cast<unsigned>(layout->groups.size()));

    std::set<Common::String> strids;
    for (const DiskManagement::DiskGroupPtr& group : layout->groups)
    {
        Logging::LogFormat(1, "rest_api", "DiskGroup: %u", Tag("FillRemovableMountPoints", 78), group->number);
        bool removable = false;
        for (const DiskManagement::DiskPtr& disk : group->disks)
        {
            Logging::LogFormat(1, "rest_api", "DiskType: %s", Tag("FillRemovableMountPoints", 82),
                               Utf8(disk->type).c_str());
            // The assignment inside the condition is intended: the flag keeps the last disk's
            // result, and the loop ends at the first match. One removable disk is enough for all
            // volumes of its group to count.
            if ((removable = IsRemovable(disk->type)))
                break;
        }
        if (!removable)
        {
            Logging::LogFormat(1, "rest_api", "No removable drives in group", Tag("FillRemovableMountPoints", 88));
            continue;
        }
        Logging::LogFormat(1, "rest_api", "Enum %u spaces", Tag("FillRemovableMountPoints", 92),
                           static_cast<unsigned>(group->volumes.size()));
        for (const DiskManagement::VolumePtr& volume : group->volumes)
        {
            Logging::LogFormat(1, "rest_api", "Space '%s'", Tag("FillRemovableMountPoints", 95),
                               Utf8(volume->name).c_str());
            // Without information there is no strid by which a mount point could be matched.
            if (!volume->information.HasValue())
            {
                Logging::LogFormat(1, "rest_api", "Space has no volume", Tag("FillRemovableMountPoints", 99));
                continue;
            }
            const Common::String& strid = volume->information.Get().strid;
            Logging::LogFormat(1, "rest_api", "Removable volume strid: %s", Tag("FillRemovableMountPoints", 103),
                               Utf8(strid).c_str());
            // An empty strid would match every mount point whose resolution failed.
            if (!strid.empty())
                strids.insert(strid);
        }
    }

    Logging::LogFormat(1, "rest_api", "Enumerating mount points", Tag("FillRemovableMountPoints", 108));
    std::unique_ptr<MountPointEnumerator> mounts = EnumerateMountPoints();
    // Next() comes before the first read, so an enumerator without mount points skips the body.
    while (mounts->Next())
    {
        const MountPointEnumerator::MountPointInfo& mount = mounts->GetMountPoint();
        Logging::LogFormat(1, "rest_api", "Mount Point: path='%s' DeviceName='%s' Type=%u",
                           Tag("FillRemovableMountPoints", 112), Utf8(mount.path).c_str(),
                           Utf8(mount.deviceName).c_str(), mount.type);
        // New for each mount point, so that no strid or path is carried over from the one before.
        DiskManagement::MountPointDetails details;
        resolver_->ResolveMountPoint(mount.path, details);
        Logging::LogFormat(1, "rest_api",
                           "Mount Point Details: PartitionId=0x%X Strid='%s' MountPoint='%s' AbsolutePath='%s' "
                           "RelativePath='%s'",
                           Tag("FillRemovableMountPoints", 119), details.partitionId, Utf8(details.strid).c_str(),
                           Utf8(details.mountPoint).c_str(), Utf8(details.absolutePath).c_str(),
                           Utf8(details.relativePath).c_str());
        // An empty mount point would list the local root itself.
        if (strids.count(details.strid) && !details.mountPoint.empty())
        {
            Logging::LogFormat(1, "rest_api", "Removable mount point: %s", Tag("FillRemovableMountPoints", 123),
                               Utf8(details.mountPoint).c_str());
            // Stores the mount point as the resolver gives it, not the path the enumerator
            // reported.
            roots_.insert(details.mountPoint);
        }
    }
    mounts.reset();
    Logging::LogFormat(1, "rest_api", "Selected %u mount points", Tag("FillRemovableMountPoints", 128),
                       static_cast<unsigned>(roots_.size()));
}

void RemovableDriveListing::FillRemovableRoots()
{
    Logging::Section section("rest_api", 1, Tag("FillRemovableRoots", 133));
    section.Enter("Selecting removable drives");

    const std::unique_ptr<rio_dir> drives(root_->OpenSpecialDir(kDrivesRootType));
    if (!drives)
        ThrowHostError(*root_, Tag("FillRemovableRoots", 136));
    const std::unique_ptr<i_dir::iterator> entries = GetDirIterator(*drives);
    // End of data and an error during the walk both end the loop, and the roots found so far are
    // kept. An error on the first position has already been thrown by GetDirIterator.
    while (!entries->Get().Failed())
    {
        // The paths are built on the local root and not on the drives folder, because FetchItems
        // opens them from the root.
        const char16_t* rootPath = root_->GetPath();
        if (!rootPath)
            throw std::logic_error("the root has no path");
        const char16_t* name = entries->GetName();
        const uint32_t type = entries->GetType();
        Common::String path = rootPath;
        if (name)
            path += name;
        // Puts a drive's path into folder form: root path "/", name "usb" and separator "/" give
        // "/usb/".
        if (type > 127)
            path += root_->GetSeparator();
        Logging::LogFormat(1, "rest_api", "'%s' has fileType '%d'", Tag("FillRemovableRoots", 139),
                           Utf8(path).c_str(), static_cast<int>(type));
        // A nameless entry would list the local root itself.
        if (type == kRemovableDriveType && name && *name)
            roots_.insert(path);
        entries->Next();
    }
}

} // namespace EndpointBrowsing
