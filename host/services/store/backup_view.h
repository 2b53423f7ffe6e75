#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive_management/archive_records.h"
#include "file/dir.h"
#include "services/fault_fixture.h"
#include "services/stand_in_facility.h"

namespace StandIn
{

constexpr uint32_t kViewFailure = StandInErrorCode(0x365);

// What every view of one opened backup shares: its content folder and volumes. Views keep it alive, so
// they stay usable after the backup that opened them is gone.
struct BackupTree
{
    BackupTree(int rootFd, std::vector<ArchiveManagement::SliceVolumeInfo> volumes, char16_t separator,
               std::shared_ptr<FaultFixture> faults);
    ~BackupTree();
    BackupTree(const BackupTree&) = delete;
    BackupTree& operator=(const BackupTree&) = delete;

    const int rootFd; // the backup's content folder
    const std::vector<ArchiveManagement::SliceVolumeInfo> volumes;
    const char16_t separator;
    const std::shared_ptr<FaultFixture> faults;
};

// The root view of a backup's tree: its top folders are the backup's drives when the volume list names
// them ("C:" for drive "C"). Entries are read lazily with lstat types; nothing outside the tree is reached:
// "..", absolute paths and symbolic links are never followed. Null with the error left in the holder on
// failure: 0x40011 not found or not a folder, 0x40014 a path leaving the tree or through a link.
// Opens the folder at relative ("." or "./a/b") below dirFd without leaving it or following any link, with
// openat2; OpenFolderStepwise walks one name at a time without it (kernels that lack openat2), as strictly.
// The descriptor, or -1 with errno (ELOOP for a link, EXDEV for a step out).
int OpenFolderBeneath(int dirFd, const std::string& relative);
int OpenFolderStepwise(int dirFd, const std::string& relative);

ri_dir* OpenBackupRoot(const std::shared_ptr<const BackupTree>& tree, Common::Error& error);

} // namespace StandIn
