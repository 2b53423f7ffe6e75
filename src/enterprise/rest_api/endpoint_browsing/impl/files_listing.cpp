/*
 * Lists folders page by page as JSON text. ListFolder reads the request and starts a task in which
 * RunListing either lists the roots, continues a listing saved in a shared session, or starts a
 * new one and saves it if entries remain after its first page. A saved listing is found again by
 * an id made of root, path and filter, so both sides have to build that id alike. FilesListing
 * walks the folder with up to two iterators, folders before files, and drops each iterator at its
 * end, which is how it knows that it is exhausted.
 */
#include "enterprise/rest_api/endpoint_browsing/files_listing.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/common/guid.h"
#include "core/common/resources.h"
#include "core/include/file/dir_errors.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_utils.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/common/session.h"
#include "enterprise/rest_api/common/utils.h"
#include "enterprise/rest_api/endpoint_browsing/addon.h"
#include "enterprise/rest_api/endpoint_browsing/dir_access.h"
#include "enterprise/rest_api/endpoint_browsing/listing_index.h"
#include "enterprise/rest_api/endpoint_browsing/removable_listing.h"
#include "enterprise/rest_api/endpoint_browsing/roots.h"
#include "ext/include/logging/log.h"

namespace EndpointBrowsing
{

namespace
{

// Line tags carry one of two source names: this one in the request code, kListingSource in the
// FilesListing class.
constexpr char kSource[] = "enterprise/rest_api/endpoint_browsing/files";
constexpr char kListingSource[] = "enterprise/rest_api/endpoint_browsing/files_listing";

Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kSource, function, line);
}

Common::LineTag ListingTag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kListingSource, function, line);
}

// The name is what a request sends back as "root"; the type and fileType only describe the root in
// the answer of ListRoots.
struct Root
{
    const char* name;
    const char* type;
    uint32_t fileType;
};

// "removable" is reported with the type "local", so the two can be told apart by name alone, which
// is what RunListing compares.
const Root kRoots[] = {
    {"local", "local", 138},
    {"removable", "local", 138},
    {"smb", "smb", 139},
    {"nfs", "nfs", 139},
};

Core::Sessions::SessionManager& Sessions(const Runtime::ServiceHolder& services)
{
    return *services.Get<Core::Sessions::SessionManager>(Core::Sessions::kSessionManagerComponentId);
}

// The folder of a listing request, opened with the request's credentials.
std::unique_ptr<rio_dir> OpenListedFolder(const Json::Value& body, const std::string& root, const std::string& path,
                                          const Runtime::ServiceHolder& services)
{
    auto* manager = services.Get<FileManagement::FileManagerInternal>(FileManagement::kFileManagerComponentId);
    std::unique_ptr<rio_dir> rootDir = OpenRoot(*manager, root);
    // Applied to the root before the subfolder is opened, so that a folder the credentials do not
    // open fails here and not in the middle of a page.
    ApplyCredentials(services, *rootDir, path, GetValue(body, "creds_id", ""));
    Common::String widePath;
    Strings::Utf8ToUtf16(widePath, path.data(), path.size());
    return OpenSubdirectory(*rootDir, widePath);
}

// The listing task: the roots, a page of a saved state, or the first page of a new listing.
RestApi::TaskResult RunListing(const Json::Value& body, const Http::Page& page, const FilterOptions& filter,
                               const Runtime::ServiceHolder& services)
{
    // An empty body asks for the roots; page and filter play no part in that answer.
    if (body.empty())
    {
        Json::Value answer(Json::objectValue);
        answer["items"] = ListRoots();
        return answer;
    }
    const std::string path = GetValue(body, "path", "");
    const std::string root = GetValue(body, "root", "local");
    // Either marker means a page of a listing begun earlier. Such a request never starts a new
    // listing: without a saved state it fails.
    if (!page.after.empty() || !page.before.empty())
    {
        const std::shared_ptr<Core::Sessions::Session> session = OpenSession(Sessions(services));
        // Has to equal the id the listing was saved under. For "removable" the path and the filter
        // are left out, as that listing takes neither.
        const StateID id = root == "removable" ? StateID("removable") : MakeStateID(root, path, filter.filter);
        std::shared_ptr<ListingState> state = LoadState(id, *session);
        // The saved pages of a folder opened with credentials belong to those credentials only; any other
        // request is answered as the root answers its own credentials, and finds no state of its own.
        const auto* folderListing = dynamic_cast<const FilesListing*>(state.get());
        // The cast gives null for a listing of another class, such as the removable drives, so the
        // credentials are compared for folder listings only.
        if (folderListing && folderListing->CredentialsId() != GetValue(body, "creds_id", ""))
        {
            // The opened folder is discarded; the call is made for its errors. If it succeeds, the
            // state is still dropped and the request ends in the missing argument error below.
            OpenListedFolder(body, root, path, services);
            state.reset();
        }
        if (!state)
        {
            // For the root "local", the path "/tmp" and filter 3 the message reads "Argument
            // 'local:/tmp:3' is missing".
            const std::string message = Strings::FormatPlaceholders("Argument '{0}' is missing", {id});
            throw Common::Error::CreateWithMessage(RestApi::kInvalidParameterCode, message.c_str(),
                                                   Tag("operator()", 331));
        }
        // Marks the listing as just used, so that one being paged through is not the first to go
        // when the bound is reached. A listing that runs out here is not dropped, so its earlier
        // pages can still be asked for.
        ListingIndex::Of(*session)->Touch(*session, id);
        return RestApi::TaskResult::Written(state->FetchWrittenPage(page));
    }
    std::unique_ptr<ListingState> listing;
    if (root == "removable")
    {
        if (!path.empty())
            throw RestApi::MakeInvalidParameterError(Tag("operator()", 291), "path",
                                                     "path incompatible for removable root");
        auto* resolver = services.Get<DiskManagement::PathResolvingService>(
            DiskManagement::kPathResolvingServiceComponentId);
        auto* disks = services.Get<DiskManagement::DiskManager>(DiskManagement::kDiskManagerComponentId);
        auto* manager = services.Get<FileManagement::FileManagerInternal>(FileManagement::kFileManagerComponentId);
        // The request's own filter is not passed on, which fits the id of this listing having no
        // filter in it.
        listing = std::make_unique<RemovableDriveListing>(disks, resolver, OpenRoot(*manager, root),
                                                          FilterOptions{u"", 0});
    }
    else
    {
        // The credentials id is kept in the listing, so that a request for a later page can be
        // compared with it.
        listing = std::make_unique<FilesListing>(root, path, OpenListedFolder(body, root, path, services), filter,
                                                 GetValue(body, "creds_id", ""));
    }
    // Fetched before anything is saved: a first page that fails leaves no state behind, and a
    // listing that fits on one page never opens the session.
    std::string answer = listing->FetchWrittenPage(page);
    if (!listing->IsExhausted())
    {
        const std::shared_ptr<Core::Sessions::Session> session = OpenSession(Sessions(services));
        // Taken before the move below, after which the listing pointer is null.
        const StateID id = listing->GetStateID();
        SaveState(std::move(listing), *session);
        // The shared session keeps a bounded number of listings, the least recently used going first.
        ListingIndex::Of(*session)->Touch(*session, id);
    }
    return RestApi::TaskResult::Written(std::move(answer));
}

} // namespace

std::unique_ptr<Http::Response> ListFolder(std::unique_ptr<Http::Request> request,
                                           const Runtime::ServiceHolder& services)
{
    Logging::Section section(
        "rest_api", 1,
        Tag("std::unique_ptr<Http::Response> EndpointBrowsing::ListFolder(std::unique_ptr<Http::Request>, "
            "const Runtime::ServiceHolder&)",
            264));
    section.Enter();
    return RestApi::SafeExecute(Tag("ListFolder", 265), [&] {
        Json::Value body = GetJsonBody(*request, {Json::objectValue});
        const Http::UriQuery& query = request->GetUri().GetQueryParameters();
        const Http::Page page = GetPageInfo(query);
        FilterOptions filter;
        // Read here, ahead of the task, so an unknown filter value is refused without starting
        // one.
        filter.filter = GetFilterArgument(query);
        Common::Guid id{};
        Common::Guid::Generate(id);
        const Runtime::ServiceHolder holder = services;
        // The task captures copies only, as the request and the locals are gone once the handler
        // returns.
        return RestApi::StartAsynchronousTask(
            Sessions(services), id, GetAsyncConfiguration(),
            [body = std::move(body), page, filter, holder](std::shared_ptr<Core::Sessions::Session>) {
                return RunListing(body, page, filter, holder);
            });
    });
}

Json::Value ListRoots()
{
    Json::Value items(Json::arrayValue);
    for (const Root& root : kRoots)
        items.append(MakeItemJson(root.type, root.fileType, std::string(root.name)));
    return items;
}

// Root "smb", path "share/docs" and filter 2 give "smb:share/docs:2". The path is used as it was
// sent, so "docs" and "docs/" are two listings. The 16 characters hold any 32-bit number with its
// sign and terminator.
StateID MakeStateID(const std::string& root, const std::string& path, unsigned filter)
{
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(filter));
    return root + ":" + path + ":" + number;
}

// Does the work that is the same for every entry once: takes the iterators and prepares the
// folder's path, the separator and the end of an item as bytes, so that AppendItem mostly joins
// ready pieces.
FilesListing::FilesListing(std::string type, const std::string& path, std::unique_ptr<rio_dir>&& folder,
                           FilterOptions filter, std::string credentialsId)
    : ListingState(type, MakeStateID(type, path, filter.filter), filter), credentialsId_(std::move(credentialsId))
{
    Logging::Section section("rest_api", 1, ListingTag("FilesListing", 167));
    section.Enter("%s", id_.c_str());
    // The iterators read on their own: the folder (and its root) is let go of when construction ends, so a
    // saved listing holds no descriptor of it.
    const std::unique_ptr<rio_dir> opened = std::move(folder);
    // Bit 2 asks for folders and bit 1 for files: 3 opens both iterators, 2 or 0 only this one, 1
    // only the other. Each kind has an iterator of its own because all folders are listed before
    // the first file.
    if (filter_.filter == 0 || (filter_.filter & 2) != 0)
        folders_ = GetDirIterator(*opened);
    if ((filter_.filter & 1) != 0)
        files_ = GetDirIterator(*opened);
    const char16_t* folderPath = opened->GetPath();
    // Entry names are appended to this directly, so the path has to bring its own separator at the
    // end.
    base_ = folderPath ? folderPath : u"";
    separator_ = opened->GetSeparator();
    Strings::Utf16ToUtf8(base8_, base_.c_str());
    const char16_t separator[] = {separator_, 0};
    Strings::Utf16ToUtf8(separator8_, separator);
    const auto high = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto low = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    // Pieces may be converted one by one only if no surrogate pair can straddle a joint. A base
    // ending in 0xD83D before a name starting with 0xDE00 is one character when joined, but two
    // broken halves when converted apart. The same holds for a name followed by the separator. A
    // zero separator would end the string and is left to the joined conversion too.
    piecewise_ = (base_.empty() || !high(base_.back())) && !low(separator_) && separator_ != 0;
    // A path of valid UTF-8 pieces is quoted as its pieces are: the folder's part and the separator's
    // are quoted once here.
    plainPaths_ = piecewise_ && RestApi::IsQuotedByteByByte(base8_.data(), base8_.size()) &&
                  RestApi::IsQuotedByteByByte(separator8_.data(), separator8_.size());
    if (plainPaths_)
    {
        RestApi::AppendQuotedJson(quotedBase_, base8_.data(), base8_.size());
        // Strips the quotes that AppendQuotedJson puts around the text: "/tmp/" in quotes has 7
        // characters, and substr(1, 5) leaves /tmp/ to be set inside a longer string.
        quotedBase_ = quotedBase_.substr(1, quotedBase_.size() - 2);
        RestApi::AppendQuotedJson(quotedSeparator_, separator8_.data(), separator8_.size());
        quotedSeparator_ = quotedSeparator_.substr(1, quotedSeparator_.size() - 2);
    }
    // The type is that of the root and the same for each entry; for "local" the tail is
    // ,"type":"local"} and closes the item.
    itemTail_ = ",\"type\":";
    RestApi::AppendQuotedJson(itemTail_, type_.data(), type_.size());
    itemTail_ += '}';
}

FilesListing::~FilesListing()
{
    Logging::Section section("rest_api", 1, ListingTag("~FilesListing", 177));
    section.Enter("%s", id_.c_str());
    // Reset by hand, so that the iterators are closed while the section above is still open.
    files_.reset();
    folders_.reset();
}

// An iterator that failed is not at its end: the next fetch reports the failure again.
bool FilesListing::IsExhausted()
{
    // An absent iterator was either not asked for by the filter or has been dropped by Pass at its
    // end; both count as done.
    const auto done = [](const std::unique_ptr<i_dir::iterator>& iterator) {
        return !iterator || iterator->Get().Code() == File::kEndOfData;
    };
    return done(folders_) && done(files_);
}

Json::Value FilesListing::FetchItems(unsigned limit)
{
    // Parses the text back, so that there is a single writer of items and both forms agree.
    return GetJsonBody(WriteItems(limit).text, {Json::arrayValue});
}

// The limit covers both passes together: with a limit of 10 and 7 folders left, at most 3 files
// follow. With nothing left the text is "[]" and the count 0.
WrittenItems FilesListing::WriteItems(unsigned limit)
{
    Logging::Section section("rest_api", 1, ListingTag("FetchItems", 243));
    section.Enter("state='%s' limit=%u", id_.c_str(), limit);
    WrittenItems items;
    items.text = "[";
    // An iterator in a failed state is let through on purpose: Pass then throws its error. Pass
    // needs an iterator that is not null, which this test ensures.
    if (folders_ && folders_->Get().Code() != File::kEndOfData)
        Pass(folders_, true, limit, items);
    if (files_ && files_->Get().Code() != File::kEndOfData)
        Pass(files_, false, limit, items);
    items.text += ']';
    return items;
}

namespace
{

// Sorts the iterator's status into three cases: 0 is an entry to list, the end of data gives
// false, and any other code is thrown.
bool IsListable(const Common::LineTag& tag, i_dir::iterator& iterator)
{
    const uint32_t code = iterator.Get().Code();
    if (code != 0 && code != File::kEndOfData)
        throw File::MakeDirError(iterator.Get(), tag);
    return code == 0;
}

void AppendQuoted(std::string& out, const std::string& text)
{
    RestApi::AppendQuotedJson(out, text.data(), text.size());
}

} // namespace

// Writes entries of one kind from where the iterator stands, which is how the next page goes on
// after the last. It takes the owning pointer by reference so that it can drop the iterator at its
// end.
void FilesListing::Pass(std::unique_ptr<i_dir::iterator>& iterator, bool folders, unsigned limit, WrittenItems& items)
{
    static constexpr Common::LineTag kTag =
        Common::MakeLineTag(kListingSource, "FilesListing::FetchItems", 250);
    // A failure mid-folder is reported, never taken for the end of the folder; the iterator keeps it, so a
    // later fetch of the page reports it again instead of listing the failed position.
    while (items.count < limit && IsListable(kTag, *iterator))
    {
        const uint32_t type = iterator->GetType();
        // Types above 127 count as folders. With filter 0 only type 130 is kept: 138 is skipped
        // then, but written with filter 2 or 3.
        if ((type > 127) == folders && !(folders && filter_.filter == 0 && type != 130))
        {
            // The count runs on from the folder pass, so the first file after a folder gets its
            // comma as well.
            if (items.count > 0)
                items.text += ',';
            AppendItem(*iterator, type, folders, items.text);
            ++items.count;
        }
        // Skipped entries are passed over too and do not use up the limit. If this step reaches
        // the end just as the page fills, the check below sees it, and the listing is exhausted
        // without a further, empty page.
        iterator->Next();
    }
    // A finished pass keeps no descriptor; an absent iterator counts as at its end.
    if (iterator->Get().Code() == File::kEndOfData)
        iterator.reset();
}

namespace
{

// A unit that stands for its own byte in UTF-8 and in quoted JSON: printable ASCII but the quote and the
// backslash.
bool IsPlainUnit(char16_t unit)
{
    return unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\';
}

// Neither form of Put checks for room; AppendItem sizes the buffer before the first call.
char* Put(char* out, const std::string& text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

template <std::size_t N>
char* Put(char* out, const char (&text)[N])
{
    // N includes the terminating null, which must not land in the middle of an item: of the 11
    // characters of kNameToPath 10 are copied.
    std::memcpy(out, text, N - 1);
    return out + N - 1;
}

} // namespace

// The members in byte order of their names, as WriteJson writes MakeItemJson's object.
void FilesListing::AppendItem(const i_dir::iterator& entry, uint32_t type, bool folder, std::string& out)
{
    // Has a fast way for plain names and leaves the others to AppendItemConverted. Both must give
    // the same members in the same order, so a change to one belongs in the other.
    const char16_t* name = entry.GetName();
    std::size_t length = 0;
    if (name && plainPaths_)
    {
        // The terminating null is below 0x20 and so not plain, which stops the scan there at the
        // latest. Stopping at another unit, as at the quote in a"b, sends the name to the
        // conversion.
        while (IsPlainUnit(name[length]))
            ++length;
    }
    // Most names are plain ASCII: their units are their bytes, in the name and in the path alike, and the
    // item is written in one piece.
    if (!name || !plainPaths_ || name[length] != 0)
        return AppendItemConverted(entry, name, type, folder, out);
    // The start of an item depends on its type alone and is rebuilt only when the type differs
    // from that of the last item written here.
    if (type != headType_)
    {
        itemHead_ = "{\"fileType\":";
        const char* typeName = RestApi::FileTypeName(type);
        RestApi::AppendQuotedJson(itemHead_, typeName, std::char_traits<char>::length(typeName));
        if (type == 0)
            itemHead_ += ",\"meta\":{\"isNotarized\":\"false\"}";
        itemHead_ += ",\"name\":\"";
        headType_ = type;
    }
    char digits[24];
    const char* digitsEnd = std::to_chars(digits, digits + sizeof digits, entry.GetSize()).ptr;
    static constexpr char kNameToPath[] = "\",\"path\":\"";
    static constexpr char kPathToSize[] = "\",\"size\":";
    // An upper bound, not the exact length: the literals are counted with their nulls and the
    // separator even for files. Every piece put below must be counted here.
    const std::size_t most = itemHead_.size() + length + sizeof kNameToPath + quotedBase_.size() + length +
                             quotedSeparator_.size() + sizeof kPathToSize + sizeof digits + itemTail_.size();
    // The buffer only grows and is kept from item to item, so bytes of a longer, earlier item may
    // remain behind the current one.
    if (item_.size() < most)
        item_.resize(most);
    char* p = Put(&item_[0], itemHead_);
    // The name is copied again from here for the path, already narrowed to bytes. The pointer
    // stays valid because the buffer is not resized after this.
    char* const nameBytes = p;
    // The cast loses nothing, as each of these units was found to be below 0x80.
    for (std::size_t i = 0; i < length; ++i)
        *p++ = static_cast<char>(name[i]);
    p = Put(p, kNameToPath);
    p = Put(p, quotedBase_);
    std::memcpy(p, nameBytes, length);
    p += length;
    // A folder's path ends in the separator, a file's does not: under /tmp/ the folder src gets
    // /tmp/src/ and the file a.txt gets /tmp/a.txt.
    if (folder)
        p = Put(p, quotedSeparator_);
    p = Put(p, kPathToSize);
    std::memcpy(p, digits, static_cast<std::size_t>(digitsEnd - digits));
    p += digitsEnd - digits;
    p = Put(p, itemTail_);
    // Only the bytes up to p belong to this item; the rest of the buffer may be stale.
    out.append(item_.data(), static_cast<std::size_t>(p - item_.data()));
}

void FilesListing::AppendItemConverted(const i_dir::iterator& entry, const char16_t* name, uint32_t type,
                                       bool folder, std::string& out)
{
    Strings::Utf16ToUtf8(name8_, name);
    if (piecewise_)
    {
        // Joins the converted pieces in a member string, whose storage is reused from entry to
        // entry.
        path8_ = base8_;
        path8_ += name8_;
        if (folder)
            path8_ += separator8_;
    }
    else
    {
        // Joined as UTF-16 first, so that a surrogate pair split between two pieces is converted
        // as one character.
        std::u16string path = base_ + (name ? name : u"");
        if (folder)
            path += separator_;
        Strings::Utf16ToUtf8(path8_, path.c_str());
    }
    out += "{\"fileType\":";
    const char* typeName = RestApi::FileTypeName(type);
    RestApi::AppendQuotedJson(out, typeName, std::char_traits<char>::length(typeName));
    if (type == 0)
        out += ",\"meta\":{\"isNotarized\":\"false\"}";
    out += ",\"name\":";
    AppendQuoted(out, name8_);
    out += ",\"path\":";
    AppendQuoted(out, path8_);
    out += ",\"size\":";
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, entry.GetSize());
    out.append(digits, written.ptr);
    out += itemTail_;
}

void FilesListing::Shutdown()
{
    Logging::Section section("rest_api", 1, ListingTag("Shutdown", 189));
    section.Enter("%s", id_.c_str());
    // A fetch of another request may be reading the iterators and the pages: they go once it is done.
    CloseWhenIdle([this] {
        // A request may still hold this state. With both iterators gone IsExhausted is true and
        // WriteItems gives an empty array.
        folders_.reset();
        files_.reset();
        pages_.clear();
    });
}

} // namespace EndpointBrowsing

// Turns file_type into the bits that FilesListing tests: 1 for files, 2 for folders, 3 for both.
// "removable" gives 0, which still walks the folders but keeps only type 130. The comparison is
// exact, so "File" is refused.
unsigned GetFilterArgument(const Http::UriQuery& query)
{
    // Preset to the value that applies when the query has no file_type.
    std::string value = "all";
    query.Get("file_type", value);
    if (value == "all")
        return 3;
    if (value == "directory")
        return 2;
    if (value == "removable")
        return 0;
    if (value == "file")
        return 1;
    throw RestApi::MakeInvalidParameterError(
        Common::MakeLineTag("enterprise/rest_api/endpoint_browsing/files", "GetFilterArgument", 51), "file_type",
        "Invalid value");
}

// Uses the same fixed id for each request, so that a later page is looked up in the session where
// the first one was saved.
std::shared_ptr<Core::Sessions::Session> OpenSession(Core::Sessions::SessionManager& manager)
{
    Common::Guid id{};
    if (!Common::Guid::Parse(id, "endpoint_browsing"))
        id = Common::Guid{};
    std::shared_ptr<Core::Sessions::Session> session =
        manager.CreateSession(Common::MakeLineTag("enterprise/rest_api/endpoint_browsing/files", "OpenSession", 258), id);
    // Callers dereference the result unchecked, so a session that could not be had is raised as an
    // error here.
    if (!session)
        throw Common::Error::CreateWithWideMessage(
            File::kNotFound, Resources::GetText(7354),
            Common::MakeLineTag("enterprise/rest_api/endpoint_browsing/files", "OpenSession", 259));
    return session;
}
