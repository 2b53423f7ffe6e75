/*
 * Opens the three file roots from options fixed at construction, and loads the credentials one of
 * them may require. The local root starts at "/", unconfined and with the drives source; the two
 * configured roots are confined to their directory. Those two give null when no directory is
 * configured, and a root also gives null when its directory cannot be opened.
 */
#include "services/files/file_manager.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

namespace StandIn
{

FileManager::FileManager(FileManagerOptions options) : options_(std::move(options))
{
    RegisterInterface<FileManagement::FileManagerInternal>(this);
}

std::unique_ptr<rio_dir> FileManager::OpenLocalRoot() const
{
    return OpenDirectoryRoot("/", false, nullptr, options_.drives, options_.faults);
}

std::unique_ptr<rio_dir> FileManager::OpenSmbRoot() const
{
    if (options_.smbDirectory.empty())
        return nullptr;
    return OpenDirectoryRoot(options_.smbDirectory, true, options_.smbCredentials, nullptr, options_.faults);
}

std::unique_ptr<rio_dir> FileManager::OpenNfsRoot() const
{
    if (options_.nfsDirectory.empty())
        return nullptr;
    return OpenDirectoryRoot(options_.nfsDirectory, true, nullptr, nullptr, options_.faults);
}

std::shared_ptr<const RootCredentials> ReadRootCredentials(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot read credentials file " + path);
    // One group or other bit is enough to refuse the file: 0640 throws, 0600 and 0400 pass.
    if ((st.st_mode & 077) != 0)
        throw std::runtime_error("credentials file " + path + " must be readable by its owner only (0600)");
    std::ifstream file(path);
    auto credentials = std::make_shared<RootCredentials>();
    // The password line may be empty but must exist; an empty user is refused because
    // OpenDirectoryRoot takes it to mean that no credentials are required.
    if (!std::getline(file, credentials->user) || !std::getline(file, credentials->password) ||
        credentials->user.empty())
        throw std::runtime_error("credentials file " + path + " must hold a user line and a password line");
    return credentials;
}

} // namespace StandIn
