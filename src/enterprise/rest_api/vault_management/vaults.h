#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "ext/include/http/utility/uri.h"
#include "location_management/location_manager.h"

namespace VaultManagement
{

// The query of the vault list.
class ListQueryParams : public Http::QueryParametersBase, public LocationManagement::GetLocationsOptions
{
public:
    void OnField(const std::string& name, const std::string& value) override;

    bool count = false;
};

// The query of the single-vault route.
class StatsQueryParams : public Http::QueryParametersBase, public LocationManagement::GetLocationsOptions
{
public:
    void OnField(const std::string& name, const std::string& value) override;

    bool includeLastBackupTime = false;
    bool includeActions = false;
};

// The payload of a refresh task from the request body; looks every vault up as it goes.
Json::Value TransformRequestToTaskPayload(const Json::Value& body, LocationManagement::LocationManager& locations);

// "delete" for the storage types a vault can be removed from, else nothing.
std::vector<const char*> GetVaultActions(const LocationManagement::LocationInfo& location);

} // namespace VaultManagement
