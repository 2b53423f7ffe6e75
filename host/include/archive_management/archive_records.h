#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/common/guid.h"
#include "core/common/optional.h"
#include "core/common/string.h"

namespace ArchiveManagement
{

// Archive-type number: 0 unknown, 1 file, 2 image, ... 12 sdk.
using ArchiveType = uint32_t;

constexpr ArchiveType kArchiveTypeUnknown = 0;
constexpr ArchiveType kArchiveTypeFile = 1;
constexpr ArchiveType kArchiveTypeImage = 2;

// Backup-type number: 0 full, 1 incremental, 2 differential, 4 cdp.
constexpr uint32_t kBackupTypeFull = 0;
constexpr uint32_t kBackupTypeIncremental = 1;

// Archive attributes: UTF-16 key to UTF-16 value.
using AttributeMap = std::map<Common::String, Common::String>;

// One archive as the catalogue returns it. Times are seconds since 1970.
struct ArchiveInfo
{
    Common::String sourceKey;
    ArchiveType archiveType = kArchiveTypeUnknown;
    int64_t created = 0;
    Common::String ownerId;
    Common::String ownerName;
    Common::String agentId;
    Common::String agentName;
    Common::String resourceId;
    uint64_t size = 0;
    uint64_t dataSize = 0;
    Common::String name;
    Common::String description;
    bool protectedByPassword = false;
    AttributeMap attributes;
    uint32_t encryption = 0;          // encryption number: 0 none, 1 aes_128, 2 aes_192, 3 aes_256, 4 gost
    uint32_t encryptionAlgorithm = 0; // the same numbers; 0 defers to encryption
    int64_t lastBackupTime = 0;
    uint64_t originalDataSize = 0;
    AttributeMap secondAttributes;
    uint64_t compressedDataSize = 0;
    bool markedForDeletion = false;
    Common::Guid archiveId{};
    Common::Guid vaultId{};
    bool deletedImmutable = false;
};

struct ItemCounters
{
    uint32_t added = 0;
    uint32_t changed = 0;
    uint32_t removed = 0;
};

// One backup (slice) as the catalogue returns it. Times are seconds since 1970.
struct SliceInfo
{
    Common::String sourceKey;
    uint32_t backupType = kBackupTypeFull;
    int64_t created = 0;
    uint64_t size = 0;
    uint64_t deduplicatedSize = 0;
    uint64_t backedUpDataSize = 0;
    uint64_t originalDataSize = 0;
    // UTF-8 name to UTF-16 value: "slice-id", "slice-triggered-by", "user-profile-list", ...
    std::map<std::string, Common::String> attributes;
    std::vector<Common::String> tapesForRestore;
    bool deleted = false;
    std::vector<Common::String> tapes;
    ItemCounters itemCounters;
    Common::Guid id{};
    Common::Guid vaultId{};
    Common::Guid archiveId{};
};

// Backup query of the catalogue. Ids are upper-case GUID texts without braces; an empty text selects all.
struct SliceSelectionParameters
{
    struct Sort
    {
        uint32_t field = 0; // 1: creation time
        uint8_t ascending = 1;
    };
    struct Paging
    {
        uint64_t offset = 0;
        uint64_t limit = 0; // 0: no limit
    };

    Common::String archiveId;
    Common::String vaultId;
    Common::String text3; // not used by the stand-in
    Common::String agentId;
    Common::String text5; // not used by the stand-in
    std::vector<Common::String> sliceIds;
    std::vector<Common::String> textList2; // not used by the stand-in
    uint8_t showExisting = 1; // backups not marked deleted are listed
    uint8_t showDeleted = 0;  // backups marked deleted are listed too
    Common::Optional<Sort> sort;
    Common::Optional<Paging> paging;
};

// Archive query of the catalogue.
struct ArchiveQueryParameters
{
    struct Sort
    {
        uint32_t field = 0; // 1 created, 2 updated, 3 display name, 4 resource type, 5 size
        bool ascending = true;
    };
    struct Paging
    {
        uint64_t offset = 0;
        uint64_t limit = 0; // 0: no limit
    };

    std::vector<uint32_t> archiveTypes;                       // empty: every type
    std::multimap<Common::String, Common::String> attributes; // every pair must be among the archive's
    Common::String agentId;                                   // upper-case GUID text; empty: any
    std::vector<Common::String> resourceIds;                  // upper-case GUID texts; empty: any
    Common::String text5;                                     // not used by the stand-in
    Common::Optional<int64_t> optional1;                      // not used by the stand-in
    Common::Optional<int64_t> optional2;                      // not used by the stand-in
    Common::Optional<Sort> sort;
    Common::Optional<Paging> paging;
    std::vector<Common::Guid> archiveIds; // empty: every archive
    Common::Guid vaultId{};               // nil: every vault
    bool flag = false;                    // not used by the stand-in
};

// One volume (drive) of a backup.
struct SliceVolumeInfo
{
    Common::String drive;    // the text before ':' of the drive's paths, e.g. u"C"
    std::string volumeId;    // what the drive entry answers to "GVSI"
    uint64_t size = 0;       // bytes
    uint32_t fileType = 131; // drive kind, 130-137 (131 fixedDrive)
    Common::String fileSystem; // what the drive entry answers to "GFST", e.g. u"NTFS"
};

} // namespace ArchiveManagement
