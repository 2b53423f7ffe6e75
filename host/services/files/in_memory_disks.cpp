/*
 * Answers disk enumerations and path resolutions from values set beforehand, with one mutex
 * guarding them so that setters and queries may run on different threads. Result and error are
 * independent: a query hands out what it finds and returns the set error beside it, so a failing
 * call can still deliver data.
 */
#include "services/files/in_memory_disks.h"

#include "services/files/machine_disks.h"

namespace StandIn
{

InMemoryDisks::InMemoryDisks()
{
    RegisterInterface<DiskManagement::DiskManager>(this);
    RegisterInterface<DiskManagement::PathResolvingService>(this);
}

void InMemoryDisks::SetLayout(std::shared_ptr<DiskManagement::DiskLayout> layout)
{
    std::lock_guard<std::mutex> lock(mutex_);
    layout_ = std::move(layout);
}

void InMemoryDisks::SetEnumerationError(Common::Error error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    enumerationError_ = std::move(error);
}

void InMemoryDisks::SetEnumerationHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

void InMemoryDisks::SetPathVolume(const Common::String& path, const Common::String& strid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call for the same path replaces its volume.
    pathVolumes_[path] = strid;
}

void InMemoryDisks::SetMountPoint(const Common::String& mountPoint, const DiskManagement::MountPointDetails& details)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mountPoints_[mountPoint] = details;
}

void InMemoryDisks::SetResolutionError(Common::Error error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    resolutionError_ = std::move(error);
}

Common::Error InMemoryDisks::EnumerateDisks(const DiskManagement::EnumerationQuery&,
                                            std::shared_ptr<DiskManagement::DiskLayout>& layout)
{
    // Copied under the lock and run without it, so a hook that blocks holds up no setter and one
    // that calls a setter does not deadlock. The layout is read only afterwards, so a change made
    // by the hook shows in this same enumeration.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook = hook_;
    }
    if (hook)
        hook();
    std::lock_guard<std::mutex> lock(mutex_);
    layout = layout_;
    return enumerationError_;
}

Common::Error InMemoryDisks::ResolveMountPoint(const Common::String& mountPoint,
                                              DiskManagement::MountPointDetails& details)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = mountPoints_.find(mountPoint);
    if (found != mountPoints_.end())
        details = found->second;
    return resolutionError_;
}

Common::Error InMemoryDisks::ResolvePath(const Common::String& path,
                                         std::shared_ptr<DiskManagement::ResolvedPath>& resolved)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = pathVolumes_.find(path);
    // An unknown path leaves the caller's pointer as it was instead of clearing it.
    if (found != pathVolumes_.end())
        resolved = std::make_shared<ResolvedVolume>(found->second);
    return resolutionError_;
}

} // namespace StandIn
