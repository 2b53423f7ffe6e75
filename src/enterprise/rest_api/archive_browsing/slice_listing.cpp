/*
 * Answers a folder of a backup as sorted pages. Sorting needs all entries, so the first request
 * drains the inherited iterator into a vector, and later requests only cut index ranges from it.
 * The stop condition is overridden to ignore the page limit, which is what lets the inherited item
 * builder read to the end. Folders and files are sorted apart and then joined, with the direction
 * deciding which group comes first.
 */
#include "enterprise/rest_api/archive_browsing/slice_listing.h"

#include <algorithm>
#include <limits>

#include "core/include/file/dir_errors.h"
#include "enterprise/rest_api/common/errors.h"

namespace ArchiveBrowsing
{
namespace
{

constexpr const char kSource[] = "enterprise/rest_api/archive_browsing/slice_listing";

} // namespace

SliceListing::SliceListing(EndpointBrowsing::StateID& id, const EndpointBrowsing::FilterOptions& filter,
                           uint32_t excludeMask, const Sorting& sorting, ri_dir& view,
                           std::shared_ptr<ArchiveManagement::Slice> slice, const std::string& path,
                           ArchiveManagement::ArchiveType archiveType)
    : SliceListingIter(id, filter, excludeMask, view, std::move(slice), path, archiveType), sorting_(sorting)
{
}

// The item count and limit are ignored on purpose: BuildItems would otherwise stop at once for the
// limit of 0 that Load passes.
bool SliceListing::FetchCondition(i_dir::iterator& iterator, const std::vector<SliceItem>&, uint32_t)
{
    return File::IsDirOk(Common::MakeLineTag(kSource, "FetchCondition", 124), iterator);
}

void SliceListing::Load()
{
    // Loaded means that entries_ is not empty. A folder without matching entries is therefore
    // asked again on each call, with the iterator already at its end.
    if (IsExhausted())
        return;
    // A load that failed part-way left the iterator inside the folder: read it again from its start.
    if (broken_)
        Restart();
    std::vector<SliceItem> folders, files;
    try
    {
        // Types below 128 go to the files and the others to the folders, the same boundary that
        // MatchesFilter uses.
        for (SliceItem& item : BuildItems(0))
            (static_cast<int32_t>(item.fileType) < 128 ? files : folders).push_back(std::move(item));
    }
    catch (const Common::Error&)
    {
        // Entries read before the error are lost with the local lists, while the iterator has
        // already passed them. The flag makes the next call start over instead of sorting only the
        // remainder.
        broken_ = true;
        throw;
    }
    entries_ = SortSliceItems(sorting_, std::move(folders), std::move(files));
}

Json::Value SliceListing::FetchItems(unsigned)
{
    Load();
    Json::Value items(Json::arrayValue);
    for (const SliceItem& item : entries_)
        items.append(MakeSliceItemJson(item));
    return items;
}

Json::Value SliceListing::FetchPage(const Http::Page& page)
{
    // Taken before Load, because loading moves the iterator and fills entries_, which a second
    // request must not see half done.
    BusyGuard busy(*this, 130);
    Load();
    int64_t start = 0;
    if (!page.after.empty())
    {
        start = std::stoi(page.after);
        // A cursor before the first entry names no page.
        if (start < 0)
            throw RestApi::MakeInvalidParameterError(Common::MakeLineTag(kSource, "FetchPage", 138),
                                                     page.after.c_str(), "value must be a positive integer");
    }
    const int64_t count = static_cast<int64_t>(entries_.size());
    // A limit of 0 means everything from the cursor on. With 25 entries, cursor "20" and limit 10,
    // end is min(25, 30) = 25: entries 20 to 24 are sent and the next cursor is "25". A cursor
    // past the end gives an empty page, since the loop never starts.
    const int64_t end = page.limit == 0 ? count : std::min<int64_t>(count, start + page.limit);
    Json::Value items(Json::arrayValue);
    for (int64_t index = start; index < end; ++index)
        items.append(MakeSliceItemJson(entries_[static_cast<std::size_t>(index)]));
    return MakePageJson(std::move(items), static_cast<uint32_t>(end));
}

bool NameGreater(const SliceItem& first, const SliceItem& second)
{
    return first.name > second.name;
}

// Equal sizes fall back to the name, so entries of the same size keep a predictable order across
// loads.
bool SizeGreater(const SliceItem& first, const SliceItem& second)
{
    const int64_t a = static_cast<int64_t>(first.size), b = static_cast<int64_t>(second.size);
    return a != b ? a > b : NameGreater(first, second);
}

bool LastChangeGreater(const SliceItem& first, const SliceItem& second)
{
    const int64_t a = static_cast<int64_t>(first.lastChange), b = static_cast<int64_t>(second.lastChange);
    return a != b ? a > b : NameGreater(first, second);
}

std::vector<SliceItem> SortSliceItems(const Sorting& sorting, std::vector<SliceItem> folders,
                                      std::vector<SliceItem> files)
{
    // Fields 0 and 1 both end up here, so a listing without a requested order is sorted by name.
    bool (*greater)(const SliceItem&, const SliceItem&) = &NameGreater;
    if (sorting.field == 2)
        greater = &SizeGreater;
    else if (sorting.field == 3)
        greater = &LastChangeGreater;
    std::sort(folders.begin(), folders.end(), greater);
    std::sort(files.begin(), files.end(), greater);

    std::vector<SliceItem>* first = &files;
    std::vector<SliceItem>* second = &folders;
    if (sorting.ascending)
    {
        // Both lists arrive in descending order. Folders b, a and files d, c become a, b, c, d
        // when ascending; otherwise the files stay first and the result is d, c, b, a.
        std::reverse(folders.begin(), folders.end());
        std::reverse(files.begin(), files.end());
        std::swap(first, second);
    }
    std::vector<SliceItem> joined = std::move(*first);
    joined.reserve(joined.size() + second->size());
    std::move(second->begin(), second->end(), std::back_inserter(joined));
    return joined;
}

} // namespace ArchiveBrowsing
