#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <json/value.h>

#include "core/common/guid.h"
#include "location_management/location_manager.h"

namespace VaultManagement
{

// The names a create request may give as "storage_type".
extern const std::set<std::string> StorageTypeNames;

// The lower-case 8-4-4-4-12 text of every GUID in a vault-management document.
std::string GuidToLowerText(const Common::Guid& id);

// Vault documents.
void LocationToJson(Json::Value& target, const LocationManagement::LocationInfo& location);
void LocationStatsToJson(Json::Value& target, const LocationManagement::LocationStatistics& statistics);
void LocationSettingsToJson(Json::Value& target, const LocationManagement::LocationSettings& settings);
void RemovableSettingsToJson(Json::Value& target, const LocationManagement::RemovableSettings& settings);
void OnlineStatsToJson(Json::Value& target, const LocationManagement::OnlineAccountStats& statistics);
void QuotaToJson(Json::Value& target, const LocationManagement::ActivatedSubscription& subscription);
void QuotaToJson(Json::Value& target, const LocationManagement::AvailableSubscription& subscription);
void LocationVersionToJson(Json::Value& target, int32_t version);
void StorageTypeToJson(Json::Value& target, uint32_t storageType);
void EncryptionToJson(Json::Value& target, uint32_t encryption);

} // namespace VaultManagement

// The name of an encryption number; throws 0x2900003 for a number without one.
const char* EncryptonName(uint32_t encryption);

namespace Json
{

// The "config" of a create request into the settings; fields it does not name keep their values.
const Value& operator>>(const Value& config, LocationManagement::LocationSettings& settings);
// A location-version name.
const Value& operator>>(const Value& value, int32_t& version);
// An encryption name.
const Value& operator>>(const Value& value, uint32_t& encryption);

} // namespace Json
