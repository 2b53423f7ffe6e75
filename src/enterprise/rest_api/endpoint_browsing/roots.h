#pragma once

#include <memory>
#include <string>

#include "enterprise/common/runtime/service_holder.h"
#include "file/dir.h"
#include "file_management/file_manager.h"

namespace EndpointBrowsing
{

// The root of that name ("local", "removable", "smb", "nfs"; exact case); never null.
std::unique_ptr<rio_dir> OpenRoot(const FileManagement::FileManagerInternal& manager, const std::string& name);

// Applies the stored credentials of credentialsId to the root for path; nothing for an empty id.
void ApplyCredentials(const Runtime::ServiceHolder& services, rio_dir& root, const std::string& path,
                      const std::string& credentialsId);

// The folder that path names below the root; the root itself (unchecked) for an empty path. Never null.
std::unique_ptr<rio_dir> OpenSubdirectory(rio_dir& root, std::u16string path);

} // namespace EndpointBrowsing
