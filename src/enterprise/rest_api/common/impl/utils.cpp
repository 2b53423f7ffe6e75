#include "enterprise/rest_api/common/utils.h"

#include <iterator>

namespace RestApi
{

namespace
{

const char* const kFileTypes[] = {"regular", "characterDevice", "blockDevice", "fifo",
                                  "socket",  "symbolicLink",    "shellLink",   "fileDeduplicated"};

// Folder kinds, from 0x80 on.
const char* const kFolderTypes[] = {
    "directory",     "floppyDrive",   "removableDrive", "fixedDrive",       "remoteDrive",
    "cdromDrive",    "cdrwDrive",     "tapeDrive",      "ramdiskDrive",     "unknownDrive",
    "drivesRoot",    "netRoot",       "netWorkgroup",   "netHost",          "netShare",
    "appDataCommon", "appDataUser",   "appDataUserLocal", "netContainer",   "userDocuments",
    "userDesktop",   "tempDirectory", "junction",       "directorySymbolicLink", "domainUser",
    "domainGroup",   "csvLink",       "mountPoint",     "logDirectory"};

constexpr uint32_t kFirstFolderType = 0x80;

} // namespace

const char* FileTypeName(uint32_t fileType)
{
    if (fileType < std::size(kFileTypes))
        return kFileTypes[fileType];
    if (fileType >= kFirstFolderType && fileType - kFirstFolderType < std::size(kFolderTypes))
        return kFolderTypes[fileType - kFirstFolderType];
    return "unknown";
}

} // namespace RestApi

Common::Guid ExtractGuidFromUri(Http::Request& request, const char* name)
{
    const Http::UriPath path = request.GetUri().GetPath();
    std::string text = path.text3;
    if (text.empty())
    {
        const size_t slash = path.text1.rfind('/');
        if (slash != std::string::npos)
            text = path.text1.substr(slash + 1);
    }
    // A text of GUID syntax that does not read would be the nil GUID, which means "no id": refuse it. The
    // all-zero text itself reads and is returned; the routes decide what that id names.
    Common::Guid guid{};
    if (Common::IsGuidString(text.c_str()) && Common::Guid::Parse(guid, text.c_str()))
        return guid;
    throw RestApi::MakeInvalidParameterError(
        Common::MakeLineTag("enterprise/rest_api/common/impl/utils", "ExtractGuidFromUri", 84), name, "Not a GUID");
}
