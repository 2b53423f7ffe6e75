/*
 * Turns a request to delete archives into a "delete_archives" task. Query parameters reach
 * DeleteArchivesQuery::OnField one at a time and fill a catalogue filter; the shared
 * DeleteArchives step looks up the matching archives and gives SubmitTask a callback that builds
 * the payload, keys and metadata. The vault route differs only in feeding the vault id from the
 * path into the same filter before the query string is read. Parsing and the shared step run in
 * frames, which turn thrown errors into responses.
 */
#include "archive_management/archive_manager.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/vault_management/frame.h"
#include "enterprise/rest_api/vault_management/handlers.h"
#include "enterprise/rest_api/vault_management/json_io.h"
#include "enterprise/rest_api/vault_management/lists.h"
#include "enterprise/rest_api/vault_management/tasks.h"

namespace VaultManagement
{

namespace
{

#define VM_ARCHIVES_DELETE "enterprise/rest_api/vault_management/archives_delete"

constexpr Common::LineTag kOnFieldTag = Common::MakeLineTag(VM_ARCHIVES_DELETE, "OnField", 0);

[[noreturn]] void Invalid(const std::string& name, const char* details)
{
    throw RestApi::MakeInvalidParameterError(kOnFieldTag, name.c_str(), details);
}

// A GUID parameter. A braced GUID passes the text check but does not read: it would be the nil GUID,
// which names no archive and, as a vault, lifts the restriction to one vault; it is refused.
Common::Guid ReadGuid(const std::string& name, const std::string& value)
{
    // The id starts as nil and is returned only after both checks pass, so a caller never gets a
    // half-read value.
    Common::Guid id{};
    if (!Common::IsGuidString(value.c_str()) || !Common::Guid::Parse(id, value.c_str()))
        Invalid(name, "Not a GUID");
    return id;
}

// Shared by both routes and run in a frame of its own inside theirs. An error raised here is
// answered by this inner frame, so even for the vault route it is reported under "DeleteArchives";
// the outer frame is left with errors from reading the query.
std::unique_ptr<Http::Response> DeleteArchives(const DeleteArchivesQuery& query,
                                               const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::DeleteArchives, [&] {
        static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_ARCHIVES_DELETE, "DeleteArchives", 0);
        // Without ids the catalogue would select every archive (of the vault) for deletion.
        if (query.archives.archiveIds.empty())
            throw RestApi::MakeRequiredParameterNotFoundError(kTag, "archiveId");
        // The lookup comes before SubmitTask, so a failing catalogue call is answered without a
        // task being submitted.
        auto* catalogue =
            services.Get<ArchiveManagement::CacheManager>(ArchiveManagement::kArchiveComponentId);
        const std::vector<ArchiveManagement::ArchiveInfo> archives =
            catalogue->GetArchives(Common::String(), query.archives);
        // The callback captures query and archives by reference, so it must run before this
        // function returns.
        return SubmitTask(
            services, "delete_archives",
            [&] {
                TaskContent content;
                Json::Value payloadArchives(Json::arrayValue);
                std::vector<std::string> keys;
                for (const ArchiveManagement::ArchiveInfo& archive : archives)
                {
                    // append returns a reference to the stored element, so the fields set through
                    // item land in the array itself.
                    Json::Value& item = payloadArchives.append(Json::Value(Json::objectValue));
                    item["id"] = GuidToLowerText(archive.archiveId);
                    item["uri"] = Strings::ConvertToUtf8(archive.sourceKey);
                    item["name"] = Strings::ConvertToUtf8(archive.name);
                    keys.push_back(ArchiveKey(archive.archiveId));
                }
                std::map<std::string, Json::Value> metadata;
                metadata["title"] = "Delete Archives";
                Json::Value metadataArchives(Json::arrayValue);
                // The same archives are walked again because the metadata uses other field names
                // than the payload: archive_id and archive_name here, id and name there.
                for (const ArchiveManagement::ArchiveInfo& archive : archives)
                {
                    Json::Value& item = metadataArchives.append(Json::Value(Json::objectValue));
                    item["archive_id"] = GuidToLowerText(archive.archiveId);
                    item["vault_id"] = GuidToLowerText(archive.vaultId);
                    item["archive_name"] = Strings::ConvertToUtf8(archive.name);
                    // The display name falls back to the plain name: an archive "a1" with the
                    // attribute "Mail" shows "Mail", and without the attribute it shows "a1".
                    const auto displayName = archive.attributes.find(u"display-name");
                    item["display_name"] = Strings::ConvertToUtf8(
                        displayName != archive.attributes.end() ? displayName->second : archive.name);
                }
                metadata["archives"] = metadataArchives;
                content.payload["type"] = "deleteArchives";
                content.payload["archives"] = payloadArchives;
                if (!query.locationCredentialsId.empty())
                    content.payload["location_credentials_id"] = query.locationCredentialsId;
                content.keys = Common::Optional<std::vector<std::string>>(std::move(keys));
                content.metadata = Common::Optional<std::map<std::string, Json::Value>>(std::move(metadata));
                return content;
            },
            ClientStep::First);
    });
}

} // namespace

// Repeated archiveId values add up, a second vaultId is refused, and the last
// locationCredentialsId wins. An unknown name is an error, so a misspelt filter can't silently
// widen a deletion.
void DeleteArchivesQuery::OnField(const std::string& name, const std::string& value)
{
    if (name == "archiveId")
        archives.archiveIds.push_back(ReadGuid(name, value));
    else if (name == "vaultId")
    {
        // The nil GUID stands for "no vault yet", which is how a second vaultId is noticed.
        const Common::Guid id = ReadGuid(name, value);
        if (archives.vaultId != Common::Guid{})
            Invalid(name, "Multiple vault ID");
        archives.vaultId = id;
    }
    else if (name == "locationCredentialsId")
        locationCredentialsId = value;
    else
        Invalid(name, "Invalid query parameter");
}

std::unique_ptr<Http::Response> DeleteArchives(std::unique_ptr<Http::Request> request,
                                               const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::DeleteArchives, [&] {
        DeleteArchivesQuery query;
        request->GetUri().GetQueryParameters().Visit(query);
        return DeleteArchives(query, services);
    });
}

std::unique_ptr<Http::Response> DeleteVaultArchives(std::unique_ptr<Http::Request> request,
                                                    const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::DeleteVaultArchives, [&] {
        DeleteArchivesQuery query;
        // Set before the query string is visited, so with vault A in the path a "vaultId=B"
        // parameter meets the filled field and is refused instead of replacing A.
        query.OnField("vaultId", request->GetUri().GetPath().text4);
        request->GetUri().GetQueryParameters().Visit(query);
        return DeleteArchives(query, services);
    });
}

} // namespace VaultManagement
