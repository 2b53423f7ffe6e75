#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/common/error.h"
#include "core/common/optional.h"
#include "core/common/string.h"

namespace DiskManagement
{

constexpr uint32_t kDiskManagerComponentId = 149;

// What a volume is, as far as its file system tells.
struct VolumeInformation
{
    Common::String strid;         // the volume's string identifier
    Common::String letter;        // where it is reached first
    Common::String fileSystem;
    Common::Optional<Common::String> label;
    Common::String partitionType; // the partition type as a number text
    Common::String secondName;
    std::set<Common::String> names; // ascending
};

// A space on a disk group; without information when no file system was recognised.
struct Volume
{
    Common::String name;
    uint64_t size = 0;
    uint64_t freeSize = 0;
    Common::Optional<VolumeInformation> information;
};

struct Disk
{
    Common::String id;
    Common::String name;
    uint64_t size = 0;
    Common::String type; // "DT_FIXED", "DT_REMOVABLE", "DT_DETACHABLE", ...
};

using DiskPtr = std::shared_ptr<Disk>;
using VolumePtr = std::shared_ptr<Volume>;

// Disks that share volumes, and those volumes.
struct DiskGroup
{
    uint32_t number = 0;
    std::vector<VolumePtr> volumes;
    std::vector<DiskPtr> disks;
};

using DiskGroupPtr = std::shared_ptr<DiskGroup>;

// The machine's disks, each list in the host's order.
struct DiskLayout
{
    std::vector<DiskGroupPtr> groups;
    std::vector<DiskPtr> disks;
};

// A filter of the enumeration; zero and empty texts ask for everything.
struct EnumerationQuery
{
    uint32_t flags = 0;
    Common::String texts[4];
};

// The host's disk manager (component 149), type key "PN14DiskManagement11DiskManagerE". Safe to call from
// several threads at once.
class DiskManager
{
public:
    virtual ~DiskManager() = default;
    // Fills the layout; a returned error with a code other than 0 is a failure. Without an error the layout
    // is present.
    virtual Common::Error EnumerateDisks(const EnumerationQuery& query, std::shared_ptr<DiskLayout>& layout) = 0;
};

} // namespace DiskManagement
