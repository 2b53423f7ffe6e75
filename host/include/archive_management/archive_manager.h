#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "archive_management/archive_records.h"
#include "core/common/error.h"
#include "core/common/string.h"
#include "file/dir.h"

namespace ArchiveManagement
{

// Component id of the archive catalogue and browser (one component, two interfaces).
constexpr uint32_t kArchiveComponentId = 365;

// A credential pair {user, password}.
using Credentials = std::pair<Common::String, Common::String>;

// The archive catalogue. Operations throw Common::Error on failure; records come in the catalogue's order.
class CacheManager
{
public:
    virtual ~CacheManager() = default;
    // The first text is not used by the stand-in.
    virtual std::vector<ArchiveInfo> GetArchives(const Common::String& text,
                                                 const ArchiveQueryParameters& query) = 0;
    // As GetArchives; a non-empty names list keeps only archives of one of those names.
    virtual std::vector<ArchiveInfo> ListArchives(const Common::String& text, const std::vector<Common::String>& names,
                                                  const ArchiveQueryParameters& query) = 0;
    virtual std::vector<SliceInfo> GetSlices(const SliceSelectionParameters& query) = 0;
};

// An opened backup. Views it hands out stay usable after the slice is destroyed.
class Slice
{
public:
    virtual ~Slice() = default;
    // The backup's root view, owned by the caller and disposed of by its Release; null on failure.
    virtual void OpenRootDirectory(Common::Error& error, ri_dir*& root) = 0;
    // Appends the backup's volumes.
    virtual void GetVolumes(Common::Error& error, std::vector<SliceVolumeInfo>& volumes) = 0;
};

// Opens backups for reading.
class ArchiveBrowser
{
public:
    virtual ~ArchiveBrowser() = default;
    // On success the opened backup in slice and error left empty; otherwise error set and slice untouched.
    virtual void Open(Common::Error& error, const SliceInfo& slice, const Common::String& archivePassword,
                      const Credentials& vaultCredentials, std::unique_ptr<Slice>& opened) = 0;
};

} // namespace ArchiveManagement
