#include "enterprise/rest_api/vault_management/vaults.h"

#include <cstring>

#include "core/common/error_text.h"
#include "core/network/jwt/json_text.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_members.h"
#include "enterprise/rest_api/common/query_params.h"
#include "enterprise/rest_api/vault_management/frame.h"
#include "enterprise/rest_api/vault_management/handlers.h"
#include "enterprise/rest_api/vault_management/json_io.h"
#include "enterprise/rest_api/vault_management/tasks.h"
#include "ext/include/logging/log.h"

namespace VaultManagement
{

namespace
{

#define VM_VAULTS "enterprise/rest_api/vault_management/vaults"

constexpr uint32_t kLocationManagerComponent = 154;
constexpr uint32_t kAlreadyRegistered = 0x9a0010;

const char* const kSortFields[] = {"name", "hostname", "storage_uri", "storage_type", "total_space"};

LocationManagement::LocationManager& Locations(const Runtime::ServiceHolder& services)
{
    return *services.Get<LocationManagement::LocationManager>(kLocationManagerComponent);
}

void SetPagingLimit(LocationManagement::GetLocationsOptions& options, const std::string& value)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_VAULTS, "SetPagingLimit", 64);
    const uint64_t limit = ToNumber(value);
    // A limit beyond 32 bits would wrap into another page size: refused like 0.
    if (limit == 0 || limit > UINT32_MAX)
        throw RestApi::MakeInvalidParameterError(kTag, value.c_str(), "limit must be a positive integer");
    options.paging.value.limit = static_cast<uint32_t>(limit);
}

void SetSorting(LocationManagement::GetLocationsOptions& options, const std::string& value)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_VAULTS, "SetSorting", 97);
    const SortFunc sort = ToSortFunc(value);
    for (uint32_t field = 0; field < std::size(kSortFields); ++field)
    {
        if (sort.field == kSortFields[field])
        {
            options.sorting.absent = 0;
            options.sorting.value.field = field;
            options.sorting.value.ascending = sort.ascending;
            return;
        }
    }
    throw RestApi::MakeInvalidParameterError(kTag, sort.field.c_str(), "Sorting by specified field is unsuported.");
}

LocationManagement::GetLocationsOptions::Paging& PresentPaging(LocationManagement::GetLocationsOptions& options)
{
    options.paging.absent = 0;
    return options.paging.value;
}

// The vault id of routes 4 to 6: the path's capture group.
Common::Guid PathVaultId(const Http::Request& request, const Common::LineTag& tag)
{
    const std::string text = request.GetUri().GetPath().text4;
    Common::Guid id{};
    if (!Common::Guid::Parse(id, text.c_str()))
        throw RestApi::MakeInvalidParameterError(tag, text.c_str(), "Location ID must be GUID.");
    return id;
}

// The vault of a one-id query. The host reports an unknown id as an error; an empty answer without one
// is not found as well.
LocationManagement::LocationInfo FindVault(const Runtime::ServiceHolder& services,
                                           const LocationManagement::GetLocationsOptions& options)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_VAULTS, "FindVault", 0);
    std::vector<LocationManagement::LocationInfo> locations;
    ThrowHostError(Locations(services).GetLocations(options, locations));
    if (locations.empty())
        ThrowNotFound(kTag, "Location is not found.");
    return locations.front();
}

LocationManagement::GetLocationsOptions OneVault(const Common::Guid& id)
{
    LocationManagement::GetLocationsOptions options;
    options.ids.push_back(id);
    return options;
}

std::string ReadAction(const Json::Value& body)
{
    std::string action;
    Required(body, "action") >> action;
    return action;
}

// Every field of a new vault's settings before the request fills them.
LocationManagement::LocationSettings InitialSettings()
{
    LocationManagement::LocationSettings settings;
    settings.compression = 3;
    settings.deduplication = false;
    settings.encryption = 0;
    settings.isCentralized = false;
    settings.version = Common::Optional<uint32_t>(2);
    settings.removableSettings = LocationManagement::RemovableSettings();
    settings.catalogOptions = 0;
    return settings;
}

const Json::Value* Member(const Json::Value& object, const char* name)
{
    return object.find(name, name + std::strlen(name));
}

} // namespace

void ListQueryParams::OnField(const std::string& name, const std::string& value)
{
    if (name == "managed")
        managed = ToBool(value) ? 1 : 0;
    else if (name == "includeStats")
        includeStats = ToBool(value);
    else if (name == "count")
        count = ToBool(value);
    else if (name == "order")
        SetSorting(*this, value);
    else if (name == "limit")
    {
        PresentPaging(*this);
        SetPagingLimit(*this, value);
    }
    else if (name == "before")
        PresentPaging(*this).before = value;
    else if (name == "after")
        PresentPaging(*this).after = value;
    else
    {
        static constexpr Common::LineTag kTag =
            Common::MakeLineTag(VM_VAULTS, "VaultManagement::ListQueryParams::OnField", 54);
        Logging::LogFormat(3, "rest_api", "Unsupported query parameter (%s=%s) has been ignored.", kTag,
                           name.c_str(), value.c_str());
    }
}

void StatsQueryParams::OnField(const std::string& name, const std::string& value)
{
    if (name == "includeStats")
        includeStats = ToBool(value);
    else if (name == "includeLastBackupTime")
        includeLastBackupTime = ToBool(value);
    else if (name == "includeActions")
        includeActions = ToBool(value);
}

std::vector<const char*> GetVaultActions(const LocationManagement::LocationInfo& location)
{
    if (location.storageType < 12 && ((0xb76u >> location.storageType) & 1u))
        return {"delete"};
    return {};
}

std::unique_ptr<Http::Response> ListVaults(std::unique_ptr<Http::Request> request,
                                           const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::ListVaults, [&] {
        ListQueryParams query;
        request->GetUri().GetQueryParameters().Visit(query);
        std::vector<LocationManagement::LocationInfo> locations;
        ThrowHostError(Locations(services).GetLocations(query, locations));
        Json::Value answer;
        Json::Value& items = answer["items"] = Json::Value(Json::arrayValue);
        for (const LocationManagement::LocationInfo& location : locations)
            LocationToJson(items.append(Json::Value()), location);
        if (query.count)
            answer["paging"]["total_count"] = Json::UInt64(locations.size());
        return RestApi::MakeJsonResponse(200, answer);
    });
}

std::unique_ptr<Http::Response> GetVault(std::unique_ptr<Http::Request> request,
                                         const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::GetVault, [&] {
        static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_VAULTS, "GetVault", 255);
        const Common::Guid id = PathVaultId(*request, kTag);
        StatsQueryParams query;
        request->GetUri().GetQueryParameters().Visit(query);
        query.ids.push_back(id);
        const LocationManagement::LocationInfo location = FindVault(services, query);
        Json::Value answer(Json::objectValue);
        LocationToJson(answer, location);
        if (query.includeActions)
        {
            Json::Value& actions = answer["actions"] = Json::Value(Json::arrayValue);
            for (const char* action : GetVaultActions(location))
                actions.append(action);
        }
        return RestApi::MakeJsonResponse(200, answer);
    });
}

std::unique_ptr<Http::Response> GetVaultStats(std::unique_ptr<Http::Request> request,
                                              const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::GetVaultStats, [&] {
        static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_VAULTS, "GetVaultStats", 291);
        LocationManagement::GetLocationsOptions options = OneVault(PathVaultId(*request, kTag));
        options.includeStats = true;
        const LocationManagement::LocationInfo location = FindVault(services, options);
        Json::Value answer(Json::objectValue);
        LocationStatsToJson(answer, location.statistics);
        return RestApi::MakeJsonResponse(200, answer);
    });
}

std::unique_ptr<Http::Response> CreateVault(std::unique_ptr<Http::Request> request,
                                            const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::CreateVault, [&] {
        static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_VAULTS, "CreateVault", 146);
        LocationManagement::LocationSettings settings = InitialSettings();
        const Json::Value body = GetJsonBody(*request, {Json::objectValue});
        const std::string action = ReadAction(body);
        Required(body, "config") >> settings;

        const Json::Value* credentials = Member(body, "credentials_id");
        if (!credentials)
            credentials = Member(body, "creds_id");
        if (credentials)
        {
            const std::string id = Network::JWT::ReadBytes(*credentials);
            Strings::Utf8ToUtf16(settings.credentialsId, id.data(), id.size());
            Strings::ClearString(settings.credentialsSecret);
        }
        if (action != "create")
            throw RestApi::MakeInvalidParameterError(kTag, action.c_str(), "Unsupported value for 'action'.");

        LocationManagement::LocationInfo created;
        const Common::Error error = Locations(services).CreateLocation(settings, Common::String(), created);
        uint32_t status = 201;
        if (error.Failed())
        {
            status = 200;
            if (!error.Find(kAlreadyRegistered).Failed())
                ThrowHostError(error);
        }
        Json::Value answer;
        answer["id"] = GuidToLowerText(created.id);
        answer["completionResult"] = Strings::ConvertToUtf8(Common::FormatErrorText(Common::Error::Success()));
        return RestApi::MakeJsonResponse(status, answer);
    });
}

std::unique_ptr<Http::Response> DeleteVault(std::unique_ptr<Http::Request> request,
                                            const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::DeleteVault, [&] {
        static constexpr Common::LineTag kTag = Common::MakeLineTag(VM_VAULTS, "DeleteVault", 179);
        static constexpr Common::LineTag kActionTag = Common::MakeLineTag(VM_VAULTS, "DeleteVault", 185);
        const Common::Guid id = PathVaultId(*request, kTag);
        const Json::Value body = GetJsonBody(*request, {Json::objectValue});
        const std::string action = ReadAction(body);
        if (action != "delete")
            throw RestApi::MakeInvalidParameterError(kActionTag, action.c_str(),
                                                     "Value for 'action' must be 'delete'.");
        const LocationManagement::LocationInfo location = FindVault(services, OneVault(id));
        ThrowHostError(Locations(services).DeleteLocations({location.uri}));
        return RestApi::MakeJsonResponse(204, Json::Value());
    });
}

Json::Value TransformRequestToTaskPayload(const Json::Value& body, LocationManagement::LocationManager& locations)
{
    const auto tag = [](uint32_t line) {
        return Common::MakeLineTag(VM_VAULTS, "TransformRequestToTaskPayload", line);
    };
    Json::Value payload(Json::objectValue);
    const Json::Value* vaultIds = Member(body, "vault_ids");
    if (!vaultIds)
        throw RestApi::MakeRequiredParameterNotFoundError(tag(320), "vault_ids");

    const Json::Value* levelMember = Member(body, "level");
    const std::string level = levelMember ? Network::JWT::ReadBytes(*levelMember) : std::string();
    if (level != "archive" && level != "backup" && level != "backup_content")
        throw RestApi::MakeInvalidParameterError(tag(324), level.c_str(),
                                                 "'level' must be one of 'archive','backup' or 'backup_content'");
    payload["level"] = level;

    if (const Json::Value* immutable = Member(body, "include_immutable"))
    {
        if (!immutable->isBool())
            throw RestApi::MakeInvalidParameterError(tag(331), "include_immutable", "not boolean");
        payload["include_immutable"] = *immutable;
    }
    payload["vault_ids"] = Json::Value(Json::arrayValue);

    if (!vaultIds->isArray() && !vaultIds->isNull())
        throw RestApi::MakeInvalidParameterError(tag(360), "vault_ids", "must array of GUIDs");
    if (vaultIds->empty())
        throw RestApi::MakeInvalidParameterError(tag(340), "vault_ids", "array is empty");
    Json::Value& vaults = payload["vaults"] = Json::Value(Json::arrayValue);
    for (const Json::Value& element : *vaultIds)
    {
        const std::string text = Network::JWT::ReadBytes(element);
        if (!Common::IsGuidString(text.c_str()))
            throw RestApi::MakeInvalidParameterError(tag(347), "vault_ids", "Element not a guid");
        Common::Guid id{};
        Common::Guid::Parse(id, text.c_str());
        std::vector<LocationManagement::LocationInfo> found;
        ThrowHostError(locations.GetLocations(OneVault(id), found));
        if (found.empty())
            ThrowNotFound(tag(347), "Location is not found.");
        Json::Value& vault = vaults.append(Json::Value(Json::objectValue));
        vault["id"] = text;
        vault["uri"] = Strings::ConvertToUtf8(found.front().settings.storageUri);
    }

    Json::Value& resources = payload["resources"] = Json::Value(Json::arrayValue);
    const Json::Value* requested = Member(body, "resources");
    if (requested && requested->isArray())
    {
        for (const Json::Value& element : *requested)
        {
            // Only an object has members; anything else gives null ones.
            const bool record = element.isObject();
            Json::Value& resource = resources.append(Json::Value(Json::objectValue));
            resource["resourceId"] = record ? element["resource_id"] : Json::Value();
            resource["resourceType"] = record ? element["resource_type"] : Json::Value();
        }
    }

    if (const Json::Value* credentials = Member(body, "location_credentials_id"))
    {
        const std::string text = Network::JWT::ReadBytes(*credentials);
        if (!Common::IsGuidString(text.c_str()))
            throw RestApi::MakeInvalidParameterError(tag(379), "location_credentials_id", "not a GUIDs");
        payload["location_credentials_id"] = text;
    }
    return payload;
}

std::unique_ptr<Http::Response> RefreshVaults(std::unique_ptr<Http::Request> request,
                                              const Runtime::ServiceHolder& services)
{
    return RunInFrame(Frames::RefreshVaults, [&] {
        const Json::Value body = GetJsonBody(*request, {Json::objectValue});
        LocationManagement::LocationManager& locations = Locations(services);
        Json::Value payload = TransformRequestToTaskPayload(body, locations);
        return SubmitTask(
            services, "refresh_vault",
            [&] {
                TaskContent content;
                content.payload = std::move(payload);
                return content;
            },
            ClientStep::BeforeSubmit);
    });
}

} // namespace VaultManagement
