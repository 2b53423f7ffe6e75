#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "archive_management/archive_manager.h"
#include "enterprise/rest_api/archive_browsing/name_mask.h"
#include "enterprise/rest_api/common/paging.h"
#include "enterprise/rest_api/endpoint_browsing/listing_state.h"
#include "file/dir.h"

namespace ArchiveBrowsing
{

// One entry of a folder listing.
struct SliceItem
{
    Common::String name;
    Common::String path;
    uint64_t size = 0;
    uint32_t fileType = 0;
    uint64_t lastChange = 0;
};

// A folder of an opened backup read in directory order, page by page; the cursor counts the entries
// delivered so far.
class SliceListingIter : public EndpointBrowsing::ListingState
{
public:
    SliceListingIter(EndpointBrowsing::StateID& id, const EndpointBrowsing::FilterOptions& filter,
                     uint32_t excludeMask, ri_dir& view, std::shared_ptr<ArchiveManagement::Slice> slice,
                     const std::string& path, ArchiveManagement::ArchiveType archiveType);
    ~SliceListingIter() override;

    bool IsExhausted() override { return true; }
    Json::Value FetchItems(unsigned limit) override;
    Json::Value FetchPage(const Http::Page& page) override;
    void Shutdown() override;

    virtual bool FetchCondition(i_dir::iterator& iterator, const std::vector<SliceItem>& items, uint32_t limit);

    // The entries from the iterator on that pass the filters and the mode mask, while FetchCondition holds.
    std::vector<SliceItem> BuildItems(uint32_t limit);

protected:
    // Whether the entry the iterator stands on is delivered: filters and mode mask.
    bool Delivers(const i_dir::iterator& iterator) const;
    // Reads the folder again from its start.
    void Restart();
    // Throws the closed-session error once the session is being closed, so that no page outlasts it.
    void CheckNotStopped() const;
    // Takes the busy flag or throws 0x290000D; the guard clears it again.
    class BusyGuard;

    uint32_t excludeMask_;
    // The name mask compiled once for the whole listing.
    NameMask mask_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<ri_dir> folder_;
    std::vector<ArchiveManagement::SliceVolumeInfo> volumes_;
    std::atomic<uint8_t> busy_{0};
    std::string path_;
    uint32_t position_ = 0;
    std::unique_ptr<i_dir::iterator> iterator_;
    ArchiveManagement::ArchiveType archiveType_;
    // Set when a page failed part-way: the iterator no longer stands where the position says.
    bool broken_ = false;
};

class SliceListingIter::BusyGuard
{
public:
    BusyGuard(SliceListingIter& listing, uint32_t line);
    ~BusyGuard() { listing_.busy_.store(0); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    SliceListingIter& listing_;
};

// Files pass only the filter 3 (all); folder kinds the filters with bit 2; then the name mask (the filter's
// mask compiled; an empty mask passes every name).
bool MatchesFilter(uint32_t fileType, const Common::String& name, const EndpointBrowsing::FilterOptions& filter,
                   const NameMask& mask);

// The entry's size; a drive entry has the size of the backup volume it holds.
uint64_t GetEntrySize(const i_dir::iterator& iterator, ri_dir& folder,
                      const std::vector<ArchiveManagement::SliceVolumeInfo>& volumes);

// The size of the volume the drive directory holds: by its volume id, else by the text before ':' of
// its path, else 0.
uint64_t FindVolumeSize(ri_dir& entry, const std::vector<ArchiveManagement::SliceVolumeInfo>& volumes);

// The folder at path below base (must exist and be a folder); the empty path is base itself.
std::unique_ptr<ri_dir> OpenSliceFolder(ri_dir& base, const Common::String& path);

// A new iterator of the folder; its error other than end of data is thrown as 0x25E0019.
std::unique_ptr<i_dir::iterator> GetDirIterator(ri_dir& folder);

// {"items": items, "paging": {"cursors": {"after": position}}}.
Json::Value MakePageJson(Json::Value items, uint32_t position);

// The item JSON of one entry.
Json::Value MakeSliceItemJson(const SliceItem& item);

} // namespace ArchiveBrowsing
