#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file/dir.h"

namespace StandIn
{

// An entry of the local root's drives folder (special folder 138): a drive's folder path below the root, and
// its type (130 a removable drive, 131 a fixed one).
struct DriveEntry
{
    std::u16string name;
    uint32_t type;
};

// Gives the drives of the machine as they are now.
using DrivesSource = std::function<std::vector<DriveEntry>()>;

constexpr uint32_t kDrivesRootType = 138;

// The drives folder of a root whose path is rootPath: lists the entries and opens nothing itself.
rio_dir* NewDrivesFolder(std::vector<DriveEntry> entries, std::u16string rootPath);

} // namespace StandIn
