#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "core/sessions/session_manager.h"
#include "enterprise/common/runtime/service_holder.h"
#include "enterprise/rest_api/endpoint_browsing/listing_state.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"
#include "ext/include/http/utility/uri.h"
#include "file/dir.h"

namespace EndpointBrowsing
{

// POST P/files/list: the roots for an empty body, else a page of one folder.
std::unique_ptr<Http::Response> ListFolder(std::unique_ptr<Http::Request> request,
                                           const Runtime::ServiceHolder& services);

// The four roots as items.
Json::Value ListRoots();

// root ":" path ":" filter.
StateID MakeStateID(const std::string& root, const std::string& path, unsigned filter);

// A listing over one opened folder: all its folders first, then its files, each kind by an iterator of its
// own, so pages never mix the order. A saved listing holds only its unfinished iterators, so that it keeps
// no descriptor it no longer reads from: the folder goes once they are made, an iterator at the folder's end.
class FilesListing : public ListingState
{
public:
    // credentialsId: the credentials the folder was opened with ("" for none).
    FilesListing(std::string type, const std::string& path, std::unique_ptr<rio_dir>&& folder,
                 FilterOptions filter, std::string credentialsId = std::string());
    ~FilesListing() override;
    bool IsExhausted() override;
    Json::Value FetchItems(unsigned limit) override;
    // Waits for a page being fetched, then releases the iterators and the pages.
    void Shutdown() override;

    // Only a request naming these credentials is served from the saved pages.
    const std::string& CredentialsId() const { return credentialsId_; }

protected:
    // The items written straight from the entries: only an entry the page shows is converted.
    WrittenItems WriteItems(unsigned limit) override;

private:
    void Pass(std::unique_ptr<i_dir::iterator>& iterator, bool folders, unsigned limit, WrittenItems& items);
    // Appends the item of the entry the iterator stands on, as MakeItemJson's value is written.
    void AppendItem(const i_dir::iterator& entry, uint32_t type, bool folder, std::string& out);
    // The same for any name: converted to UTF-8, then quoted.
    void AppendItemConverted(const i_dir::iterator& entry, const char16_t* name, uint32_t type, bool folder,
                             std::string& out);

    std::unique_ptr<i_dir::iterator> folders_;
    std::unique_ptr<i_dir::iterator> files_;
    std::u16string base_;   // the folder's own path
    char16_t separator_ = u'\\'; // the folder's separator
    std::string base8_;      // the same in UTF-8
    std::string separator8_;
    // Whether a path converts as its pieces do: no surrogate pair can form where base, name and
    // separator meet.
    bool piecewise_ = true;
    // Whether base and separator are valid UTF-8 too, so that a plain name's path is written from the
    // quoted pieces below.
    bool plainPaths_ = false;
    std::string quotedBase_;      // quoted, without the quotes
    std::string quotedSeparator_;
    uint32_t headType_ = 0xFFFFFFFFu; // the file type itemHead_ was written for
    std::string itemHead_;        // up to the opening quote of the name
    std::string itemTail_;        // from the "type" member to the end of the item
    std::string item_;            // where a plain item is put together
    std::string name8_;      // reused for each item
    std::string path8_;
    const std::string credentialsId_;
};

} // namespace EndpointBrowsing

// The "file_type" filter of the query: absent or "all" 3, "directory" 2, "file" 1, "removable" 0.
unsigned GetFilterArgument(const Http::UriQuery& query);

// The one browsing session that keeps every folder listing (the nil GUID).
std::shared_ptr<Core::Sessions::Session> OpenSession(Core::Sessions::SessionManager& manager);
