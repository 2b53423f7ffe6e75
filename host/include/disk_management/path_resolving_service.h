#pragma once

#include <cstdint>
#include <memory>

#include "core/common/error.h"
#include "core/common/string.h"

namespace DiskManagement
{

constexpr uint32_t kPathResolvingServiceComponentId = 504;

// What is mounted at a mount point.
struct MountPointDetails
{
    Common::String strid;
    uint32_t partitionId = 0;
    Common::String mountPoint;
    Common::String absolutePath;
    Common::String relativePath;
};

// The volume that holds a path.
class ResolvedPath
{
public:
    virtual ~ResolvedPath() = default;
    virtual Common::String GetStrid() const = 0;
};

// The host's path resolver (component 504), type key "PN14DiskManagement20PathResolvingServiceE". Safe to
// call from several threads at once.
class PathResolvingService
{
public:
    virtual ~PathResolvingService() = default;
    // Fills the details of the volume mounted at that path; leaves them as they are when it finds none.
    virtual Common::Error ResolveMountPoint(const Common::String& mountPoint, MountPointDetails& details) = 0;
    // The volume that holds the path; null without an error when no volume does.
    virtual Common::Error ResolvePath(const Common::String& path, std::shared_ptr<ResolvedPath>& resolved) = 0;
};

} // namespace DiskManagement
