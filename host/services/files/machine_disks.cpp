/*
 * Builds a picture of the machine's disks from sysfs, the mount table and the label links, and
 * answers enumerations and path lookups from it. ReadMachineLayout gathers the partitions by disk,
 * then makes a group with its volumes for each disk, joining mounts by device number and labels by
 * kernel name. MountedDrives and the MachineDisks methods build a new layout per call and keep
 * none of it. A source that cannot be read gives fewer entries or empty fields, not an error.
 */
#include "services/files/machine_disks.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/common/mount_table.h"
#include "services/files/native_names.h"

namespace StandIn
{
namespace
{

using DiskManagement::Disk;
using DiskManagement::DiskGroup;
using DiskManagement::DiskLayout;
using DiskManagement::Volume;
using DiskManagement::VolumeInformation;

// sysfs states sizes in units of 512 bytes, whatever the block size of the device.
constexpr uint64_t kSectorSize = 512;

// The first line of a sysfs attribute, without its line end; empty when it cannot be read.
std::string ReadAttribute(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// A missing, empty or malformed attribute gives 0, so callers can treat 0 as absent: "2048" gives
// 2048, "12a" gives 0.
uint64_t ReadNumber(const std::string& path)
{
    const std::string text = ReadAttribute(path);
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    return text.empty() || *end ? 0 : value;
}

// "MAJOR:MINOR" of a dev attribute; false when it does not read.
bool ReadDevice(const std::string& path, dev_t& device)
{
    unsigned major = 0, minor = 0;
    if (std::sscanf(ReadAttribute(path).c_str(), "%u:%u", &major, &minor) != 2)
        return false;
    device = makedev(major, minor);
    return true;
}

// readdir promises no order, so the names are sorted to keep the layout the same from call to
// call. The order is by bytes, which puts "sda10" before "sda2". A folder that cannot be opened
// gives an empty list.
std::vector<std::string> SortedEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* stream = opendir(dir.c_str()))
    {
        while (const dirent* entry = readdir(stream))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(stream);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Resolves the links that sysfs is built of; empty when the path does not resolve.
std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

Common::String Utf16(const std::string& text)
{
    return NameFromBytes(text);
}

// What the mount table says of one device.
struct DeviceMounts
{
    std::string fileSystem; // of its first mount
    std::set<std::string> mountPoints;
};

std::map<dev_t, DeviceMounts> ReadMounts(const std::string& table)
{
    std::map<dev_t, DeviceMounts> mounts;
    std::ifstream file(table);
    std::string line;
    while (std::getline(file, line))
    {
        Common::MountInfoLine entry;
        if (!Common::ParseMountInfoLine(line, entry))
            continue;
        // Several mounts of one device share its number and so meet in one entry.
        DeviceMounts& device = mounts[makedev(entry.major, entry.minor)];
        // Only the first line of a device finds the set empty, so later mounts add mount points
        // and leave the file system alone.
        if (device.mountPoints.empty())
            device.fileSystem = entry.fileSystem;
        device.mountPoints.insert(entry.mountPoint);
    }
    return mounts;
}

// Label by kernel name: the links of the labels folder, named by the label with udev's "\xNN" escapes.
std::map<std::string, std::string> ReadLabels(const std::string& dir)
{
    std::map<std::string, std::string> labels;
    for (const std::string& name : SortedEntries(dir))
    {
        char target[PATH_MAX];
        // readlink writes no terminating zero, so the returned length is what bounds the target
        // below.
        const ssize_t length = readlink((dir + "/" + name).c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        std::string label;
        for (std::size_t i = 0; i < name.size(); ++i)
        {
            unsigned byte = 0;
            // For "My\x20Disk" the test matches at i = 2, reads "20", appends a blank and skips 3,
            // and the loop's own step passes the fourth character. An escape cut short by the end
            // of the name is copied as it stands.
            if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
                std::sscanf(name.substr(i + 2, 2).c_str(), "%2x", &byte) == 1)
            {
                label.push_back(static_cast<char>(byte));
                i += 3;
            }
            else
                label.push_back(name[i]);
        }
        // A target of "../../sda1" gives the key "sda1". When two labels lead to one device, the
        // one that sorts last is kept.
        labels[BaseName(std::string(target, static_cast<std::size_t>(length)))] = label;
    }
    return labels;
}

struct BlockDevice
{
    std::string name;
    // In bytes, already converted from sectors.
    uint64_t size;
    dev_t device;
    uint64_t partition; // its number, 0 for a whole disk
};

// The removable flag is asked first: a USB stick that sets it is DT_REMOVABLE, while a USB disk
// that does not is known by "/usb" in its real device path and is DT_DETACHABLE.
Common::String DiskType(const std::string& dir)
{
    if (ReadAttribute(dir + "/removable") == "1")
        return u"DT_REMOVABLE";
    if (RealPath(dir).find("/usb") != std::string::npos)
        return u"DT_DETACHABLE";
    return u"DT_FIXED";
}

DiskManagement::VolumePtr MakeVolume(const BlockDevice& device, const std::map<dev_t, DeviceMounts>& mounts,
                                     const std::map<std::string, std::string>& labels)
{
    auto volume = std::make_shared<Volume>();
    volume->name = Utf16(device.name);
    volume->size = device.size;
    VolumeInformation information;
    // The kernel name is also the strid, so an enumeration and a path resolution name a volume
    // alike.
    information.strid = Utf16(device.name);
    const auto mounted = mounts.find(device.device);
    if (mounted != mounts.end())
    {
        for (const std::string& mountPoint : mounted->second.mountPoints)
            information.names.insert(Utf16(mountPoint));
        // The set is ordered, so the letter is the mount point that sorts first, not the one
        // mounted first: of "/home" and "/" it is "/". The set cannot be empty here, since
        // ReadMounts inserts a mount point whenever it makes an entry.
        const std::string& letter = *mounted->second.mountPoints.begin();
        information.letter = Utf16(letter);
        information.fileSystem = Utf16(mounted->second.fileSystem);
        struct statvfs space;
        // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. A volume
        // that is not mounted, or whose statvfs fails, keeps its default free size.
        if (statvfs(letter.c_str(), &space) == 0)
            volume->freeSize = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
    }
    const auto label = labels.find(device.name);
    if (label != labels.end())
        information.label = Utf16(label->second);
    volume->information = std::move(information);
    return volume;
}

// The volume of the device that holds the path, or null.
const MachineVolume* VolumeOfPath(const MachineLayout& machine, const Common::String& path)
{
    struct stat status;
    if (stat(NameBytes(path).c_str(), &status) != 0)
        return nullptr;
    for (const MachineVolume& volume : machine.volumes)
    {
        if (volume.device == status.st_dev)
            return &volume;
    }
    return nullptr;
}

} // namespace

MachineLayout ReadMachineLayout(const MachineDiskSources& sources)
{
    const std::string blockDir = sources.sysfsRoot + "/block";
    const std::string classDir = sources.sysfsRoot + "/class/block";

    // Partitions by the kernel name of their disk, in partition order.
    std::map<std::string, std::vector<BlockDevice>> partitions;
    // class/block lists disks and partitions side by side; a whole disk has no partition
    // attribute, reads as number 0 and is skipped here.
    for (const std::string& name : SortedEntries(classDir))
    {
        const std::string dir = classDir + "/" + name;
        const uint64_t number = ReadNumber(dir + "/partition");
        BlockDevice device{name, ReadNumber(dir + "/size") * kSectorSize, 0, number};
        if (number == 0 || device.size == 0 || !ReadDevice(dir + "/dev", device.device))
            continue;
        // The entry is a link, and realpath follows it before applying "..", so
        // "class/block/sda1/.." ends in the folder of the disk and the key is "sda".
        partitions[BaseName(RealPath(dir + "/.."))].push_back(device);
    }
    for (auto& disk : partitions)
    {
        // The names came in byte order, with "sda10" before "sda2"; sorting by number puts 2
        // before 10.
        std::stable_sort(disk.second.begin(), disk.second.end(),
                         [](const BlockDevice& a, const BlockDevice& b) { return a.partition < b.partition; });
    }

    const std::map<dev_t, DeviceMounts> mounts = ReadMounts(sources.mountInfo);
    const std::map<std::string, std::string> labels = ReadLabels(sources.labels);

    MachineLayout machine;
    machine.layout = std::make_shared<DiskLayout>();
    for (const std::string& name : SortedEntries(blockDir))
    {
        const std::string dir = blockDir + "/" + name;
        BlockDevice whole{name, ReadNumber(dir + "/size") * kSectorSize, 0, 0};
        if (whole.size == 0 || !ReadDevice(dir + "/dev", whole.device))
            continue;
        auto disk = std::make_shared<Disk>();
        disk->id = Utf16(name);
        const std::string model = Trim(ReadAttribute(dir + "/device/model"));
        // A device without a model is shown under its kernel name.
        disk->name = Utf16(model.empty() ? name : model);
        disk->size = whole.size;
        disk->type = DiskType(dir);

        auto group = std::make_shared<DiskGroup>();
        // Counted from the groups made so far, so numbers run from 0 without gaps even when a
        // device was skipped.
        group->number = static_cast<uint32_t>(machine.layout->groups.size());
        group->disks.push_back(disk);
        const auto found = partitions.find(name);
        // The whole disk becomes the single volume when no usable partition was found, so a file
        // system put straight on a disk is still listed.
        const std::vector<BlockDevice> spaces =
            found == partitions.end() ? std::vector<BlockDevice>{whole} : found->second;
        for (const BlockDevice& space : spaces)
        {
            // Both lists share the same volume object: machine.volumes adds the device number that
            // VolumeOfPath needs, the group is what users of the layout see.
            machine.volumes.push_back(
                {MakeVolume(space, mounts, labels), space.device, static_cast<uint32_t>(space.partition)});
            group->volumes.push_back(machine.volumes.back().volume);
        }
        machine.layout->groups.push_back(group);
        machine.layout->disks.push_back(disk);
    }
    return machine;
}

std::vector<DriveEntry> MountedDrives(const MachineDiskSources& sources)
{
    constexpr uint32_t kRemovableDrive = 130, kFixedDrive = 131;
    std::vector<DriveEntry> drives;
    const MachineLayout machine = ReadMachineLayout(sources);
    for (const DiskManagement::DiskGroupPtr& group : machine.layout->groups)
    {
        // One removable or detachable disk marks all volumes of its group.
        bool removable = false;
        for (const DiskManagement::DiskPtr& disk : group->disks)
            removable = removable || disk->type == u"DT_REMOVABLE" || disk->type == u"DT_DETACHABLE";
        for (const DiskManagement::VolumePtr& volume : group->volumes)
        {
            const Common::String& letter = volume->information.Get().letter;
            // A volume that is not mounted has no letter and gives no drive. Dropping the first
            // character turns "/media/usb" into "media/usb" and "/" into an empty name.
            if (!letter.empty())
                drives.push_back({letter.substr(1), removable ? kRemovableDrive : kFixedDrive});
        }
    }
    return drives;
}

MachineDisks::MachineDisks(MachineDiskSources sources, std::shared_ptr<FaultFixture> faults)
    : sources_(std::move(sources)), faults_(std::move(faults))
{
    RegisterInterface<DiskManagement::DiskManager>(this);
    RegisterInterface<DiskManagement::PathResolvingService>(this);
}

Common::Error MachineDisks::EnumerateDisks(const DiskManagement::EnumerationQuery&,
                                           std::shared_ptr<DiskManagement::DiskLayout>& layout)
{
    // A fault returns before the machine is read and leaves layout as the caller passed it.
    if (Common::Error fault = faults_->Pass("disks.enumerate"); fault.Failed())
        return fault;
    layout = ReadMachineLayout(sources_).layout;
    return Common::Error();
}

Common::Error MachineDisks::ResolveMountPoint(const Common::String& mountPoint,
                                             DiskManagement::MountPointDetails& details)
{
    if (Common::Error fault = faults_->Pass("disks.resolve_mount_point", NameBytes(mountPoint)); fault.Failed())
        return fault;
    const MachineLayout machine = ReadMachineLayout(sources_);
    const MachineVolume* volume = VolumeOfPath(machine, mountPoint);
    // Finding no volume is not an error: details stay untouched and the call succeeds. The empty
    // test also keeps back() below from running on an empty string.
    if (!volume || mountPoint.empty())
        return Common::Error();
    details.strid = volume->volume->information.Get().strid;
    details.partitionId = volume->partition;
    // "/mnt/data" and "/mnt/data/" both give "/mnt/data/".
    details.mountPoint = mountPoint.back() == u'/' ? mountPoint : mountPoint + u'/';
    details.absolutePath = details.mountPoint;
    return Common::Error();
}

Common::Error MachineDisks::ResolvePath(const Common::String& path,
                                        std::shared_ptr<DiskManagement::ResolvedPath>& resolved)
{
    if (Common::Error fault = faults_->Pass("disks.resolve_path", NameBytes(path)); fault.Failed())
        return fault;
    const MachineLayout machine = ReadMachineLayout(sources_);
    // The strid is copied into the result, which therefore outlives the local layout that volume
    // points into.
    if (const MachineVolume* volume = VolumeOfPath(machine, path))
        resolved = std::make_shared<ResolvedVolume>(volume->volume->information.Get().strid);
    return Common::Error();
}

} // namespace StandIn
