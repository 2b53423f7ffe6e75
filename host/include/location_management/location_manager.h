#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/common/optional.h"
#include "core/common/string.h"

namespace LocationManagement
{

// Component id of the location (vault) manager.
constexpr uint32_t kLocationManagerComponentId = 154;

// Storage-type numbers the stand-in keeps vaults of.
constexpr uint32_t kStorageTypeLocalFolder = 1;
constexpr uint32_t kStorageTypeRemovableDrive = 9;

struct RemovableSettings
{
    uint32_t behavior = 0;
    std::vector<Common::String> assignedDrives;
    Common::String mediaPool;
    Common::String library;
};

// The configuration of a vault.
struct LocationSettings
{
    Common::String name;
    Common::String description;
    Common::String storageUri;
    Common::String databaseUri;
    Common::String credentialsId;     // id of a stored credential, or empty
    Common::String credentialsSecret; // never kept by the stand-in
    uint32_t compression = 0;
    bool deduplication = false;
    uint32_t encryption = 0; // 0 none, 1 aes_128, 2 aes_192, 3 aes_256, 4 gost
    bool isCentralized = false;
    Common::Optional<uint32_t> version; // 0 QEL10, 1 QEL11, 2 QEL11_7, 3 QEL12
    RemovableSettings removableSettings;
    Common::String indexDatabaseUri;
    Common::String catalogDatabaseUri;
    uint32_t catalogOptions = 0;
    Common::String lastText; // not used by the stand-in
};

struct ActivatedSubscription
{
    Common::String name;
    uint64_t quota = 0;
    uint64_t used = 0;
};

struct AvailableSubscription
{
    Common::String name;
    uint64_t quota = 0;
    uint32_t count = 0;
};

struct OnlineAccountStats
{
    std::vector<ActivatedSubscription> activatedSubscriptions;
    std::vector<AvailableSubscription> availableSubscriptions;
};

struct LocationStatistics
{
    Common::Optional<uint32_t> archiveCount;
    Common::Optional<uint32_t> backupCount;
    Common::Optional<uint64_t> totalSpace;
    Common::Optional<uint64_t> occupiedDataSize;
    Common::Optional<uint64_t> backedUpDataSize;
    Common::Optional<uint64_t> freeSpace;
    Common::Optional<uint64_t> deduplicatedArchiveSize;
    Common::Optional<uint64_t> originalDataSize;
    Common::Optional<uint64_t> occupiedDeduplicationDsSize;
    Common::Optional<uint64_t> occupiedDeduplicationDbSize;
    Common::Optional<OnlineAccountStats> onlineAccountStats;
    Common::Optional<uint64_t> compressedArchivesDataSize;
    Common::Optional<uint64_t> uncompressedDataStoreSize;
    Common::Optional<uint64_t> dataToIndexSize;
};

// One vault.
struct LocationInfo
{
    Common::String uri;
    uint32_t storageType = 0;
    Common::String hostname;
    bool consistent = true;
    std::map<Common::String, Common::String> attributes; // "Label", "Volume", "Folder", "PartitionId", ...
    LocationSettings settings;
    LocationStatistics statistics;
    Common::Guid id{};
};

// The vault query.
struct GetLocationsOptions
{
    struct Sorting
    {
        uint32_t field = 0; // 0 name, 1 hostname, 2 storage_uri, 3 storage_type, 4 total_space
        bool ascending = true;
    };
    struct Paging
    {
        uint32_t limit = 0; // 0: no limit
        std::string before; // not used by the stand-in
        std::string after;  // decimal count of vaults to skip; empty: none
    };

    bool includeSettings = true;   // not used by the stand-in: settings are always filled
    bool includeAttributes = true; // not used by the stand-in: attributes are always filled
    bool includeStats = false;
    std::vector<Common::Guid> ids; // empty: every vault
    std::vector<Common::String> uris; // empty: any uri
    uint32_t managed = 2;             // not used by the stand-in
    std::vector<uint32_t> storageTypes; // empty: any storage type
    Common::Optional<Sorting> sorting;
    Common::Optional<Paging> paging;
    bool trailingFlag = false; // not used by the stand-in
};

// The vault registry of the host. Failures come back as the returned error.
class LocationManager
{
public:
    virtual ~LocationManager() = default;
    // The matching vaults in the registry's order (or the sort asked); an unknown id in ids: 0x9a0002.
    virtual Common::Error GetLocations(const GetLocationsOptions& options, std::vector<LocationInfo>& locations) = 0;
    // Registers a vault. The text is not used by the stand-in. A storage uri already registered answers
    // 0x9a0010 with that vault in location.
    virtual Common::Error CreateLocation(const LocationSettings& settings, const Common::String& text,
                                         LocationInfo& location) = 0;
    // Unregisters the vaults of those uris; their folders stay.
    virtual Common::Error DeleteLocations(const std::vector<Common::String>& uris) = 0;
};

} // namespace LocationManagement
