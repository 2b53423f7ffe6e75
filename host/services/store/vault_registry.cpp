/*
 * Keeps the list of vaults in memory and in one JSON file in the state folder, and converts
 * records to JSON and back. Load replaces the whole list from the file; Vaults and Find hand out
 * copies, so callers hold no reference into the guarded list. Add and Remove build a changed copy,
 * pass it to Write and take it over only once the file is replaced, all under one lock, so a
 * failed write leaves memory unchanged. Bad files are reported by exception, failed writes by a
 * returned error.
 */
#include "services/store/vault_registry.h"

#include <json/json.h>

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "core/strings/strings.h"
#include "services/store/json_file.h"

namespace StandIn
{

namespace
{

using namespace JsonRead;

constexpr Common::LineTag kWriteTag = Common::MakeLineTag("stand_in/vault_registry", "Write", 1);

// Stands beside the two-argument JsonRead::Utf8 that the using directive brings in; the number of
// arguments tells them apart.
std::string Utf8(const Common::String& text)
{
    return Strings::ConvertToUtf8(text);
}

Common::String Utf16(const std::string& text)
{
    return Strings::StringFromUtf8(text.c_str());
}

// The member names must match those in SettingsFromJson. Each save rewrites the file from the
// records, so a field handled on one side only is lost over a save and a load.
Json::Value SettingsToJson(const LocationManagement::LocationSettings& s)
{
    Json::Value v(Json::objectValue);
    v["name"] = Utf8(s.name);
    v["description"] = Utf8(s.description);
    v["storage_uri"] = Utf8(s.storageUri);
    v["database_uri"] = Utf8(s.databaseUri);
    v["credentials_id"] = Utf8(s.credentialsId);
    v["compression"] = s.compression;
    v["deduplication"] = s.deduplication;
    v["encryption"] = s.encryption;
    v["is_centralized"] = s.isCentralized;
    // A version without a value is written as null, which SettingsFromJson reads as absent, so "no
    // version" stays distinct from version 0.
    v["version"] = s.version.HasValue() ? Json::Value(s.version.value) : Json::Value();
    Json::Value removable(Json::objectValue);
    removable["behavior"] = s.removableSettings.behavior;
    // Set up before the loop so that a vault without drives gets an empty array and not a missing
    // member.
    removable["assigned_drives"] = Json::Value(Json::arrayValue);
    for (const auto& drive : s.removableSettings.assignedDrives)
        removable["assigned_drives"].append(Utf8(drive));
    removable["media_pool"] = Utf8(s.removableSettings.mediaPool);
    removable["library"] = Utf8(s.removableSettings.library);
    v["removable_settings"] = removable;
    v["index_database_uri"] = Utf8(s.indexDatabaseUri);
    v["catalog_database_uri"] = Utf8(s.catalogDatabaseUri);
    v["catalog_options"] = s.catalogOptions;
    return v;
}

LocationManagement::LocationSettings SettingsFromJson(const Json::Value& v)
{
    // A vault without "settings" arrives here as null and is refused, whereas members missing
    // inside the object just become empty texts, zeros or false.
    if (!v.isObject())
        throw std::runtime_error("\"settings\" must be an object");
    LocationManagement::LocationSettings s;
    s.name = Text(v, "name");
    s.description = Text(v, "description");
    s.storageUri = Text(v, "storage_uri");
    s.databaseUri = Text(v, "database_uri");
    s.credentialsId = Text(v, "credentials_id");
    s.compression = Number(v, "compression");
    s.deduplication = Flag(v, "deduplication");
    s.encryption = Number(v, "encryption");
    s.isCentralized = Flag(v, "is_centralized");
    if (!Member(v, "version").isNull())
        s.version = Number(v, "version");
    const Json::Value& removable = Member(v, "removable_settings");
    if (!removable.isNull())
    {
        if (!removable.isObject())
            throw std::runtime_error("\"removable_settings\" must be an object");
        s.removableSettings.behavior = Number(removable, "behavior");
        const Json::Value& drives = Member(removable, "assigned_drives");
        if (!drives.isNull() && !drives.isArray())
            throw std::runtime_error("\"assigned_drives\" must be an array");
        // Looping over a null value runs zero times, so an absent list needs no branch of its own.
        for (const Json::Value& drive : drives)
        {
            if (!drive.isString())
                throw std::runtime_error("\"assigned_drives\" must hold texts");
            s.removableSettings.assignedDrives.push_back(Utf16(drive.asString()));
        }
        s.removableSettings.mediaPool = Text(removable, "media_pool");
        s.removableSettings.library = Text(removable, "library");
    }
    s.indexDatabaseUri = Text(v, "index_database_uri");
    s.catalogDatabaseUri = Text(v, "catalog_database_uri");
    s.catalogOptions = Number(v, "catalog_options");
    return s;
}

} // namespace

Json::Value VaultToJson(const VaultRecord& vault)
{
    Json::Value v(Json::objectValue);
    v["id"] = Common::Guid::ToString(vault.id);
    v["storage_type"] = vault.storageType;
    v["folder"] = vault.folder;
    v["settings"] = SettingsToJson(vault.settings);
    Json::Value attributes(Json::objectValue);
    for (const auto& [key, value] : vault.attributes)
        attributes[Utf8(key)] = Utf8(value);
    v["attributes"] = attributes;
    // The user name is stored only together with a verifier; without one the whole member is left
    // out, and VaultFromJson then leaves both fields at their defaults.
    if (!vault.credentialVerifier.Empty())
    {
        Json::Value credentials(Json::objectValue);
        credentials["user"] = vault.credentialUser;
        credentials["verifier"] = VerifierToJson(vault.credentialVerifier);
        v["credentials"] = credentials;
    }
    return v;
}

VaultRecord VaultFromJson(const Json::Value& v)
{
    if (!v.isObject())
        throw std::runtime_error("a vault must be an object");
    VaultRecord vault;
    const Json::Value& id = Member(v, "id");
    // The order matters: asCString may be called only on a text, and the id is compared only after
    // it has parsed. A GUID equal to the default one is refused too, even though it is well
    // formed.
    if (!id.isString() || !Common::Guid::Parse(vault.id, id.asCString()) || vault.id == Common::Guid{})
        throw std::runtime_error("a vault needs an \"id\" GUID");
    vault.storageType = Number(v, "storage_type", LocationManagement::kStorageTypeLocalFolder);
    const Json::Value& folder = Member(v, "folder");
    if (!folder.isString() || folder.asString().empty() || folder.asString()[0] != '/')
        throw std::runtime_error("a vault needs an absolute \"folder\"");
    vault.folder = folder.asString();
    vault.settings = SettingsFromJson(Member(v, "settings"));
    const Json::Value& attributes = Member(v, "attributes");
    if (!attributes.isNull() && !attributes.isObject())
        throw std::runtime_error("\"attributes\" must be an object");
    // For a null value getMemberNames gives an empty list, so absent attributes leave the map
    // empty.
    for (const auto& name : attributes.getMemberNames())
    {
        if (!attributes[name].isString())
            throw std::runtime_error("attribute values must be texts");
        vault.attributes[Utf16(name)] = Utf16(attributes[name].asString());
    }
    const Json::Value& credentials = Member(v, "credentials");
    if (!credentials.isNull())
    {
        // Also catches credentials that are not an object, because Member gives null for those.
        if (!Member(credentials, "user").isString())
            throw std::runtime_error("vault credentials need a \"user\"");
        vault.credentialUser = credentials["user"].asString();
        vault.credentialVerifier = VerifierFromJson(Member(credentials, "verifier"));
    }
    return vault;
}

// Reads nothing yet: the list stays empty until Load. The fixture must not be null, since Write
// calls it without a check.
VaultRegistry::VaultRegistry(std::string stateDir, std::shared_ptr<FaultFixture> faults)
    : stateDir_(std::move(stateDir)), faults_(std::move(faults))
{
}

std::string VaultRegistry::FileIn(const std::string& stateDir)
{
    return stateDir + "/vaults.json";
}

void VaultRegistry::Load()
{
    const std::string path = FileIn(stateDir_);
    // A file that does not exist means an empty registry, as on a first start. Other access errors
    // go on to ReadJsonFile, so a file that is there but cannot be opened is an error and not an
    // empty list.
    if (access(path.c_str(), F_OK) != 0 && errno == ENOENT)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        vaults_.clear();
        return;
    }
    Json::Value root;
    std::string error;
    if (!ReadJsonFile(path, root, error))
        throw std::runtime_error("vault registry: " + error);
    if (!root.isObject() || !root["vaults"].isArray())
        throw std::runtime_error("vault registry " + path + ": needs a \"vaults\" array");
    // Filled aside, so that one bad entry makes Load throw with the current list untouched.
    std::vector<VaultRecord> vaults;
    try
    {
        for (const Json::Value& entry : root["vaults"])
        {
            VaultRecord vault = VaultFromJson(entry);
            for (const auto& known : vaults)
            {
                // Ids must be unique because Find stops at the first match and would never reach a
                // second vault with the same id.
                if (known.id == vault.id)
                    throw std::runtime_error("vault " + Common::Guid::ToString(vault.id) + " is listed twice");
            }
            vaults.push_back(std::move(vault));
        }
    }
    catch (const std::runtime_error& failure)
    {
        throw std::runtime_error("vault registry " + path + ": " + failure.what());
    }
    // Locked only for the swap, so readers do not wait while the file is read and parsed.
    std::lock_guard<std::mutex> lock(mutex_);
    vaults_ = std::move(vaults);
}

std::vector<VaultRecord> VaultRegistry::Vaults() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return vaults_;
}

std::optional<VaultRecord> VaultRegistry::Find(const Common::Guid& id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& vault : vaults_)
    {
        if (vault.id == id)
            return vault;
    }
    return std::nullopt;
}

// The id must not be in the list yet, because Load refuses a file that names one twice.
Common::Error VaultRegistry::Add(const VaultRecord& vault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<VaultRecord> next = vaults_;
    next.push_back(vault);
    Common::Error error = Write(next);
    if (!error.Failed())
        vaults_ = std::move(next);
    return error;
}

// Keeps the vaults whose id is not in ids, in their old order: removing B and X from A, B, C
// leaves A, C. Unknown ids are ignored, and the file is rewritten even when nothing matched. The
// vault's own folder is not touched here.
Common::Error VaultRegistry::Remove(const std::vector<Common::Guid>& ids)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<VaultRecord> next;
    for (const auto& vault : vaults_)
    {
        bool removed = false;
        for (const auto& id : ids)
            removed = removed || vault.id == id;
        if (!removed)
            next.push_back(vault);
    }
    Common::Error error = Write(next);
    if (!error.Failed())
        vaults_ = std::move(next);
    return error;
}

// Add and Remove call this with mutex_ held, so it must not lock it again. That lock also keeps
// two writes of this registry from sharing the temporary file.
Common::Error VaultRegistry::Write(const std::vector<VaultRecord>& vaults)
{
    // Asked before the file is touched, so an injected failure leaves both the file and the list
    // as they were.
    Common::Error fault = faults_->Pass("registry.write");
    if (fault.Failed())
        return fault;
    Json::Value root(Json::objectValue);
    root["vaults"] = Json::Value(Json::arrayValue);
    for (const auto& vault : vaults)
        root["vaults"].append(VaultToJson(vault));
    try
    {
        WriteFileAtomically(FileIn(stateDir_), JsonFileText(root), 0600);
    }
    catch (const std::runtime_error& failure)
    {
        return Common::Error::CreateWithMessage(kRegistryWriteFailed, failure.what(), kWriteTag);
    }
    return Common::Error();
}

} // namespace StandIn
