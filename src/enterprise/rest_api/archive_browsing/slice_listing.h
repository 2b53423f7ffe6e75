#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "enterprise/rest_api/archive_browsing/session.h"
#include "enterprise/rest_api/archive_browsing/slice_listing_iter.h"

namespace ArchiveBrowsing
{

// A folder of an opened backup read whole on the first page, sorted, and cut into pages by index.
class SliceListing : public SliceListingIter
{
public:
    SliceListing(EndpointBrowsing::StateID& id, const EndpointBrowsing::FilterOptions& filter, uint32_t excludeMask,
                 const Sorting& sorting, ri_dir& view, std::shared_ptr<ArchiveManagement::Slice> slice,
                 const std::string& path, ArchiveManagement::ArchiveType archiveType);

    bool IsExhausted() override { return !entries_.empty(); }
    // Every item of the folder in the requested order.
    Json::Value FetchItems(unsigned limit) override;
    Json::Value FetchPage(const Http::Page& page) override;
    bool FetchCondition(i_dir::iterator& iterator, const std::vector<SliceItem>& items, uint32_t limit) override;

private:
    // Reads and sorts the folder unless it is loaded.
    void Load();

    Sorting sorting_;
    // Kept as items and written as JSON page by page: a tenth of the memory of a JSON array.
    std::vector<SliceItem> entries_;
};

// Whether the first item belongs before the second in descending order.
bool NameGreater(const SliceItem& first, const SliceItem& second);
bool SizeGreater(const SliceItem& first, const SliceItem& second);
bool LastChangeGreater(const SliceItem& first, const SliceItem& second);

// Sorts both lists by the field; ascending: folders then files, descending: the exact reverse.
std::vector<SliceItem> SortSliceItems(const Sorting& sorting, std::vector<SliceItem> folders,
                                      std::vector<SliceItem> files);

} // namespace ArchiveBrowsing
