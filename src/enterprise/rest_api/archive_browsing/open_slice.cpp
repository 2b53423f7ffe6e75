/*
 * Provides the opened backup that a browsing session works on, together with the checks on the
 * request values leading to it. OpenSlice reuses what the session already holds; otherwise it
 * reads the credentials, finds the backup through the cache manager, opens it with the archive
 * browser and saves it in the session. It also hands out the backup's attributes, from which
 * CheckSelfServicePath learns the user's home folder, so that check has to come after the opening.
 * Failures leave these functions as exceptions.
 */
#include "enterprise/rest_api/archive_browsing/open_slice.h"

#include <json/reader.h>

#include "core/strings/strings.h"
#include "enterprise/rest_api/common/credentials.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/json_utils.h"

namespace
{

constexpr const char kSource[] = "enterprise/rest_api/archive_browsing/browse";
constexpr uint32_t kNotFoundCode = 0x290000b;
constexpr uint32_t kSessionRefusedCode = 0x290000f;
constexpr uint32_t kOtherUserCode = 0x2900010;
constexpr uint32_t kInternalCode = 0x2900003;

Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kSource, function, line);
}

std::string Upper(const Common::Guid& id)
{
    return Common::Guid::ToString(id);
}

// The password of the credential; the rest of the pair is cleared.
Common::String ReadPassword(const Runtime::ServiceHolder& services, const std::string& id)
{
    const std::unique_ptr<CredentialsStore::Store> store = RestApi::GetCredentialsStore(services);
    RestApi::Credentials credentials = RestApi::GetCredentials(*store, id, 0);
    Strings::ClearString(credentials.first);
    return std::move(credentials.second);
}

// Both halves of the pair are returned, so the caller has to clear the password; OpenSlice does so
// on success and on failure.
ArchiveManagement::Credentials ReadCredentials(const Runtime::ServiceHolder& services, const std::string& id)
{
    const std::unique_ptr<CredentialsStore::Store> store = RestApi::GetCredentialsStore(services);
    return RestApi::GetCredentials(*store, id, 0);
}

// Whether a path component (between '/' or '\\') is "..".
bool HasParentComponent(const std::string& path)
{
    // Whole components are compared, so "a/../b" is caught at its second component while "a..b"
    // passes. After the last component, end is the path's size and start moves one past it, which
    // ends the loop.
    std::size_t start = 0;
    while (start <= path.size())
    {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

Common::Guid AsGuid(const Json::Value& body, const char* key)
{
    const std::string text = RestApi::MemberText(body[key]);
    if (!Common::IsGuidString(text.c_str()))
        throw RestApi::MakeInvalidParameterError(Tag("AsGuid", 176), key, ("Not a GUID: '" + text + "'").c_str());
    // The form was checked above; should Parse still fail, the result is a default id and not an
    // error.
    Common::Guid id{};
    if (!Common::Guid::Parse(id, text.c_str()))
        id = Common::Guid{};
    return id;
}

// Only an absent member gives the default. One that is present but malformed still fails in
// AsGuid.
Common::Guid AsOptGuid(const Json::Value& body, const char* key, const Common::Guid& defaultValue)
{
    return body.isMember(key) ? AsGuid(body, key) : defaultValue;
}

// An absent member gives an empty string, which OpenSlice takes as "no credential". The id stays
// text because the credentials store is asked with a string.
std::string AsOptCredId(const Json::Value& body, const char* key)
{
    if (!body.isMember(key))
        return {};
    std::string text = RestApi::MemberText(body[key]);
    if (!Common::IsGuidString(text.c_str()))
        throw RestApi::MakeInvalidParameterError(Tag("AsOptCredId", 191), key,
                                                 ("Credlink must be GUID: '" + text + "'").c_str());
    return text;
}

ArchiveManagement::CacheManager& GetCacheManager(const Runtime::ServiceHolder& services)
{
    return *services.Get<ArchiveManagement::CacheManager>(ArchiveManagement::kArchiveComponentId);
}

std::unique_ptr<ArchiveManagement::Slice> OpenArchiveSlice(const Runtime::ServiceHolder& services,
                                                           const ArchiveManagement::SliceInfo& info,
                                                           const Common::String& archivePassword,
                                                           const ArchiveManagement::Credentials& vaultCredentials)
{
    auto* browser = services.Get<ArchiveManagement::ArchiveBrowser>(ArchiveManagement::kArchiveComponentId);
    Common::Error error;
    std::unique_ptr<ArchiveManagement::Slice> opened;
    browser->Open(error, info, archivePassword, vaultCredentials, opened);
    // Open reports failure through its out parameter, so the error is raised here before the
    // backup pointer is looked at.
    if (error.Failed())
        Common::ThrowError(error);
    // An open that neither fails nor gives a backup is refused rather than used.
    if (!opened)
        throw Common::Error::CreateWithMessage(kInternalCode, "The archive browser opened no backup",
                                               Tag("OpenArchiveSlice", 120));
    return opened;
}

ArchiveManagement::SliceInfo GetSliceInfo(const Runtime::ServiceHolder& services, const Common::Guid& backupId,
                                          const Common::Guid& archiveId, const Common::Guid& vaultId)
{
    ArchiveManagement::SliceSelectionParameters query;
    query.archiveId = Common::GuidToString(archiveId);
    query.vaultId = Common::GuidToString(vaultId);
    query.sliceIds = {Common::GuidToString(backupId)};
    const std::vector<ArchiveManagement::SliceInfo> slices = GetCacheManager(services).GetSlices(query);
    if (slices.empty())
        throw Common::Error::CreateWithMessage(
            kNotFoundCode,
            Strings::FormatPlaceholders("slice='{0}' not found archiveId='{1} vaultId='{2}' ",
                                        {Upper(backupId), Upper(archiveId), Upper(vaultId)})
                .c_str(),
            Tag("GetSliceInfo", 141));
    // The query names a single backup id, so the first entry is taken.
    return slices.front();
}

ArchiveManagement::ArchiveType GetArchiveType(const Runtime::ServiceHolder& services, const Common::Guid& archiveId,
                                              const Common::Guid& vaultId)
{
    ArchiveManagement::ArchiveQueryParameters query;
    query.vaultId = vaultId;
    query.archiveIds = {archiveId};
    const std::vector<ArchiveManagement::ArchiveInfo> archives =
        GetCacheManager(services).GetArchives(Common::String(), query);
    if (archives.empty())
        throw Common::Error::CreateWithMessage(
            kNotFoundCode,
            Strings::FormatPlaceholders("archive={0} not found vaultId='{1}' ", {Upper(archiveId), Upper(vaultId)})
                .c_str(),
            Tag("GetArchiveType", 156));
    return archives.front().archiveType;
}

std::shared_ptr<ArchiveBrowsing::SessionDataSlice> OpenSlice(
    const std::shared_ptr<Core::Sessions::Session>& session, const Common::Guid& sessionId,
    const Common::String& userId, const std::string& archiveCredId, const std::string& vaultCredId,
    const Common::Guid& backupId, const Common::Guid& archiveId, const Common::Guid& vaultId,
    const Runtime::ServiceHolder& services, ArchiveBrowsing::AttributeMap& attributes)
{
    // When the session already holds a backup, the credential ids and the backup, archive and
    // vault ids are not consulted: the backup opened first is the one returned.
    std::shared_ptr<ArchiveBrowsing::SessionDataSlice> data = ArchiveBrowsing::LoadSessionDataSlice(session);
    if (!data)
    {
        // Read ahead of the try block, since there is no secret to wipe yet if this fails.
        Common::String password = archiveCredId.empty() ? Common::String() : ReadPassword(services, archiveCredId);
        ArchiveManagement::Credentials vaultCredentials;
        std::shared_ptr<ArchiveManagement::Slice> slice;
        try
        {
            // Read inside the try block, so that a failure here still wipes the archive password
            // read above.
            if (!vaultCredId.empty())
                vaultCredentials = ReadCredentials(services, vaultCredId);
            const ArchiveManagement::SliceInfo info = GetSliceInfo(services, backupId, archiveId, vaultId);
            slice = OpenArchiveSlice(services, info, password, vaultCredentials);
            // The passwords are needed only for the opening and are wiped right after it. The
            // catch block covers a throw at an earlier step.
            Strings::ClearString(password);
            Strings::ClearString(vaultCredentials.second);
            auto made = std::make_unique<ArchiveBrowsing::SessionDataSlice>(slice, sessionId, userId);
            // Kept with the session data so that later requests get the attributes without another
            // lookup. They must be set before the save, which gives the object away.
            made->attributes = info.attributes;
            ArchiveBrowsing::SaveSessionDataSlice(std::move(made), session);
        }
        catch (...)
        {
            Strings::ClearString(password);
            Strings::ClearString(vaultCredentials.second);
            throw;
        }
        // Ownership went to the session, so the data is fetched back from there; null means that
        // the session did not keep it.
        data = ArchiveBrowsing::LoadSessionDataSlice(session);
        if (!data)
            throw Common::Error::CreateWithMessage(kSessionRefusedCode, "Unable to save state to session",
                                                   Tag("OpenSlice", 240));
    }
    attributes = data->attributes;
    // Runs for reused data as well as new data: a request that arrives with another user's session
    // id must not get the backup that user opened. The attributes have already been assigned to
    // the caller's map when this throws.
    if (data->GetUserId() != userId)
        throw Common::Error::CreateWithMessage(
            kOtherUserCode,
            Strings::FormatPlaceholders("Invalid userid='{0}'", {Strings::ConvertToUtf8(userId)}).c_str(),
            Tag("OpenSlice", 251));
    return data;
}

// Looks the user up in the JSON list of profiles kept in the backup's attributes; the first entry
// with a matching UserID wins. A missing attribute or an unknown user gives an empty string, which
// CheckSelfServicePath refuses.
std::string GetUserHomeDirectory(const std::string& userId, const ArchiveBrowsing::AttributeMap& attributes)
{
    const auto found = attributes.find("user-profile-list");
    const std::string text = found == attributes.end() ? std::string() : Strings::ConvertToUtf8(found->second);
    Json::Value profiles;
    Json::Reader().parse(text, profiles);
    for (const Json::Value& profile : profiles)
    {
        // Looking up a member by name is an error on a JSON value such as a number or string, so
        // such entries are skipped.
        if (!profile.isObject())
            continue;
        if (RestApi::MemberText(profile["UserID"]) == userId)
            return RestApi::MemberText(profile["HomeDir"]);
    }
    return {};
}

void CheckSelfServicePath(const std::string& path, const std::string& userId,
                          const ArchiveBrowsing::AttributeMap& attributes)
{
    const std::string home = GetUserHomeDirectory(userId, attributes);
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    // An empty home is ruled out first, as it would be a prefix of every path. The prefix must
    // also end at a component boundary: with home "/home/ann" (9 characters), "/home/ann/docs" has
    // '/' at index 9 and passes, while "/home/anna" has 'a' there and is refused. Equal sizes are
    // tested before that index is read, and a home that itself ends in a separator already
    // supplies the boundary. The comparison is exact, so letter case and the kind of separator
    // within the prefix matter.
    bool accepted = !home.empty() && path.compare(0, home.size(), home) == 0 &&
                    (path.size() == home.size() || isSeparator(home.back()) || isSeparator(path[home.size()]));
    // A prefix alone would let "home\\..\\other" out of the home folder.
    if (accepted && HasParentComponent(path))
        accepted = false;
    // The view reads a path only up to a NUL, so "home\\..\0x" would open "home\\..".
    if (path.find('\0') != std::string::npos)
        accepted = false;
    if (!accepted)
        throw RestApi::MakeInvalidParameterError(
            Tag("FetchListingResult", 303), "path",
            "In self-service recovery mode 'path' parameter must point to the user home folder or its subfolder");
}
