#pragma once

#include <memory>
#include <string>

#include "core/common/dynamic_caster.h"
#include "file_management/file_manager.h"
#include "services/files/posix_dir.h"

namespace StandIn
{

struct FileManagerOptions
{
    std::string smbDirectory; // empty: no SMB root
    std::string nfsDirectory; // empty: no NFS root
    std::shared_ptr<const RootCredentials> smbCredentials;
    DrivesSource drives; // the local root's drives folder; none: the root has no special folders
    std::shared_ptr<FaultFixture> faults; // the points of the roots' directories; none: no faults
};

// The host's file manager (component 146): the local root is the real file system, the SMB and NFS roots
// are directories of the configuration.
class FileManager : public FileManagement::FileManagerInternal, public Common::DynamicCasterImpl
{
public:
    explicit FileManager(FileManagerOptions options);
    std::unique_ptr<rio_dir> OpenLocalRoot() const override;
    std::unique_ptr<rio_dir> OpenSmbRoot() const override;
    std::unique_ptr<rio_dir> OpenNfsRoot() const override;

private:
    const FileManagerOptions options_;
};

// Reads "user\npassword\n" from a file that only its owner may read (mode 0600); throws otherwise.
std::shared_ptr<const RootCredentials> ReadRootCredentials(const std::string& path);

} // namespace StandIn
