#include "enterprise/rest_api/vault_management/json_io.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "core/network/jwt/json_text.h"
#include "enterprise/common/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_members.h"

namespace VaultManagement
{

const std::set<std::string> StorageTypeNames = {
    "local_folder", "network_share", "ftp",    "sftp",      "cd",  "tape",      "storage_server",
    "ovk",          "removable_drive", "online", "nfs_share", "esx", "local_zirn",
};

namespace
{

constexpr uint32_t kRemovableDrive = 9;

const char* const kStorageTypes[] = {
    nullptr, "local_folder", "network_share", nullptr, "sftp", "cd", "tape", "storage_server", "ovk",
    "removable_drive", "online", "nfs_share", "esx",
};

const char* const kVersions[] = {
    "LOCATION_VERSION_QEL10",
    "LOCATION_VERSION_QEL11",
    "LOCATION_VERSION_QEL11_7",
    "LOCATION_VERSION_QEL12",
};

const char* const kEncryptions[] = {"none", "aes_128", "aes_192", "aes_256", "gost"};

Json::Value Text(const Common::String& text)
{
    return Json::Value(Strings::ConvertToUtf8(text));
}

Json::Value Size(const Common::Optional<uint64_t>& value)
{
    return value.HasValue() ? Json::Value(Json::UInt64(value.value)) : Json::Value();
}

Json::Value Count(const Common::Optional<uint32_t>& value)
{
    return value.HasValue() ? Json::Value(Json::UInt(value.value)) : Json::Value();
}

Json::Value VersionText(const Common::Optional<uint32_t>& version)
{
    Json::Value text;
    LocationVersionToJson(text, version.HasValue() ? int32_t(version.value) : -1);
    return text;
}

Common::String Attribute(const LocationManagement::LocationInfo& location, const char16_t* key)
{
    const auto found = location.attributes.find(key);
    return found == location.attributes.end() ? Common::String() : found->second;
}

template <typename Subscription>
Json::Value Subscriptions(const std::vector<Subscription>& list)
{
    Json::Value array(Json::arrayValue);
    for (const Subscription& subscription : list)
        QuotaToJson(array.append(Json::Value()), subscription);
    return array;
}

Common::String ToWide(const std::string& text)
{
    Common::String wide;
    Strings::Utf8ToUtf16(wide, text.data(), text.size());
    return wide;
}

} // namespace

std::string GuidToLowerText(const Common::Guid& id)
{
    std::string text = Common::Guid::ToString(id);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void LocationVersionToJson(Json::Value& target, int32_t version)
{
    target = version >= 0 && version < 4 ? kVersions[version] : "undefined";
}

void StorageTypeToJson(Json::Value& target, uint32_t storageType)
{
    const char* name = storageType < std::size(kStorageTypes) ? kStorageTypes[storageType] : nullptr;
    target = name ? name : "unknown";
}

void EncryptionToJson(Json::Value& target, uint32_t encryption)
{
    target = EncryptonName(encryption);
}

void RemovableSettingsToJson(Json::Value& target, const LocationManagement::RemovableSettings& settings)
{
    target["behavior"] = Json::UInt(settings.behavior);
    Json::Value drives(Json::arrayValue);
    for (const Common::String& drive : settings.assignedDrives)
        drives.append(Text(drive));
    target["assigned_drives"] = drives;
    target["library"] = Text(settings.library);
    target["media_pool"] = Text(settings.mediaPool);
}

void LocationSettingsToJson(Json::Value& target, const LocationManagement::LocationSettings& settings)
{
    target["name"] = Text(settings.name);
    target["description"] = Text(settings.description);
    target["storage_uri"] = Text(settings.storageUri);
    target["database_uri"] = Text(settings.databaseUri);
    target["compression"] = Json::UInt(settings.compression);
    target["deduplication"] = settings.deduplication;
    target["encryption"] = Json::UInt(settings.encryption);
    target["is_centralized"] = settings.isCentralized;
    target["version"] = VersionText(settings.version);
    RemovableSettingsToJson(target["removable_settings"], settings.removableSettings);
    target["index_database_uri"] = Text(settings.indexDatabaseUri);
    target["catalog_database_uri"] = Text(settings.catalogDatabaseUri);
    target["catalog_options"] = Json::UInt(settings.catalogOptions);
}

void QuotaToJson(Json::Value& target, const LocationManagement::ActivatedSubscription& subscription)
{
    target["name"] = Text(subscription.name);
    target["quota"] = Json::UInt64(subscription.quota);
}

void QuotaToJson(Json::Value& target, const LocationManagement::AvailableSubscription& subscription)
{
    target["name"] = Text(subscription.name);
    target["quota"] = Json::UInt64(subscription.quota);
}

void OnlineStatsToJson(Json::Value& target, const LocationManagement::OnlineAccountStats& statistics)
{
    target["activated_subscriptions"] = Subscriptions(statistics.activatedSubscriptions);
    target["available_subscriptions"] = Subscriptions(statistics.availableSubscriptions);
}

void LocationStatsToJson(Json::Value& target, const LocationManagement::LocationStatistics& statistics)
{
    target["archive_count"] = Count(statistics.archiveCount);
    target["backup_count"] = Count(statistics.backupCount);
    target["total_space"] = Size(statistics.totalSpace);
    target["occupied_data_size"] = Size(statistics.occupiedDataSize);
    target["backed_up_data_size"] = Size(statistics.backedUpDataSize);
    target["free_space"] = Size(statistics.freeSpace);
    target["deduplicated_archive_size"] = Size(statistics.deduplicatedArchiveSize);
    target["original_data_size"] = Size(statistics.originalDataSize);
    target["occupied_deduplication_ds_size"] = Size(statistics.occupiedDeduplicationDsSize);
    target["occupied_deduplication_db_size"] = Size(statistics.occupiedDeduplicationDbSize);
    Json::Value& online = target["online_account_stats"];
    if (statistics.onlineAccountStats.HasValue())
        OnlineStatsToJson(online, statistics.onlineAccountStats.value);
    target["compressed_archives_data_size"] = Size(statistics.compressedArchivesDataSize);
    target["uncompressed_data_store_size"] = Size(statistics.uncompressedDataStoreSize);
    target["data_to_index_size"] = Size(statistics.dataToIndexSize);
}

void LocationToJson(Json::Value& target, const LocationManagement::LocationInfo& location)
{
    const LocationManagement::LocationSettings& settings = location.settings;
    target["id"] = GuidToLowerText(location.id);
    target["name"] = Text(settings.name);
    target["uri"] = Text(location.uri);
    target["version"] = VersionText(settings.version);
    target["managing_agent_id"] = Json::Value();
    StorageTypeToJson(target["storage_type"], location.storageType);
    LocationSettingsToJson(target["settings"], settings);
    target["hostname"] = Text(location.hostname);
    target["consistent"] = location.consistent;
    target["is_full_config"] = true;
    target["storage_uri"] = Text(settings.storageUri);
    LocationStatsToJson(target, location.statistics);
    if (location.storageType == kRemovableDrive)
    {
        target["label"] = Text(Attribute(location, u"Label"));
        target["volume"] = Text(Attribute(location, u"Volume"));
        target["folder"] = Text(Attribute(location, u"Folder"));
        target["partition_id"] = Text(Attribute(location, u"PartitionId"));
    }
}

} // namespace VaultManagement

const char* EncryptonName(uint32_t encryption)
{
    if (encryption < std::size(VaultManagement::kEncryptions))
        return VaultManagement::kEncryptions[encryption];
    throw Common::Error::CreateWithMessage(RestApi::kInternalErrorCode, "Unknown encryption alrorithm",
                                           COMMON_LINE_TAG());
}

namespace Json
{

namespace
{

constexpr uint32_t kCurrentVersion = 3;

const Value* Find(const Value& object, const char* name)
{
    return object.find(name, name + std::strlen(name));
}

[[noreturn]] void Invalid(const char* name, const char* details)
{
    throw RestApi::MakeInvalidParameterError(COMMON_LINE_TAG(), name, details);
}

} // namespace

const Value& operator>>(const Value& config, LocationManagement::LocationSettings& settings)
{
    std::string name;
    Required(config, "name") >> name;
    settings.name = VaultManagement::ToWide(name);

    const Value& inner = Required(config, "settings");
    std::string storageUri;
    Required(inner, "storage_uri") >> storageUri;
    settings.storageUri = VaultManagement::ToWide(storageUri);
    if (storageUri.empty())
        Invalid("storage_uri", "Cannot be empty.");

    int32_t version = kCurrentVersion;
    if (const Value* member = Find(config, "version"))
        *member >> version;
    if (version != int32_t(kCurrentVersion))
        Invalid("version", "Creating locations of older version is unsupported.");
    settings.version = Common::Optional<uint32_t>(kCurrentVersion);

    if (const Value* member = Find(inner, "encryption_type"))
        *member >> settings.encryption;

    if (const Value* member = Find(config, "storage_type"))
    {
        const std::string storageType = Network::JWT::ReadBytes(*member);
        if (storageType == "removable_drive")
            settings.removableSettings.behavior = 1;
        else if (!storageType.empty() && !VaultManagement::StorageTypeNames.count(storageType))
            Invalid("storage_type", "Invalid");
    }
    return config;
}

const Value& operator>>(const Value& value, int32_t& version)
{
    if (!value.isString())
        Invalid("version", "version is required");
    const std::string text = value.asString();
    for (int32_t number = 0; number < int32_t(std::size(VaultManagement::kVersions)); ++number)
    {
        if (text == VaultManagement::kVersions[number])
        {
            version = number;
            return value;
        }
    }
    Invalid(text.c_str(), "Unknown value for 'version'.");
}

const Value& operator>>(const Value& value, uint32_t& encryption)
{
    const std::string text = Network::JWT::ReadBytes(value);
    for (uint32_t number = 0; number < std::size(VaultManagement::kEncryptions); ++number)
    {
        if (text == VaultManagement::kEncryptions[number])
        {
            encryption = number;
            return value;
        }
    }
    Invalid(text.c_str(), "Unknown encryption algorithm.");
}

} // namespace Json
