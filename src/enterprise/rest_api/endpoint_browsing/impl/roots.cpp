/*
 * Opens the directory handles that browsing works on. OpenRoot turns a root's name into a handle
 * through a table of member functions, ApplyCredentials can attach a stored login to such a
 * handle, and OpenSubdirectory opens a folder below it. Failures leave as exceptions, and the
 * handles returned belong to the caller.
 */
#include "enterprise/rest_api/endpoint_browsing/roots.h"

#include "core/common/resources.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/credentials.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/endpoint_browsing/dir_access.h"
#include "ext/include/logging/log.h"

namespace EndpointBrowsing
{

namespace
{

constexpr char kSource[] = "enterprise/rest_api/endpoint_browsing/files";

using OpenOperation = std::unique_ptr<rio_dir> (FileManagement::FileManagerInternal::*)() const;

struct RootOpener
{
    const char* name;
    OpenOperation open;
};

// Both "local" and "removable" open the local root, so the handle alone does not tell which name
// was asked for.
const RootOpener kRootOpeners[] = {
    {"local", &FileManagement::FileManagerInternal::OpenLocalRoot},
    {"removable", &FileManagement::FileManagerInternal::OpenLocalRoot},
    {"smb", &FileManagement::FileManagerInternal::OpenSmbRoot},
    {"nfs", &FileManagement::FileManagerInternal::OpenNfsRoot},
};

} // namespace

std::unique_ptr<rio_dir> OpenRoot(const FileManagement::FileManagerInternal& manager, const std::string& name)
{
    Logging::Section section("rest_api", 1, Common::MakeLineTag(kSource, "OpenRoot", 85));
    section.Enter("name='%s'", name.c_str());
    OpenOperation open = nullptr;
    for (const RootOpener& opener : kRootOpeners)
    {
        if (name == opener.name)
            open = opener.open;
    }
    // A name outside the table, such as "ftp" or "Local", is a bad parameter; a known root that
    // fails to open gets a different error below.
    if (!open)
    {
        const std::string message = Strings::FormatPlaceholders("\"root\": \"{0}\".", {name});
        throw Common::Error::CreateWithMessage(RestApi::kInvalidParameterCode, message.c_str(),
                                               Common::MakeLineTag(kSource, "OpenRoot", 98));
    }
    std::unique_ptr<rio_dir> root = (manager.*open)();
    if (!root)
        throw Common::Error::CreateWithWideMessage(0x40007, Resources::GetText(7358),
                                                   Common::MakeLineTag(kSource, "OpenRoot", 101));
    return root;
}

void ApplyCredentials(const Runtime::ServiceHolder& services, rio_dir& root, const std::string& path,
                      const std::string& credentialsId)
{
    if (credentialsId.empty())
        return;
    RestApi::Credentials credentials;
    {
        // The store serves the lookup alone and is released at the end of this block, before the
        // password is applied.
        const std::unique_ptr<CredentialsStore::Store> store = RestApi::GetCredentialsStore(services);
        if (!store) // a factory without the store counts as a missing component
            throw Runtime::MakeNotFoundError(CredentialsStore::kCredentialsStoreComponentId);
        credentials = RestApi::GetCredentials(*store, credentialsId, 0);
    }
    Common::String widePath;
    Strings::Utf8ToUtf16(widePath, path.data(), path.size());
    // The secret in this copy is cleared whether the call returns or throws; the rethrow passes
    // the original error on.
    try
    {
        SetDirectoryPassword(root, widePath, credentials);
    }
    catch (...)
    {
        Strings::ClearString(credentials.second);
        throw;
    }
    Strings::ClearString(credentials.second);
}

std::unique_ptr<rio_dir> OpenSubdirectory(rio_dir& root, std::u16string path)
{
    // An empty path yields a new handle on ".", owned apart from root. It has to return here,
    // since back() below is undefined for an empty string.
    if (path.empty())
    {
        std::unique_ptr<rio_dir> self(root.OpenSubdir(u"."));
        if (!self)
            ThrowHostError(root, Common::MakeLineTag(kSource, "OpenSubdirectory", 124));
        return self;
    }
    // The folder is opened with a separator at the end of its path: where that is '/', "a/b"
    // becomes "a/b/" and "a/b/" stays as it is.
    if (!root.IsSeparator(path.back()))
        path += root.GetSeparator();
    std::unique_ptr<rio_dir> folder(root.OpenSubdir(path.c_str()));
    if (!folder)
        ThrowHostError(root, Common::MakeLineTag(kSource, "OpenSubdirectory", 131));
    // A non-null handle is not taken as proof that the folder exists, so it passes through this
    // check before the caller gets it.
    return CheckExists(std::move(folder));
}

} // namespace EndpointBrowsing
