#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/common/dynamic_caster.h"
#include "disk_management/disk_manager.h"
#include "disk_management/path_resolving_service.h"

namespace StandIn
{

// Disks (149) and path resolution (504) over a layout the test builds: shapes a machine cannot give, an
// enumeration that fails or delivers nothing, a hook that holds an enumeration up.
class InMemoryDisks : public DiskManagement::DiskManager,
                      public DiskManagement::PathResolvingService,
                      public Common::DynamicCasterImpl
{
public:
    InMemoryDisks();

    // The layout handed out (shared, not copied); null delivers no layout.
    void SetLayout(std::shared_ptr<DiskManagement::DiskLayout> layout);
    // Returned by every enumeration, with the layout or without it.
    void SetEnumerationError(Common::Error error);
    // Runs at the start of every enumeration, outside the lock.
    void SetEnumerationHook(std::function<void()> hook);
    // ResolvePath answers a volume of that strid for the path; paths not set resolve to nothing.
    void SetPathVolume(const Common::String& path, const Common::String& strid);
    // ResolveMountPoint fills these details for the mount point; others are left as they are.
    void SetMountPoint(const Common::String& mountPoint, const DiskManagement::MountPointDetails& details);
    // Returned by every resolution.
    void SetResolutionError(Common::Error error);

    Common::Error EnumerateDisks(const DiskManagement::EnumerationQuery& query,
                                 std::shared_ptr<DiskManagement::DiskLayout>& layout) override;
    Common::Error ResolveMountPoint(const Common::String& mountPoint,
                                   DiskManagement::MountPointDetails& details) override;
    Common::Error ResolvePath(const Common::String& path,
                              std::shared_ptr<DiskManagement::ResolvedPath>& resolved) override;

private:
    std::mutex mutex_;
    std::shared_ptr<DiskManagement::DiskLayout> layout_ = std::make_shared<DiskManagement::DiskLayout>();
    Common::Error enumerationError_;
    std::function<void()> hook_;
    std::map<Common::String, Common::String> pathVolumes_;
    std::map<Common::String, DiskManagement::MountPointDetails> mountPoints_;
    Common::Error resolutionError_;
};

} // namespace StandIn
