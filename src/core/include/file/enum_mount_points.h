#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A cursor over the machine's mounts, sorted by path, one mount per path.
class MountPointEnumerator
{
public:
    struct MountPointInfo
    {
        std::u16string path;
        std::u16string deviceName;
        uint32_t type; // 0 local, 1 network, 2 other
    };

    virtual ~MountPointEnumerator() = default;
    // Moves to the next mount (the first after creation or Reset); false when there is none.
    virtual bool Next() = 0;
    // The current mount; throws 0x4001F before the first Next and past the end.
    virtual const MountPointInfo& GetMountPoint() = 0;
    virtual void Reset() = 0;
    // A new enumerator over the same mounts, before the first one.
    virtual std::unique_ptr<MountPointEnumerator> Clone() = 0;
};

// The kernel's mount table; throws 0x40007 when no table can be opened.
std::unique_ptr<MountPointEnumerator> EnumerateMountPoints();

namespace File
{

// Where the mount tables are read from; tests point them at files of their own.
struct MountTables
{
    std::string mountInfo = "/proc/self/mountinfo";
    std::string mounts = "/proc/mounts";
    std::string mtab = "/etc/mtab";
};

std::unique_ptr<MountPointEnumerator> EnumerateMountPoints(const MountTables& tables);

} // namespace File
