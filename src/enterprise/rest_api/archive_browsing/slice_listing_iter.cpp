/*
 * Reads a folder of an opened backup entry by entry and answers it in pages, keeping the iterator
 * between requests so that the next page can continue where the last one ended. A cursor is the
 * number of entries delivered so far; position_ holds that count for the iterator, and the two
 * must move together. A request takes the busy flag, skips or restarts to reach its cursor, builds
 * items until the overridable condition stops it, and marks the listing broken on an error.
 * Shutdown takes the same flag before releasing the folder.
 */
#include "enterprise/rest_api/archive_browsing/slice_listing_iter.h"

#include <chrono>
#include <thread>

#include "core/include/file/dir_errors.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/session.h"
#include "enterprise/rest_api/endpoint_browsing/dir_access.h"
#include "ext/include/logging/log.h"
#include "logging/logging_api.h"

namespace ArchiveBrowsing
{
namespace
{

constexpr const char kSource[] = "enterprise/rest_api/archive_browsing/slice_listing_iter";
constexpr uint32_t kBusyCode = 0x290000D;
constexpr uint32_t kClosedCode = 0x290000b;
// A mode with all bits set stands for an entry without a mode. It needs its own test, because it
// would overlap every nonzero exclude mask.
constexpr uint32_t kNoMode = 0xFFFFFFFFu;

Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kSource, function, line);
}

// Entries of these types take their size from the backup's volume list instead of the iterator;
// both ends of the range are included.
bool IsDriveKind(uint32_t fileType)
{
    return fileType >= 130 && fileType <= 137;
}

// Opening "." gives the caller a handle of its own, so a listing does not work directly on the
// view the session shares.
std::unique_ptr<ri_dir> OpenSelf(ri_dir& view, const Common::LineTag& tag)
{
    std::unique_ptr<ri_dir> self(view.OpenSubdir(u"."));
    if (!self)
        File::ThrowIfError(nullptr, view, tag);
    return self;
}

} // namespace

// A second request is refused at once rather than queued. The exchange sets the flag and reads its
// old value in one step, so of two simultaneous requests only one gets 0. The folder is tested
// after that, because Shutdown releases it while holding the flag.
SliceListingIter::BusyGuard::BusyGuard(SliceListingIter& listing, uint32_t line) : listing_(listing)
{
    if (listing.busy_.exchange(1) != 0)
        throw Common::Error::CreateWithMessage(
            kBusyCode,
            "One folder can be browsed at the same time by only one request within the browsing session.",
            Common::MakeLineTag(kSource, "FetchPage", line));
    // A state that the closing session has released answers no further page.
    if (!listing.folder_)
    {
        // The destructor does not run for a constructor that throws, so the flag is cleared by
        // hand. Left set, it would make later requests fail as busy and Shutdown wait forever.
        listing.busy_.store(0);
        throw Common::Error::CreateWithMessage(kClosedCode, "The browsing session is closed",
                                               Common::MakeLineTag(kSource, "FetchPage", line));
    }
}

SliceListingIter::SliceListingIter(EndpointBrowsing::StateID& id, const EndpointBrowsing::FilterOptions& filter,
                                   uint32_t excludeMask, ri_dir& view,
                                   std::shared_ptr<ArchiveManagement::Slice> slice, const std::string& path,
                                   ArchiveManagement::ArchiveType archiveType)
    : EndpointBrowsing::ListingState("archive", std::move(id), filter), excludeMask_(excludeMask),
      mask_(filter.mask), path_(path), archiveType_(archiveType)
{
    const std::unique_ptr<ri_dir> root = OpenSelf(view, Tag("SliceListingIter", 88));
    Common::String widePath;
    Strings::Utf8ToUtf16(widePath, path.c_str(), path.size());
    folder_ = OpenSliceFolder(*root, widePath);

    Common::Error error;
    slice->GetVolumes(error, volumes_);
    // A missing volume list does not stop the listing: the error is only traced, and drive entries
    // whose volume is not found show size 0.
    if (error.Failed())
        Logging_GetTracer()->TraceError("rest_api", 1, error);

    iterator_ = GetDirIterator(*folder_);
    // Cleared last, once the folder and its iterator are both in place.
    busy_.store(0);
}

SliceListingIter::~SliceListingIter()
{
    iterator_.reset();
    folder_.reset();
}

bool SliceListingIter::Delivers(const i_dir::iterator& iterator) const
{
    const Common::String name = iterator.GetName();
    if (!MatchesFilter(iterator.GetType(), name, filter_, mask_))
        return false;
    // An entry is left out when its mode shares at least one bit with the mask: mode 0x12 with
    // mask 0x06 shares 0x02 and is skipped, while mode 0x10 is delivered.
    const uint32_t mode = iterator.GetMode();
    return mode == kNoMode || (mode & excludeMask_) == 0;
}

// Stops on either signal, the closing of this listing or a stop request for the running task.
// Inside FetchPage the throw also marks the listing broken.
void SliceListingIter::CheckNotStopped() const
{
    if (stopping_.load() || RestApi::TaskStopRequested())
        throw Common::Error::CreateWithMessage(kClosedCode, "The browsing session is closed",
                                               Tag("FetchPage", 224));
}

// The count goes back to 0 together with the iterator, or later cursors would name the wrong
// entries. The broken flag is cleared last, so a failure to get a new iterator leaves it set for
// the next try.
void SliceListingIter::Restart()
{
    iterator_.reset();
    iterator_ = GetDirIterator(*folder_);
    position_ = 0;
    broken_ = false;
}

// Suppose 20 entries were delivered. Cursor "20" continues directly, "30" skips ten more matching
// entries, and "10" or an empty cursor restarts from the beginning, since the iterator only moves
// forward.
Json::Value SliceListingIter::FetchPage(const Http::Page& page)
{
    BusyGuard busy(*this, 208);
    try
    {
        // A page that failed part-way left the iterator past entries it never delivered.
        if (broken_)
            Restart();
        uint32_t target = 0;
        if (page.after.empty())
        {
            if (position_ != 0)
                Restart();
        }
        else
        {
            target = static_cast<uint32_t>(std::stoi(page.after));
            if (target < position_)
                Restart();
        }
        // Skipping counts what delivering counts, so a cursor names the same entry whether the listing
        // continues or restarts.
        while (position_ < target && File::IsDirOk(Tag("FetchPage", 222), *iterator_))
        {
            CheckNotStopped();
            // Entries that the filter or mask rejects are passed without counting, exactly as in
            // BuildItems.
            if (Delivers(*iterator_))
                ++position_;
            iterator_->Next();
        }
        const Json::Value items = FetchItems(page.limit);
        // Only what was really delivered is added. With 25 matching entries, cursor "40" stops
        // skipping at 25, the page is empty and the cursor sent back is "25".
        position_ += items.size();
        return MakePageJson(items, position_);
    }
    catch (const Common::Error&)
    {
        broken_ = true;
        throw;
    }
}

Json::Value SliceListingIter::FetchItems(unsigned limit)
{
    Json::Value items(Json::arrayValue);
    for (const SliceItem& item : BuildItems(limit))
        items.append(MakeSliceItemJson(item));
    return items;
}

// Tested before an entry is handled, so a full page leaves the iterator on the first undelivered
// entry, and the next page begins with it.
bool SliceListingIter::FetchCondition(i_dir::iterator& iterator, const std::vector<SliceItem>& items, uint32_t limit)
{
    return File::IsDirOk(Tag("FetchCondition", 137), iterator) && items.size() < limit;
}

// Starts at the iterator's current entry and leaves the iterator after the last one handled;
// position_ is left to the caller. How far it reads depends on FetchCondition, which the sorted
// listing overrides to take the whole folder.
std::vector<SliceItem> SliceListingIter::BuildItems(uint32_t limit)
{
    std::vector<SliceItem> items;
    const char16_t* folderPath = folder_->GetPath();
    const Common::String base = folderPath ? folderPath : u"";
    while (FetchCondition(*iterator_, items, limit))
    {
        // Checked once per entry, so a long read of a large folder ends soon after Shutdown sets
        // the flag.
        CheckNotStopped();
        if (Delivers(*iterator_))
        {
            SliceItem item;
            item.name = iterator_->GetName();
            // No separator is inserted, so the folder path has to end in one: "C:/Docs/" and
            // "a.txt" give "C:/Docs/a.txt".
            item.path = base + item.name;
            item.size = GetEntrySize(*iterator_, *folder_, volumes_);
            item.fileType = iterator_->GetType();
            item.lastChange = iterator_->GetLastChange();
            items.push_back(std::move(item));
        }
        iterator_->Next();
    }
    return items;
}

void SliceListingIter::Shutdown()
{
    Logging::LogFormat(2, "rest_api", "Shutdown slice_listing session path:'%s'",
                       Tag("virtual void ArchiveBrowsing::SliceListingIter::Shutdown()", 130), path_.c_str());
    // A task thread may be inside FetchPage: stop it at its next entry and wait for it before releasing
    // what it reads.
    stopping_.store(true);
    // Winning the flag means that no request is inside, and holding it keeps new ones out during
    // the release.
    while (busy_.exchange(1) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    folder_.reset();
    iterator_.reset();
    // Given back so that a late request gets past the busy test, finds no folder and is told that
    // the session is closed, not that it is busy.
    busy_.store(0);
}

// Filter value 2 lets through only types from 128 up, while 3 lets through both kinds. The name
// mask then applies to either kind, and an empty mask accepts every name.
bool MatchesFilter(uint32_t fileType, const Common::String& name, const EndpointBrowsing::FilterOptions& filter,
                   const NameMask& mask)
{
    const bool passes = fileType < 128 ? filter.filter == 3 : (filter.filter & 2) != 0;
    if (!passes)
        return false;
    return filter.mask.empty() || mask.Matches(name);
}

uint64_t GetEntrySize(const i_dir::iterator& iterator, ri_dir& folder,
                      const std::vector<ArchiveManagement::SliceVolumeInfo>& volumes)
{
    if (!IsDriveKind(iterator.GetType()))
        return iterator.GetSize();
    // A drive has to be opened to learn its volume id and path, so this is done only for drive
    // types and not for ordinary entries.
    std::unique_ptr<ri_dir> entry(folder.OpenEntry(iterator));
    if (!entry)
        File::ThrowIfError(nullptr, folder, Tag("GetEntrySize", 60));
    return FindVolumeSize(*entry, volumes);
}

// The volume id is tried first and the drive name taken from the path second; 0 means that neither
// matched.
uint64_t FindVolumeSize(ri_dir& entry, const std::vector<ArchiveManagement::SliceVolumeInfo>& volumes)
{
    File::VolumeIdRequest request;
    entry.IOCTL(&request);
    // An empty id is not compared, because it would match a volume whose own id is empty.
    if (!request.volumeId.empty())
        for (const ArchiveManagement::SliceVolumeInfo& volume : volumes)
            if (volume.volumeId == request.volumeId)
                return volume.size;
    const char16_t* path = entry.GetPath();
    const Common::String text = path ? path : u"";
    const std::size_t colon = text.find(u':');
    // For "C:/" the colon is at index 1 and the drive is "C". A path that starts with a colon has
    // no drive name to compare and is passed over.
    if (colon != Common::String::npos && colon != 0)
    {
        const Common::String drive = text.substr(0, colon);
        for (const ArchiveManagement::SliceVolumeInfo& volume : volumes)
            if (volume.drive == drive)
                return volume.size;
    }
    return 0;
}

// An empty path names the base itself and gets a separate handle to it. The early return also
// guarantees that back() below has a last character to read.
std::unique_ptr<ri_dir> OpenSliceFolder(ri_dir& base, const Common::String& path)
{
    if (path.empty())
    {
        std::unique_ptr<ri_dir> self(base.OpenSubdir(u"."));
        if (!self)
            File::ThrowIfError(nullptr, base, Tag("OpenSliceFolder", 44));
        return self;
    }
    Common::String text = path;
    if (!base.IsSeparator(text.back()))
        text += base.GetSeparator();
    std::unique_ptr<ri_dir> folder(base.OpenSubdir(text.c_str()));
    if (!folder)
        File::ThrowIfError(nullptr, base, Tag("OpenSliceFolder", 38));
    return CheckExists(std::move(folder));
}

std::unique_ptr<i_dir::iterator> GetDirIterator(ri_dir& folder)
{
    std::unique_ptr<i_dir::iterator> iterator(folder.NewIterator());
    // A folder that gives no iterator answers its own error.
    if (!iterator)
        File::ThrowIfError(nullptr, folder, Tag("GetDirIterator", 76));
    // An error already present in the new iterator is reported here, before any entry is read from
    // it.
    File::CheckDirError(*iterator, Tag("GetDirIterator", 78));
    return iterator;
}

Json::Value MakePageJson(Json::Value items, uint32_t position)
{
    Json::Value page(Json::objectValue);
    // A null value becomes an empty array, so clients find a list under "items" even when the page
    // has no entries.
    page["items"] = items.isNull() ? Json::Value(Json::arrayValue) : std::move(items);
    Json::Value paging(Json::objectValue);
    // The largest 32-bit position has ten digits, which fits with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%u", position);
    paging["cursors"] = RestApi::CursorToJson({text, ""});
    page["paging"] = paging;
    return page;
}

Json::Value MakeSliceItemJson(const SliceItem& item)
{
    return EndpointBrowsing::MakeItemJsonWithLastChange("archive", item.fileType, Strings::ConvertToUtf8(item.name),
                                                        Strings::ConvertToUtf8(item.path), item.size,
                                                        item.lastChange);
}

} // namespace ArchiveBrowsing
