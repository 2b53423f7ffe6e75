/*
 * Lists backups for three routes: by query string alone, for one archive, and for one archive in
 * one vault. Each handler fills a SliceQuery, with ids from the path set before the query string
 * is visited, so that a parameter can't override them. The private ListBackups then asks the
 * catalogue, narrows the result to the backups that name the user when the request is marked as
 * recovery, and writes items and paging. BackupNamesUser makes that per-backup decision from a
 * JSON attribute.
 */
#include <json/reader.h>

#include <algorithm>
#include <regex>

#include "archive_management/archive_manager.h"
#include "core/network/jwt/json_text.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/query_params.h"
#include "enterprise/rest_api/common/request_token.h"
#include "enterprise/rest_api/vault_management/frame.h"
#include "enterprise/rest_api/vault_management/handlers.h"
#include "enterprise/rest_api/vault_management/json_io.h"
#include "enterprise/rest_api/vault_management/lists.h"

namespace VaultManagement
{

// The full pattern of the backups of one archive in one vault.
extern const std::string kVaultArchiveBackupsPattern;
// Group 1 is the vault id and group 2 the archive id; ListVaultArchiveBackups reads them by these
// positions. The extern declaration above gives the constant external linkage, which a const at
// namespace scope would otherwise lack.
const std::string kVaultArchiveBackupsPattern =
    "/api/ulo/api/vault_manager/v1/vaults/([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
    "[0-9a-fA-F]{12})/archives/([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})"
    "/backups$";

namespace
{

#define VM_BACKUPS "enterprise/rest_api/vault_management/backups"

constexpr Common::LineTag kOnFieldTag = Common::MakeLineTag(VM_BACKUPS, "OnField", 0);

// Built once at start-up and reused by requests. The pattern must stay defined above it in this
// same unit: objects are initialised in order there, but not across units.
const std::regex kVaultArchiveBackups(kVaultArchiveBackupsPattern, std::regex::ECMAScript);

[[noreturn]] void Invalid(const std::string& name, const char* details)
{
    throw RestApi::MakeInvalidParameterError(kOnFieldTag, name.c_str(), details);
}

// A GUID parameter into an id field that may be set once.
void SetId(Common::String& field, const char* name, const std::string& value)
{
    // Ids taken from the path are already in the field at this point, so repeating one in the
    // query string is refused even with the same value.
    if (!field.empty())
        Invalid(value, (std::string(name) + " already specified.").c_str());
    // Going through a Guid and back stores one text form, however the caller wrote the id.
    field = Common::GuidToString(ToGuid(value));
}

// Zero is refused because OnField reads a zero offset or limit as "not given yet"; letting it
// through would defeat the checks for repeated parameters.
uint64_t PositiveNumber(const char* name, const std::string& value)
{
    const uint64_t number = ToNumber(value);
    if (number == 0)
        Invalid(value, (std::string("'") + name + "' must be a positive integer").c_str());
    return number;
}

// Sets only the presence flag, so a value stored earlier by the other paging parameter is kept.
ArchiveManagement::SliceSelectionParameters::Paging& PresentPaging(ArchiveManagement::SliceSelectionParameters& query)
{
    query.paging.absent = 0;
    return query.paging.value;
}

Common::String UpperText(const std::string& text)
{
    Common::String wide = Strings::StringFromUtf8(text.c_str());
    Common::ToUpper(wide);
    return wide;
}

// The common last step of the three handlers. The query is used as it stands, so path ids and
// parameters must be complete before the call.
std::unique_ptr<Http::Response> ListBackups(std::unique_ptr<Http::Request> request,
                                            const Runtime::ServiceHolder& services,
                                            const ArchiveManagement::SliceSelectionParameters& query)
{
    return RunInFrame(Frames::ListBackupsCore, [&] {
        auto* catalogue =
            services.Get<ArchiveManagement::CacheManager>(ArchiveManagement::kArchiveComponentId);
        std::vector<ArchiveManagement::SliceInfo> backups = catalogue->GetSlices(query);
        // Taken before the user filter. If the catalogue returns 20 backups and 4 name the user,
        // the answer holds 4 items while 20 goes into the paging.
        const uint64_t pageCount = backups.size();
        bool recovery = false;
        // The call also fills recovery, which decides whether the list is narrowed; without it the
        // catalogue's result is passed on whole and the user is not looked at.
        const Common::String user = RestApi::GetRequestUser(*request, recovery, RestApi::UserIdUse::Read);
        if (recovery)
        {
            const std::string userId = Strings::ConvertToUtf8(user);
            backups.erase(std::remove_if(backups.begin(), backups.end(),
                                         [&](const auto& backup) { return !BackupNamesUser(backup, userId); }),
                          backups.end());
        }
        Json::Value body;
        Json::Value& items = body["items"] = Json::Value(Json::arrayValue);
        for (const ArchiveManagement::SliceInfo& backup : backups)
            BackupToJson(items.append(Json::Value(Json::objectValue)), backup);
        // Filtered backups leave the page short: "after" follows the catalogue's page, not what is shown.
        if (query.paging.HasValue())
            PagingToJson(body["paging"], {query.paging.value.offset, query.paging.value.limit}, pageCount);
        return RestApi::MakeJsonResponse(200, body);
    });
}

} // namespace

// Called for each query parameter. Ids, the cursor and the limit may be given once, a later
// "order" replaces the earlier one, and unknown names are refused.
void SliceQuery::OnField(const std::string& name, const std::string& value)
{
    if (name == "agentId")
        SetId(agentId, "agentId", value);
    else if (name == "vaultId")
        SetId(vaultId, "vaultId", value);
    else if (name == "archiveId")
        SetId(archiveId, "archiveId", value);
    else if (name == "before" || name == "after")
    {
        // A non-zero offset means that a cursor was already read. After "before=10" the offset is
        // 10, so a following "after=20" is refused, and so is a second "before".
        if (paging.HasValue() && paging.value.offset != 0)
            Invalid("before, after", "'before' and 'after' are mutually exclusive parameters");
        // The number is read before PresentPaging is called, so a bad value throws without marking
        // paging as given.
        const uint64_t offset = PositiveNumber(name.c_str(), value);
        PresentPaging(*this).offset = offset;
    }
    else if (name == "limit")
    {
        // HasValue alone is not enough: an earlier "after" also makes paging present, with the
        // limit still zero.
        if (paging.HasValue() && paging.value.limit != 0)
            Invalid(value, "second 'limit' definition");
        const uint64_t limit = PositiveNumber("limit", value);
        PresentPaging(*this).limit = limit;
    }
    else if (name == "order")
    {
        const SortFunc sortFunc = ToSortFunc(value);
        if (sortFunc.field != "created")
            Invalid(sortFunc.field, "sorting by specified field is unsupported.");
        // The field number can be fixed at 1 because "created" is the only field that gets past
        // the check above.
        sort = Common::Optional<Sort>(Sort{1, uint8_t(sortFunc.ascending ? 1 : 0)});
    }
    else if (name == "showDeleted")
    {
        // "1" and "2" set separate flags, so giving both sets both; "0" is accepted and changes
        // nothing.
        if (value == "1")
            showExisting = 1;
        else if (value == "2")
            showDeleted = 1;
        else if (value != "0")
            Invalid("showDeleted", "Invalid query parameter 'showDeleted'");
    }
    else
        Invalid(name, "Invalid query parameter");
}

bool BackupNamesUser(const ArchiveManagement::SliceInfo& backup, const std::string& userId)
{
    // The attribute holds JSON text that lists users. A backup without it names nobody and stays
    // hidden from a recovery user.
    const auto found = backup.attributes.find("user-profile-list");
    // An empty user id names nobody, so a token without one never sees another's backups.
    if (found == backup.attributes.end() || userId.empty())
        return false;
    Json::Value users;
    Json::Reader().parse(Strings::ConvertToUtf8(found->second), users);
    // Text that leaves something other than an array or object, such as a plain number, names
    // nobody.
    if (!users.isArray() && !users.isObject())
        return false;
    // For an object the loop visits the member values, so [{"UserID":"u1"}] and
    // {"a":{"UserID":"u1"}} both name u1. The object test must come first, because jsoncpp can't
    // look up a member by name in a string or number.
    for (const Json::Value& element : users)
    {
        // Only a record names a user.
        if (element.isObject() && Network::JWT::ReadBytes(element["UserID"]) == userId)
            return true;
    }
    return false;
}

std::unique_ptr<Http::Response> ListBackups(std::unique_ptr<Http::Request> request,
                                            const Runtime::ServiceHolder& services)
{
    SliceQuery query;
    request->GetUri().GetQueryParameters().Visit(query);
    return ListBackups(std::move(request), services, query);
}

std::unique_ptr<Http::Response> ListArchiveBackups(std::unique_ptr<Http::Request> request,
                                                   const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::ListArchiveBackups, [&] {
        static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_BACKUPS, "ListArchiveBackups", 0);
        const std::string text = request->GetUri().GetPath().text4;
        if (!Common::IsGuidString(text.c_str()))
            return RestApi::MakeMappedErrorResponse(
                RestApi::MakeInvalidParameterError(kTag, text.c_str(), "archive ID must be GUID."));
        SliceQuery query;
        // Filled before the query string is visited, so an "archiveId" parameter meets SetId's
        // check and is refused.
        query.archiveId = UpperText(text);
        request->GetUri().GetQueryParameters().Visit(query);
        return ListBackups(std::move(request), services, query);
    });
}

std::unique_ptr<Http::Response> ListVaultArchiveBackups(std::unique_ptr<Http::Request> request,
                                                        const Runtime::ServiceHolder& services)
{
    // The return type is spelled out because the returns have different types, SimpleResponse and
    // the base Response, and the lambda could not deduce one.
    return RunInFrame(Frames::ListVaultArchiveBackups, [&]() -> std::unique_ptr<Http::Response> {
        static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_BACKUPS, "ListVaultArchiveBackups", 0);
        // Kept in a named string because match holds iterators into it.
        const std::string path = request->GetUri().GetPath().text1;
        std::smatch match;
        // regex_match must cover the whole path. A match has size 3: the full text and the two
        // ids.
        if (!std::regex_match(path, match, kVaultArchiveBackups) || match.size() != 3)
            return std::make_unique<Http::SimpleResponse>(404);
        const std::string vault = match[1].str();
        const std::string archive = match[2].str();
        // The vault is checked first, so it is the one reported when both ids are bad.
        for (const auto& [text, details] : {std::pair{&vault, "vault ID must be GUID."},
                                            std::pair{&archive, "archive ID must be GUID."}})
        {
            if (!Common::IsGuidString(text->c_str()))
                return RestApi::MakeMappedErrorResponse(
                    RestApi::MakeInvalidParameterError(kTag, text->c_str(), details));
        }
        SliceQuery query;
        query.archiveId = UpperText(archive);
        query.vaultId = UpperText(vault);
        request->GetUri().GetQueryParameters().Visit(query);
        return ListBackups(std::move(request), services, query);
    });
}

} // namespace VaultManagement
