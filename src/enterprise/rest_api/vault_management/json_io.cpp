/*
 * Turns vault, archive and backup records into the JSON of the REST answers, and reads the config
 * of a create request into location settings. LocationToJson, ArchiveToJson and BackupToJson each
 * fill a value owned by the caller, member by member, and use the smaller writers for nested
 * parts. Numbers become names through constant tables indexed by the number itself; the version,
 * encryption and archive type tables are also searched the other way, from name to number. A
 * number without a name gives a placeholder in some writers and an exception in others, while a
 * bad input text ends in an invalid-parameter error.
 */
#include "enterprise/rest_api/vault_management/json_io.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "core/network/jwt/json_text.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_members.h"

namespace VaultManagement
{

// This set only decides which names are accepted. It is not the reverse of kStorageTypes: "ftp"
// and "local_zirn" are accepted here but have no number there.
const std::set<std::string> StorageTypeNames = {
    "local_folder", "network_share", "ftp",    "sftp",      "cd",  "tape",      "storage_server",
    "ovk",          "removable_drive", "online", "nfs_share", "esx", "local_zirn",
};

namespace
{

// Must stay the index of "removable_drive" in kStorageTypes, because LocationToJson compares the
// raw storage type with it.
constexpr uint32_t kRemovableDrive = 9;

// The position is the storage type number, so entries cannot be reordered. The null entries at 0
// and 3 hold the places of numbers without a name; StorageTypeToJson writes "unknown" for them.
const char* const kStorageTypes[] = {
    nullptr, "local_folder", "network_share", nullptr, "sftp", "cd", "tape", "storage_server", "ovk",
    "removable_drive", "online", "nfs_share", "esx",
};

// The position is the version number, for writing and for reading. A new entry also needs the
// literal bound 4 in LocationVersionToJson changed, and kCurrentVersion if it becomes the version
// to create.
const char* const kVersions[] = {
    "LOCATION_VERSION_QEL10",
    "LOCATION_VERSION_QEL11",
    "LOCATION_VERSION_QEL11_7",
    "LOCATION_VERSION_QEL12",
};

// The position is the encryption number, 0 for "none" up to 4 for "gost". EncryptonName and the
// uint32_t operator>> both rely on this order.
const char* const kEncryptions[] = {"none", "aes_128", "aes_192", "aes_256", "gost"};

Json::Value Text(const Common::String& text)
{
    return Json::Value(Strings::ConvertToUtf8(text));
}

Json::Value TextArray(const std::vector<Common::String>& texts)
{
    // Starting as an array makes an empty list come out as [] and not as null.
    Json::Value array(Json::arrayValue);
    for (const Common::String& text : texts)
        array.append(Text(text));
    return array;
}

// Both subscription kinds show their name and quota.
template <typename Subscription>
void WriteQuota(Json::Value& target, const Subscription& subscription)
{
    target["name"] = Text(subscription.name);
    target["quota"] = Json::UInt64(subscription.quota);
}

// A missing value becomes JSON null, so the member is still present and a reader can tell "not
// known" from a real 0.
Json::Value Size(const Common::Optional<uint64_t>& value)
{
    return value.HasValue() ? Json::Value(Json::UInt64(value.value)) : Json::Value();
}

Json::Value Count(const Common::Optional<uint32_t>& value)
{
    return value.HasValue() ? Json::Value(Json::UInt(value.value)) : Json::Value();
}

// A missing version is passed on as -1, which lies outside the table and so comes out as
// "undefined".
Json::Value VersionText(const Common::Optional<uint32_t>& version)
{
    Json::Value text;
    LocationVersionToJson(text, version.HasValue() ? int32_t(version.value) : -1);
    return text;
}

// A missing attribute gives an empty string, so callers cannot tell it from one stored empty.
Common::String Attribute(const LocationManagement::LocationInfo& location, const char16_t* key)
{
    const auto found = location.attributes.find(key);
    return found == location.attributes.end() ? Common::String() : found->second;
}

// The element type selects the QuotaToJson overload. The new element is appended as null first and
// then filled in place through the reference that append returns.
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
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and char may be signed.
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
    // The bound is tested before the table is read. Type 9 gives "removable_drive"; type 3 finds a
    // null entry and type 13 lies past the end, and both end as "unknown".
    const char* name = storageType < std::size(kStorageTypes) ? kStorageTypes[storageType] : nullptr;
    target = name ? name : "unknown";
}

// A number above 4 throws inside EncryptonName before the assignment, so target keeps its old
// value. This differs from the storage type and version writers, which fall back to a placeholder.
void EncryptionToJson(Json::Value& target, uint32_t encryption)
{
    target = EncryptonName(encryption);
}

void RemovableSettingsToJson(Json::Value& target, const LocationManagement::RemovableSettings& settings)
{
    target["behavior"] = Json::UInt(settings.behavior);
    target["assigned_drives"] = TextArray(settings.assignedDrives);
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
    // Written as the number, 3 for aes_256, whereas ArchiveToJson writes the name. No table is
    // consulted, so an unlisted number does not throw here.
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
    WriteQuota(target, subscription);
}

void QuotaToJson(Json::Value& target, const LocationManagement::AvailableSubscription& subscription)
{
    WriteQuota(target, subscription);
}

void OnlineStatsToJson(Json::Value& target, const LocationManagement::OnlineAccountStats& statistics)
{
    target["activated_subscriptions"] = Subscriptions(statistics.activatedSubscriptions);
    target["available_subscriptions"] = Subscriptions(statistics.availableSubscriptions);
}

// Adds members to the object it is given without clearing it. LocationToJson depends on this: it
// passes the vault object itself, so the statistics stand beside "id" and "name" and not in a
// nested object.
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
    // Taking the reference already creates the member as null, and that null is what remains when
    // there are no online account statistics.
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
    // A default-constructed value is null: the member is present in each vault document but
    // carries no agent.
    target["managing_agent_id"] = Json::Value();
    StorageTypeToJson(target["storage_type"], location.storageType);
    LocationSettingsToJson(target["settings"], settings);
    target["hostname"] = Text(location.hostname);
    target["consistent"] = location.consistent;
    target["is_full_config"] = true;
    // The same text also appears inside "settings", written by LocationSettingsToJson; a change to
    // one place should keep the two equal.
    target["storage_uri"] = Text(settings.storageUri);
    LocationStatsToJson(target, location.statistics);
    // Only removable drives get these four members. An attribute the location lacks is shown as an
    // empty string, while for other storage types the members are absent altogether.
    if (location.storageType == kRemovableDrive)
    {
        target["label"] = Text(Attribute(location, u"Label"));
        target["volume"] = Text(Attribute(location, u"Volume"));
        target["folder"] = Text(Attribute(location, u"Folder"));
        target["partition_id"] = Text(Attribute(location, u"PartitionId"));
    }
}

} // namespace VaultManagement

// Returns a pointer to a string literal, valid for the whole run, so the caller must not free it.
// ArchiveToJson calls this directly, and the exception for an unlisted number then ends the whole
// document.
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

// The index of LOCATION_VERSION_QEL12 in kVersions, the one version a create request may end up
// with.
constexpr uint32_t kCurrentVersion = 3;

// Gives a null pointer for an absent member, which lets the caller keep its default. A member
// explicitly set to null counts as present and still goes to its reader.
const Value* Find(const Value& object, const char* name)
{
    return object.find(name, name + std::strlen(name));
}

// The noreturn mark is what lets the name readers below end with this call and no return
// statement.
[[noreturn]] void Invalid(const char* name, const char* details)
{
    throw RestApi::MakeInvalidParameterError(COMMON_LINE_TAG(), name, details);
}

} // namespace

// Reads "name" and "settings" as required members and the rest as optional. "version" and
// "storage_type" are looked up in the config itself, but "storage_uri" and "encryption_type" in
// the inner "settings" object. Settings are filled as the reading goes on, so an exception leaves
// them partly changed: a bad storage type is found only after name, uri, version and encryption
// were stored. Callers should drop the settings after a failure.
const Value& operator>>(const Value& config, LocationManagement::LocationSettings& settings)
{
    std::string name;
    Required(config, "name") >> name;
    settings.name = VaultManagement::ToWide(name);

    const Value& inner = Required(config, "settings");
    std::string storageUri;
    Required(inner, "storage_uri") >> storageUri;
    settings.storageUri = VaultManagement::ToWide(storageUri);
    // The stored text ends at a NUL: a uri that starts with one is as empty as "".
    if (settings.storageUri.empty())
        Invalid("storage_uri", "Cannot be empty.");

    // Starting from the current version makes a config without "version" pass the check below.
    // "LOCATION_VERSION_QEL11" is read as 1 and refused there as too old, while a text outside
    // kVersions is already refused by the reader.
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
        // The name is checked but not stored; its one effect is behavior 1 for "removable_drive".
        // An empty text is let through like a missing member, "sftp" passes without changing
        // anything, and a name outside StorageTypeNames is refused.
        const std::string storageType = Network::JWT::ReadBytes(*member);
        if (storageType == "removable_drive")
            settings.removableSettings.behavior = 1;
        else if (!storageType.empty() && !VaultManagement::StorageTypeNames.count(storageType))
            Invalid("storage_type", "Invalid");
    }
    return config;
}

// Despite the plain integer target, this overload reads a version name and not a number, so a JSON
// number is refused. It writes version only on a match: "LOCATION_VERSION_QEL11_7" stores 2.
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

// Reads an encryption name by exact, case-sensitive comparison: "aes_192" stores 2, "AES_192" is
// refused. The target is written only on a match, so a default survives a failed read.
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

namespace VaultManagement
{

// Some GUID keys carry braces and some do not, and the braces belong to the key. The GUID keys and
// "archive3format" get a readable name from kAttributeNames; the others are shown under their own
// text.
const std::vector<Common::String> ArchiveAttributeKeys = {
    u"A7590FC4-1643-487D-A8F7-D514F8820A7F",
    u"{8DCAAB11-E26B-45C8-AAA8-865984293DA3}",
    u"{E284F591-A633-4FB9-844C-8D9DB2B4F863}",
    u"archive3format",
    u"pdsi",
    u"pds",
    u"cvt",
    u"pds-status",
    u"legacy-yoph-archive",
    u"{363FAE91-4C4F-42E7-B3AA-BCA8BDAB79C0}",
    u"{EC4C7738-9F4B-4F1C-9ED0-E29CD70C3AED}",
    u"{DD212122-6CA8-4CFE-9CA9-DE586882C979}",
    u"A7DD6F2A-1DD6-4221-8643-94F0CACCE8BD",
    u"archive-id",
    u"storage-uri",
    u"initial-seeding-verified",
    u"display-name",
    u"resource-name",
    u"resource-type",
    u"instance-type",
    u"plan-id",
    u"plan-name",
    u"centralized-plan-id",
    u"forensic",
    u"cloud-legacy",
    u"append-only-semantic",
};

// Several host keys share one result, for example the Exchange database keys of different
// generations all give "msexchange_database", so the map cannot be inverted. A key that is not
// listed passes through ArchiveResourceType unchanged.
const std::map<std::string, std::string> ResourceTypeNames = {
    {"ekt::groups::physical_machines", "group"},
    {"ekt::resources::sql_machines", "group"},
    {"ekt::resources::exchange_machines", "group"},
    {"ekt::resources::online_exchange_organisations", "group"},
    {"ekt::instances::sql_server", "mssql_server"},
    {"ekt::instances::sql_instance", "mssql_instance"},
    {"ekt::instances::sql_database_folder", "mssql_system_databases"},
    {"ekt::instances::sql_database", "mssql_database"},
    {"ekt::instances::sql_aag_group", "mssql_aag_group"},
    {"ekt::instances::sql_aag_database", "mssql_aag_database"},
    {"iwo::ekt::gct::exchange_instance", "msexchange_server"},
    {"iwo::ekt::gct::storage_group", "msexchange_storage_group"},
    {"iwo::ekt::gct::mailbox", "msexchange_mailbox"},
    {"iwo::ekt::gct::database_2007_and_below", "msexchange_database"},
    {"iwo::ekt::gct::database_2010", "msexchange_database"},
    {"iwo::ekt::gct::database_2013", "msexchange_database"},
    {"iwo::ekt::gct::database_2016", "msexchange_database"},
    {"ekt::instances::physical_instance", "machine"},
    {"ekt::instances::virtual_instance", "virtual_machine"},
    {"ekt::groups::virtual_machines", "group"},
    {"ekt::virtual::host", "group"},
    {"ekt::virtual::vcenter", "group"},
    {"ekt::virtual::vengine", "group"},
    {"ekt::virtual::vms::vcenter", "group"},
    {"ulo::mssql::server", "mssql_server"},
    {"ulo::mssql::instance", "mssql_instance"},
    {"ulo::mssql::system_database_category", "mssql_system_databases"},
    {"ulo::mssql::database", "mssql_database"},
    {"ulo::mssql::aag_group", "mssql_aag_group"},
    {"ulo::mssql::aag_database", "mssql_aag_database"},
    {"iwo::gct::exchange_instance", "msexchange_server"},
    {"iwo::gct::storage_group", "msexchange_storage_group"},
    {"iwo::gct::mailbox", "msexchange_mailbox"},
    {"iwo::gct::database_2007_and_below", "msexchange_database"},
    {"iwo::gct::database_2010", "msexchange_database"},
    {"iwo::gct::database_2013", "msexchange_database"},
    {"iwo::gct::database_2016", "msexchange_database"},
    {"ulo::system_state::host", "system_state"},
};

namespace
{

// The position is the archive type number, 0 to 12, used in both directions, so new names belong
// at the end. Entries must not be null, because ArchiveNameToType hands each one it tries to
// strcmp.
const char* const kArchiveTypes[] = {
    "unknown", "file", "image", "vss_application", "msexchange_db", "msexchange_doc", "msexchange_unknown",
    "mssql",   "system_state", "oracle", "empty", "unused", "sdk",
};

// The attribute keys that documents show under a name of their own.
const std::pair<const char16_t*, const char*> kAttributeNames[] = {
    {u"A7590FC4-1643-487D-A8F7-D514F8820A7F", "fixed-drive-behavior"},
    {u"{8DCAAB11-E26B-45C8-AAA8-865984293DA3}", "ojup"},
    {u"{E284F591-A633-4FB9-844C-8D9DB2B4F863}", "always-incremental-archive"},
    {u"{363FAE91-4C4F-42E7-B3AA-BCA8BDAB79C0}", "info-up-to-date"},
    {u"{EC4C7738-9F4B-4F1C-9ED0-E29CD70C3AED}", "lsr"},
    {u"{DD212122-6CA8-4CFE-9CA9-DE586882C979}", "meta-auto-generated"},
    {u"A7DD6F2A-1DD6-4221-8643-94F0CACCE8BD", "original-configuration"},
    {u"archive3format", "archive3"},
};

const char kNilGuidText[] = "00000000-0000-0000-0000-000000000000";

// Ids held as text are lowered to match the letter case GuidToLowerText gives to binary ids. The
// copy is needed because ToLower changes its argument in place.
Json::Value LowerText(const Common::String& text)
{
    Common::String lower = text;
    Common::ToLower(lower);
    return Text(lower);
}

Json::Value NameArray(const std::vector<const char*>& names)
{
    Json::Value array(Json::arrayValue);
    for (const char* name : names)
        array.append(name);
    return array;
}

} // namespace

Common::String GetAttribute(const ArchiveManagement::AttributeMap& attributes, const Common::String& key)
{
    const auto found = attributes.find(key);
    return found == attributes.end() ? Common::String() : found->second;
}

// Searches the short table in order and falls back to the key's own text, so an unlisted attribute
// is still shown and not dropped.
std::string AttributeName(const Common::String& key)
{
    for (const auto& [known, name] : kAttributeNames)
    {
        if (key == known)
            return name;
    }
    return Strings::ConvertToUtf8(key);
}

std::map<std::string, std::string> GetArchiveAttributes(const ArchiveManagement::ArchiveInfo& archive)
{
    std::map<std::string, std::string> named;
    // The order decides conflicts: the second map is read last, so its value replaces one from the
    // first map under the same shown name. Conflicts are judged after renaming, so a key spelled
    // "archive3" would share an entry with "archive3format".
    for (const ArchiveManagement::AttributeMap* attributes : {&archive.attributes, &archive.secondAttributes})
    {
        for (const auto& [key, value] : *attributes)
            named[AttributeName(key)] = Strings::ConvertToUtf8(value);
    }
    return named;
}

// Without a "resource-type" attribute the lookup text is empty, finds no entry and is returned as
// it is, so the result is an empty string and not an error.
std::string ArchiveResourceType(const ArchiveManagement::AttributeMap& attributes)
{
    const std::string type = Strings::ConvertToUtf8(GetAttribute(attributes, u"resource-type"));
    const auto found = ResourceTypeNames.find(type);
    return found == ResourceTypeNames.end() ? type : found->second;
}

std::string ArchiveFormat(const ArchiveManagement::ArchiveInfo& archive)
{
    // Tested before "archive3format", so an archive with both flags set is "alwaysIncremental".
    // Only the text "1" in the second attribute map counts; anything else, or no attribute, falls
    // through to "11".
    if (GetAttribute(archive.secondAttributes, u"{E284F591-A633-4FB9-844C-8D9DB2B4F863}") == u"1")
        return "alwaysIncremental";
    if (GetAttribute(archive.secondAttributes, u"archive3format") == u"1")
        return "12";
    return "11";
}

std::vector<const char*> GetArchiveActions(const ArchiveManagement::ArchiveInfo& archive)
{
    if (archive.archiveType == ArchiveManagement::kArchiveTypeImage)
        return {"refresh", "deleteByAgent", "convertToVM"};
    return {"refresh", "deleteByAgent"};
}

// The parameter has no name because the answer does not depend on the slice.
std::vector<const char*> GetBackupActions(const ArchiveManagement::SliceInfo&)
{
    return {"export", "validate", "delete"};
}

void ItemCountersToJson(Json::Value& target, const ArchiveManagement::ItemCounters& counters)
{
    target["items_added"] = Json::UInt(counters.added);
    target["items_changed"] = Json::UInt(counters.changed);
    target["items_removed"] = Json::UInt(counters.removed);
}

void BackupTypeToJson(Json::Value& target, uint32_t backupType)
{
    // Number 3 has no case, so it gives "unknown" just like numbers above 4. Nothing throws here,
    // unlike in ArchiveTypeName.
    switch (backupType)
    {
    case 0:
        target = "full";
        break;
    case 1:
        target = "incremental";
        break;
    case 2:
        target = "differential";
        break;
    case 4:
        target = "cdp";
        break;
    default:
        target = "unknown";
    }
}

// Fills target in place and can throw midway, for an encryption number above 4 or an archive type
// above 12, leaving a partly written document. Plan, display and resource names come from the
// first attribute map alone, while the "attributes" object merges both maps, so the two can show
// different values for one key.
void ArchiveToJson(Json::Value& target, const ArchiveManagement::ArchiveInfo& archive)
{
    const ArchiveManagement::AttributeMap& attributes = archive.attributes;
    target["id"] = GuidToLowerText(archive.archiveId);
    target["vault_id"] = GuidToLowerText(archive.vaultId);
    target["legacy_id"] = Text(archive.sourceKey);
    target["source_key"] = Text(archive.sourceKey);
    target["name"] = Text(archive.name);
    target["created"] = RestApi::TimeToJson(archive.created);
    target["file_name"] = "";
    target["format"] = ArchiveFormat(archive);
    target["actions"] = NameArray(GetArchiveActions(archive));
    target["agent_id"] = LowerText(archive.agentId);
    target["agent_name"] = Text(archive.agentName);
    // The assignment returns the stored member, so named refers into target and the loop writes
    // there directly. Starting as an object gives {} for an archive without attributes.
    Json::Value& named = target["attributes"] = Json::Value(Json::objectValue);
    for (const auto& [name, value] : GetArchiveAttributes(archive))
        named[name] = value;
    target["backup_plan_id"] = LowerText(GetAttribute(attributes, u"plan-id"));
    target["backup_plan_name"] = Text(GetAttribute(attributes, u"plan-name"));
    target["cataloged_status"] = "notIndexed";
    target["centralized_plan_id"] = LowerText(GetAttribute(attributes, u"centralized-plan-id"));
    target["compressed_data_size"] = Json::UInt64(archive.compressedDataSize);
    target["consistent"] = true;
    target["data_size"] = Json::UInt64(archive.dataSize);
    target["description"] = Text(archive.description);
    target["display_name"] = Text(GetAttribute(attributes, u"display-name"));
    // A nonzero encryptionAlgorithm wins; 0 falls back to the other field. Algorithm 0 with
    // encryption 3 gives "aes_256", and 0 in both gives "none".
    target["encryption_algorithm"] =
        EncryptonName(archive.encryptionAlgorithm != 0 ? archive.encryptionAlgorithm : archive.encryption);
    // The last backup time serves three members: this one, "last_seen" and "updated".
    target["last_backup_created"] = RestApi::TimeToJson(archive.lastBackupTime);
    target["last_seen"] = RestApi::TimeToJson(archive.lastBackupTime);
    target["original_data_size"] = Json::UInt64(archive.originalDataSize);
    target["owner_id"] = Text(archive.ownerId);
    target["owner_name"] = Text(archive.ownerName);
    target["protected_by_password"] = archive.protectedByPassword;
    target["resource_id"] = LowerText(archive.resourceId);
    target["resource_name"] = Text(GetAttribute(attributes, u"resource-name"));
    target["resource_type"] = ArchiveResourceType(attributes);
    target["size"] = Json::UInt64(archive.size);
    target["tenant_id"] = kNilGuidText;
    // The std::string is needed because two character arrays cannot be joined with +. The result
    // is the nil GUID text between two slashes.
    target["tenant_locator"] = std::string("/") + kNilGuidText + "/";
    target["type"] = ArchiveTypeName(archive.archiveType);
    target["updated"] = RestApi::TimeToJson(archive.lastBackupTime);
    target["marked_for_deletion"] = archive.markedForDeletion;
    target["deleted"] = false;
    target["deleted_immutable"] = archive.deletedImmutable;
}

void BackupToJson(Json::Value& target, const ArchiveManagement::SliceInfo& backup)
{
    // This attribute is optional: without it the member is left out, not written as empty or null.
    const auto triggeredBy = backup.attributes.find("slice-triggered-by");
    if (triggeredBy != backup.attributes.end())
        target["triggered_by"] = Text(triggeredBy->second);
    target["id"] = GuidToLowerText(backup.id);
    BackupTypeToJson(target["type"], backup.backupType);
    target["archive_id"] = GuidToLowerText(backup.archiveId);
    target["vault_id"] = GuidToLowerText(backup.vaultId);
    target["actions"] = NameArray(GetBackupActions(backup));
    target["backed_up_data_size"] = Json::UInt64(backup.backedUpDataSize);
    target["created"] = RestApi::TimeToJson(backup.created);
    // Every slice passed in must carry "slice-id", because at() throws for a missing key. The
    // members written before this point then remain in target.
    target["backup_id"] = Text(backup.attributes.at("slice-id"));
    target["deduplicated_size"] = Json::UInt64(backup.deduplicatedSize);
    target["deleted"] = backup.deleted;
    ItemCountersToJson(target["item_counters"], backup.itemCounters);
    target["original_data_size"] = Json::UInt64(backup.originalDataSize);
    target["size"] = Json::UInt64(backup.size);
    target["source_key"] = Text(backup.sourceKey);
    target["tapes"] = TextArray(backup.tapes);
    target["tapes_for_restore"] = TextArray(backup.tapesForRestore);
}

void PagingToJson(Json::Value& out, const Paging& paging, uint64_t count)
{
    // Replaces whatever out held, so a page with no neighbours to name yields {}.
    out = Json::Value(Json::objectValue);
    // Without a page size a cursor would name the page itself: none is written.
    if (paging.limit == 0)
        return;
    // A full page is taken as a sign that more may follow. Offset 20, limit 10 and count 10 give
    // "30", and count 7 gives no cursor. A last page that happens to be full also gets one, so a
    // client must accept an empty next page.
    if (count == paging.limit)
        out["after"] = std::to_string(paging.offset + paging.limit);
    // The comparison also keeps the unsigned subtraction from wrapping: offset 25 with limit 10
    // gives "15", while offset 5 writes no cursor.
    if (paging.offset > paging.limit)
        out["before"] = std::to_string(paging.offset - paging.limit);
}

} // namespace VaultManagement

const char* ArchiveTypeName(uint32_t archiveType)
{
    if (archiveType < std::size(VaultManagement::kArchiveTypes))
        return VaultManagement::kArchiveTypes[archiveType];
    throw Common::Error::CreateWithMessage(RestApi::kInternalErrorCode, "Unknown archive type", COMMON_LINE_TAG());
}

// Scans kArchiveTypes for an exact, case-sensitive match, so "mssql" gives 7. "unknown" is itself
// a listed name and gives 0 without an error. The name must not be null, since strcmp reads it at
// once.
uint32_t ArchiveNameToType(const char* name)
{
    for (uint32_t type = 0; type < std::size(VaultManagement::kArchiveTypes); ++type)
    {
        if (std::strcmp(name, VaultManagement::kArchiveTypes[type]) == 0)
            return type;
    }
    throw RestApi::MakeInvalidParameterError(COMMON_LINE_TAG(), "type", "Unknown archive type");
}
