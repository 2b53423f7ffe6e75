#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "core/common/guid.h"
#include "archive_management/archive_records.h"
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

// The archive attribute keys.
extern const std::vector<Common::String> ArchiveAttributeKeys;
// Host resource-type keys to the resource type of the documents.
extern const std::map<std::string, std::string> ResourceTypeNames;

// Archive and backup documents.
void ArchiveToJson(Json::Value& target, const ArchiveManagement::ArchiveInfo& archive);
void BackupToJson(Json::Value& target, const ArchiveManagement::SliceInfo& backup);

// The part of a list a page request asked for.
struct Paging
{
    uint64_t offset;
    uint64_t limit;
};
// The "paging" object of a list answer; count is the number of items the catalogue gave for the page.
void PagingToJson(Json::Value& out, const Paging& paging, uint64_t count);

std::vector<const char*> GetArchiveActions(const ArchiveManagement::ArchiveInfo& archive);
std::vector<const char*> GetBackupActions(const ArchiveManagement::SliceInfo& backup);
void ItemCountersToJson(Json::Value& target, const ArchiveManagement::ItemCounters& counters);
void BackupTypeToJson(Json::Value& target, uint32_t backupType);
Common::String GetAttribute(const ArchiveManagement::AttributeMap& attributes, const Common::String& key);
std::string AttributeName(const Common::String& key);
std::map<std::string, std::string> GetArchiveAttributes(const ArchiveManagement::ArchiveInfo& archive);
std::string ArchiveResourceType(const ArchiveManagement::AttributeMap& attributes);
std::string ArchiveFormat(const ArchiveManagement::ArchiveInfo& archive);

} // namespace VaultManagement

// Archive-type names; an unknown name is the invalid parameter "type", a number above 12 an internal error.
const char* ArchiveTypeName(uint32_t archiveType);
uint32_t ArchiveNameToType(const char* name);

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
