#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/dynamic_caster.h"
#include "disk_management/disk_manager.h"
#include "disk_management/path_resolving_service.h"
#include "services/files/drives_folder.h"
#include "services/fault_fixture.h"

namespace StandIn
{

// Where the machine's disks are read from; tests point them at a small tree of their own.
struct MachineDiskSources
{
    std::string sysfsRoot = "/sys";
    std::string mountInfo = "/proc/self/mountinfo";
    std::string labels = "/dev/disk/by-label";
};

// A volume of the machine and the device number that stat reports for files on it.
struct MachineVolume
{
    DiskManagement::VolumePtr volume;
    dev_t device;
    uint32_t partition; // 0 for a whole disk
};

// The layout as the machine has it now: one group per disk of "block" (zero-size devices left out), its
// partitions as volumes (a disk without partitions is one volume), each volume's mount points, file
// system, free size and label.
struct MachineLayout
{
    std::shared_ptr<DiskManagement::DiskLayout> layout;
    std::vector<MachineVolume> volumes;
};

MachineLayout ReadMachineLayout(const MachineDiskSources& sources);

// The local root's drives: one per mounted volume, its first mount point without the leading "/"; type 130
// when its disk is removable or detachable, else 131.
std::vector<DriveEntry> MountedDrives(const MachineDiskSources& sources);

// A resolved path: the strid of its volume.
class ResolvedVolume : public DiskManagement::ResolvedPath
{
public:
    explicit ResolvedVolume(Common::String strid) : strid_(std::move(strid)) {}
    Common::String GetStrid() const override { return strid_; }

private:
    const Common::String strid_;
};

// Disks (component 149) and path resolution (component 504) of this machine, read afresh on every call.
// Fault points: "disks.enumerate", "disks.resolve_path" and "disks.resolve_mount_point" (subject: the path).
class MachineDisks : public DiskManagement::DiskManager,
                     public DiskManagement::PathResolvingService,
                     public Common::DynamicCasterImpl
{
public:
    explicit MachineDisks(MachineDiskSources sources = {}, std::shared_ptr<FaultFixture> faults = NoFaults());

    Common::Error EnumerateDisks(const DiskManagement::EnumerationQuery& query,
                                 std::shared_ptr<DiskManagement::DiskLayout>& layout) override;
    // The volume whose device holds the mount point; the mount point is written with a trailing "/".
    Common::Error ResolveMountPoint(const Common::String& mountPoint,
                                   DiskManagement::MountPointDetails& details) override;
    // The volume whose device number is the path's; none when the path cannot be stat'ed or no volume has it.
    Common::Error ResolvePath(const Common::String& path,
                              std::shared_ptr<DiskManagement::ResolvedPath>& resolved) override;

private:
    const MachineDiskSources sources_;
    const std::shared_ptr<FaultFixture> faults_;
};

} // namespace StandIn
