/*
 * Answers archive listings, over all vaults or for one. ArchiveQuery::OnField turns the query
 * string into catalogue parameters plus a few switches of its own, such as embedding the vault or
 * showing deleted archives. Both public handlers end in the ListArchives overload that takes a
 * vault id, where the nil id means no restriction. That overload checks the cursors, loads vaults
 * if they are needed, asks the catalogue for a page, drops hidden archives and writes the JSON.
 * The page size must be taken before the hidden archives are dropped, since paging is computed
 * from it.
 */
#include <algorithm>
#include <cctype>
#include <map>

#include "archive_management/archive_manager.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/query_params.h"
#include "enterprise/rest_api/vault_management/frame.h"
#include "enterprise/rest_api/vault_management/handlers.h"
#include "enterprise/rest_api/vault_management/json_io.h"
#include "enterprise/rest_api/vault_management/lists.h"
#include "location_management/location_manager.h"

namespace VaultManagement
{

namespace
{

#define VM_ARCHIVES_LIST "enterprise/rest_api/vault_management/archives_list"

constexpr Common::LineTag kOnFieldTag = Common::MakeLineTag(VM_ARCHIVES_LIST, "OnField", 0);

// The field names that "order" accepts, each with the number put into the catalogue query: "size"
// becomes 5. A name that is not in this table is refused, so a new sort field needs an entry here.
const std::pair<const char*, uint32_t> kSortFields[] = {
    {"created", 1}, {"updated", 2}, {"display_name", 3}, {"resource_type", 4}, {"size", 5},
};

[[noreturn]] void Invalid(const std::string& name, const char* details)
{
    throw RestApi::MakeInvalidParameterError(kOnFieldTag, name.c_str(), details);
}

// A GUID text of a parameter, with or without braces.
const std::string& GuidText(const std::string& name, const std::string& value)
{
    // The check throws on a bad value; on a good one the argument itself is returned by reference,
    // so the result lives only as long as the caller's string.
    if (!Common::IsGuidString(value.c_str()))
        Invalid(name, "Not a GUID");
    return value;
}

Common::String UpperText(const std::string& text)
{
    Common::String wide = Strings::StringFromUtf8(text.c_str());
    Common::ToUpper(wide);
    return wide;
}

// Marks paging as given and returns it for writing. Only the flag is touched, so "limit" and
// "after" can come in either order and both end up in the same paging value.
ArchiveManagement::ArchiveQueryParameters::Paging& PresentPaging(ArchiveManagement::ArchiveQueryParameters& query)
{
    query.paging.absent = 0;
    return query.paging.value;
}

} // namespace

// Called for each query parameter. resourceId, archiveId and name collect repeated values, agentId
// may come once, and a later type, limit or order replaces the earlier one. Unknown names are
// refused.
void ArchiveQuery::OnField(const std::string& name, const std::string& value)
{
    if (name == "agentId")
    {
        if (!parameters.agentId.empty())
            Invalid(name, "Multiple definition.");
        parameters.agentId = UpperText(GuidText(name, value));
    }
    else if (name == "resourceId")
        parameters.resourceIds.push_back(UpperText(GuidText(name, value)));
    else if (name == "archiveId")
    {
        Common::Guid id{};
        Common::Guid::ParseString(id, Strings::StringFromUtf8(GuidText(name, value).c_str()));
        parameters.archiveIds.push_back(id);
    }
    else if (name == "backupPlanId")
    {
        std::string upper = GuidText(name, value);
        // This changes a copy, not the parameter. The cast to unsigned char is needed because
        // std::toupper is undefined for negative char values.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        parameters.attributes.emplace(u"plan-id", Strings::StringFromUtf8(upper.c_str()));
    }
    else if (name == "type")
        parameters.archiveTypes = {ArchiveNameToType(value.c_str())};
    else if (name == "name")
        names.push_back(Strings::StringFromUtf8(value.c_str()));
    else if (name == "embed")
    {
        if (value != "vault")
            Invalid(name, "Invalid query parameter");
        embedVault = true;
    }
    else if (name == "before" || name == "after")
        PresentPaging(parameters).offset = ToNumber(value);
    else if (name == "limit")
        PresentPaging(parameters).limit = ToNumber(value);
    else if (name == "showDeleted")
    {
        // Only "2" switches deleted archives on; other values are accepted and change nothing.
        if (value == "2")
            showDeleted = true;
    }
    else if (name == "order")
    {
        const SortFunc sort = ToSortFunc(value);
        const auto* found = std::find_if(std::begin(kSortFields), std::end(kSortFields),
                                         [&](const auto& field) { return sort.field == field.first; });
        // The search gives the end of the table for an unknown field, so this test must come
        // before found is dereferenced below.
        if (found == std::end(kSortFields))
            Invalid("order", sort.field.c_str());
        parameters.sort.absent = 0;
        parameters.sort.value.field = found->second;
        parameters.sort.value.ascending = sort.ascending;
    }
    else
        Invalid(name, "Invalid query parameter");
}

// The common path of both handlers. The nil vault id lists archives without a vault restriction;
// with another id the vault itself must be found, or the answer is 404.
std::unique_ptr<Http::Response> ListArchives(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services, const Common::Guid& vaultId)
{
    return RunInFrame(Frames::ListArchivesCore, [&]() -> std::unique_ptr<Http::Response> {
        static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_ARCHIVES_LIST, "ListArchives", 0);
        auto* catalogue =
            services.Get<ArchiveManagement::CacheManager>(ArchiveManagement::kArchiveComponentId);
        ArchiveQuery query;
        const Http::UriQuery& parameters = request->GetUri().GetQueryParameters();
        parameters.Visit(query);
        // The two cursors are read again as text because OnField writes both into the same offset
        // and can't tell them apart afterwards. With "before=10&after=20" the offset would simply
        // be 20; here the pair is refused before the catalogue is asked.
        std::string before;
        std::string after;
        parameters.Get("before", before);
        parameters.Get("after", after);
        if (!before.empty() && !after.empty())
            throw RestApi::MakeInvalidParameterError(kTag, "before, after",
                                                     "'before' and 'after' are mutually exclusive parameters");
        // "before" is read, as "after", as the start offset of the page it leads to: the written cursor
        // is that offset already.
        ArchiveManagement::ArchiveQueryParameters copied = query.parameters;

        auto* locations =
            services.Get<LocationManagement::LocationManager>(LocationManagement::kLocationManagerComponentId);
        LocationManagement::GetLocationsOptions options;
        // A given vault is looked up even without "embed=vault", because the 404 below depends on
        // whether it exists.
        const bool oneVault = vaultId != Common::Guid{};
        if (oneVault)
            options.ids.push_back(vaultId);
        std::map<Common::Guid, LocationManagement::LocationInfo> vaults;
        // Without a vault id and without embedding, vaults stays empty and the location manager is
        // not asked.
        if (query.embedVault || oneVault)
        {
            std::vector<LocationManagement::LocationInfo> found;
            ThrowHostError(locations->GetLocations(options, found));
            // The map is keyed by vault id so that each archive can find its vault below; for a
            // repeated id emplace keeps the first entry.
            for (LocationManagement::LocationInfo& location : found)
                vaults.emplace(location.id, std::move(location));
        }
        // Checked before the archives are listed, so an unknown vault gives 404 and not an empty
        // list.
        if (oneVault && vaults.empty())
            return std::make_unique<Http::SimpleResponse>(404);

        copied.vaultId = vaultId;
        std::vector<ArchiveManagement::ArchiveInfo> archives =
            catalogue->ListArchives(Common::String(), query.names, copied);
        // Counted before hidden archives are erased. If the catalogue returns 50 archives and 3 of
        // them are hidden, 47 are shown but 50 goes into the paging.
        const uint64_t pageCount = archives.size();
        if (!query.showDeleted)
            archives.erase(std::remove_if(archives.begin(), archives.end(),
                                          [](const auto& archive) { return archive.deletedImmutable; }),
                           archives.end());

        Json::Value body;
        // Assigning an empty array first makes an empty result appear as "items": [] instead of a
        // missing or null member.
        Json::Value& items = body["items"] = Json::Value(Json::arrayValue);
        for (const ArchiveManagement::ArchiveInfo& archive : archives)
        {
            Json::Value& item = items.append(Json::Value(Json::objectValue));
            ArchiveToJson(item, archive);
            // The vault may be loaded only for the existence check, so embedVault is tested again
            // before it is written. An archive whose vault was not found is listed without one.
            const auto vault = vaults.find(archive.vaultId);
            if (query.embedVault && vault != vaults.end())
                LocationToJson(item["vault"], vault->second);
        }
        // Hidden archives leave the page short: "after" follows the catalogue's page, not what is shown.
        if (query.parameters.paging.HasValue())
            PagingToJson(body["paging"], {copied.paging.value.offset, copied.paging.value.limit}, pageCount);
        return RestApi::MakeJsonResponse(200, body);
    });
}

std::unique_ptr<Http::Response> ListArchives(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services)
{
    return ListArchives(std::move(request), services, Common::Guid{});
}

// A path id that does not parse is answered directly with the mapped error, since no frame is open
// yet. The id is read before the request is moved into the shared overload, as the request can't
// be used here after that.
std::unique_ptr<Http::Response> ListVaultArchives(std::unique_ptr<Http::Request> request,
                                                  const Runtime::ServiceHolder& services)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_ARCHIVES_LIST, "ListVaultArchives", 0);
    const std::string text = request->GetUri().GetPath().text4;
    Common::Guid id{};
    if (!Common::Guid::Parse(id, text.c_str()))
        return RestApi::MakeMappedErrorResponse(
            RestApi::MakeInvalidParameterError(kTag, text.c_str(), "Location ID must be GUID."));
    return ListArchives(std::move(request), services, id);
}

} // namespace VaultManagement
