#pragma once

#include "core/common/string.h"
#include "disk_management/disk_manager.h"

// The name people read for a volume: a fixed one for the EFI system partition, else made of its label and
// second name, else the first of its sorted names.
Common::String GetVolumeDisplayName(const DiskManagement::VolumeInformation& information);

// The partition type reads as a number whose low byte is 0xEF.
bool IsEfiSystemPartition(const DiskManagement::VolumeInformation& information);
