/*
 * Turns a request to delete backups of one archive into a "delete_backups" task. The ids of the
 * vault and the archive come from the path, the backup ids from the query string, and optional
 * credentials from a JSON body. DeleteBackupsQuery::OnField takes path and query values alike, so
 * its once-only rule covers both. The callback given to SubmitTask builds the payload from the
 * request, then asks the catalogue for the archive and its backups to fill the metadata, or sets a
 * 404 answer if the archive is not found.
 */
#include <cstring>
#include <regex>

#include "archive_management/archive_manager.h"
#include "core/common/resources.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/query_params.h"
#include "enterprise/rest_api/vault_management/frame.h"
#include "enterprise/rest_api/vault_management/handlers.h"
#include "enterprise/rest_api/vault_management/json_io.h"
#include "enterprise/rest_api/vault_management/lists.h"
#include "enterprise/rest_api/vault_management/tasks.h"

namespace VaultManagement
{

namespace
{

#define VM_BACKUPS_DELETE "enterprise/rest_api/vault_management/backups_delete"

constexpr Common::LineTag kOnFieldTag = Common::MakeLineTag(VM_BACKUPS_DELETE, "OnField", 0);
// Used together when the catalogue does not know the archive: the code goes into the error, and
// the message resource is formatted with the archive id.
constexpr uint32_t kArchiveNotFound = 0xa10007;
constexpr uint32_t kArchiveNotFoundMessage = 322;

// Group 1 is the vault id and group 2 the archive id; the handler reads them by position, so the
// order of the groups must not change.
const std::regex kDeletePath(
    "/api/ulo/api/vault_manager/v1/vaults/([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
    "[0-9a-fA-F]{12})/archives/([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})"
    "/backups/delete$",
    std::regex::ECMAScript);

// Sets a GUID field that may be given once; the all-zero GUID counts as unset.
void SetOnce(Common::Guid& field, const char* name, const char* details, const std::string& value)
{
    // The test comes before the parse, so a second value is refused without being read.
    if (field != Common::Guid{})
        throw RestApi::MakeInvalidParameterError(kOnFieldTag, name, details);
    field = ToGuid(value);
}

Common::String UpperText(const Common::Guid& id)
{
    return Common::GuidToString(id);
}

// Copies a member under another name and leaves target untouched if it is missing, so no null
// entry appears in the payload. The isObject test covers a request without a body, where body is
// still null.
void CopyMember(const Json::Value& body, const char* name, Json::Value& target, const char* as)
{
    if (body.isObject())
    {
        if (const Json::Value* member = body.find(name, name + std::strlen(name)))
            target[as] = *member;
    }
}

} // namespace

// Two spellings of the backup id are accepted, and repeated ones add up. The archive and vault ids
// may each be given once, counting the values from the path.
void DeleteBackupsQuery::OnField(const std::string& name, const std::string& value)
{
    if (name == "backupID" || name == "backupId")
        backupIds.push_back(ToGuid(value));
    else if (name == "archiveId")
        SetOnce(archiveId, "archiveId", "Only one archiveId allowed", value);
    else if (name == "vaultId")
        SetOnce(vaultId, "vaultId", "Only one vaultId allowed", value);
    else
        throw RestApi::MakeInvalidParameterError(kOnFieldTag, name.c_str(), "Invalid query parameter");
}

std::unique_ptr<Http::Response> DeleteVaultArchiveBackups(std::unique_ptr<Http::Request> request,
                                                          const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::DeleteVaultArchiveBackups, [&]() -> std::unique_ptr<Http::Response> {
        static constexpr Common::LineTag kTag =
            Common::MakeLineTag(VM_BACKUPS_DELETE, "DeleteVaultArchiveBackups", 0);
        // The body is optional: with empty text it stays null and CopyMember then copies nothing.
        // A body that is present is read with an object as the only accepted kind.
        Json::Value body;
        if (!RestApi::GetBodyText(*request).empty())
            body = GetJsonBody(*request, {Json::objectValue});

        const std::string path = request->GetUri().GetPath().text1;
        std::smatch match;
        // The match must cover the whole path and yield three parts, the full text and the two
        // ids; otherwise the route answers 404.
        if (!std::regex_match(path, match, kDeletePath) || match.size() != 3)
            return std::make_unique<Http::SimpleResponse>(404);

        DeleteBackupsQuery query;
        // The path ids go in before the query string, so a "vaultId" or "archiveId" parameter hits
        // SetOnce's check and can't redirect the deletion.
        query.OnField("vaultId", match[1].str());
        query.OnField("archiveId", match[2].str());
        request->GetUri().GetQueryParameters().Visit(query);
        // Without backup ids the task would name none while its metadata lists every backup of the archive.
        if (query.backupIds.empty())
            throw RestApi::MakeRequiredParameterNotFoundError(kTag, "backupId");

        // The callback uses query, body and services by reference, so it must run before this
        // handler returns.
        return SubmitTask(
            services, "delete_backups",
            [&] {
                TaskContent content;
                Json::Value& payload = content.payload;
                payload["backupIds"] = Json::Value(Json::arrayValue);
                // The payload takes the ids as requested, not as found in the catalogue. If three
                // are requested and the catalogue returns two, the payload names three and the
                // metadata lists two.
                for (const Common::Guid& id : query.backupIds)
                    payload["backupIds"].append(GuidToLowerText(id));
                payload["archive"]["id"] = GuidToLowerText(query.archiveId);
                if (query.vaultId != Common::Guid{})
                    payload["vault"]["id"] = GuidToLowerText(query.vaultId);
                CopyMember(body, "password", payload["archive"], "password");
                // The member is renamed on the way: "archive_credentials_id": "c1" in the body
                // becomes "credentials_id": "c1" under "archive".
                CopyMember(body, "archive_credentials_id", payload["archive"], "credentials_id");
                // The extra test matters because merely evaluating payload["vault"] creates the
                // member; without it a null "vault" could appear when there is nothing to copy.
                if (body.isObject() && body.isMember("location_credentials_id"))
                    CopyMember(body, "location_credentials_id", payload["vault"], "credentials_id");
                // One key for the whole task, however many backups it names, since they all belong
                // to one archive.
                content.keys = Common::Optional<std::vector<std::string>>({ArchiveKey(query.archiveId)});

                auto* catalogue =
                    services.Get<ArchiveManagement::CacheManager>(ArchiveManagement::kArchiveComponentId);
                ArchiveManagement::ArchiveQueryParameters archiveQuery;
                archiveQuery.archiveIds = {query.archiveId};
                // The search is limited to the vault from the path, so an archive that exists only
                // in another vault counts as not found.
                archiveQuery.vaultId = query.vaultId;
                const std::vector<ArchiveManagement::ArchiveInfo> archives =
                    catalogue->GetArchives(Common::String(), archiveQuery);
                // The early return carries a ready 404 in content.answer. The payload and the keys
                // are already filled by then, but the metadata is not.
                if (archives.empty())
                {
                    content.answer = RestApi::MakeErrorResponse(
                        404, Common::Error::CreateWithWideMessage(
                                 kArchiveNotFound,
                                 Strings::FormatOneArgument(Resources::GetText(kArchiveNotFoundMessage),
                                                            UpperText(query.archiveId))
                                     .c_str(),
                                 kTag));
                    return content;
                }

                // This second lookup serves only the metadata. It is limited to the requested ids,
                // so other backups of the archive are not listed.
                ArchiveManagement::SliceSelectionParameters sliceQuery;
                sliceQuery.archiveId = UpperText(query.archiveId);
                sliceQuery.vaultId = UpperText(query.vaultId);
                for (const Common::Guid& id : query.backupIds)
                    sliceQuery.sliceIds.push_back(UpperText(id));
                const std::vector<ArchiveManagement::SliceInfo> backups = catalogue->GetSlices(sliceQuery);

                std::map<std::string, Json::Value> metadata;
                metadata["title"] = "Delete Backups";
                Json::Value listed(Json::arrayValue);
                for (const ArchiveManagement::SliceInfo& backup : backups)
                {
                    Json::Value& item = listed.append(Json::Value(Json::objectValue));
                    item["uri"] = Strings::ConvertToUtf8(backup.sourceKey);
                    item["creation_time"] = RestApi::TimeToJson(backup.created);
                    // The cast picks jsoncpp's 64-bit constructor, so a size above 4294967295
                    // bytes keeps its value.
                    item["size"] = Json::UInt64(backup.size);
                }
                metadata["backups"] = listed;
                // front is valid here because an empty result has already returned above.
                const ArchiveManagement::ArchiveInfo& archive = archives.front();
                const auto displayName = archive.attributes.find(u"display-name");
                // Without the attribute the field is left out; archive_name below is written
                // either way.
                if (displayName != archive.attributes.end())
                    metadata["archive_display_name"] = Strings::ConvertToUtf8(displayName->second);
                metadata["archive_name"] = Strings::ConvertToUtf8(archive.name);
                metadata["archive_id"] = GuidToLowerText(archive.archiveId);
                metadata["vault_id"] = GuidToLowerText(archive.vaultId);
                content.metadata = Common::Optional<std::map<std::string, Json::Value>>(std::move(metadata));
                return content;
            },
            ClientStep::First);
    });
}

} // namespace VaultManagement
