#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "core/sessions/session.h"
#include "core/sessions/session_object.h"
#include "enterprise/rest_api/common/paging.h"

namespace EndpointBrowsing
{

// The name of a listing state in a browsing session.
using StateID = std::string;

struct FilterOptions
{
    std::u16string mask;  // empty: no name mask
    uint32_t filter = 3;  // 0 removable drives only, 1 files only, 2 folders only, 3 everything
};

// Produces items as JSON arrays, continuing where the previous call stopped.
class JsonItemFetcher
{
public:
    virtual bool IsExhausted() = 0;
    // Up to limit further items: an array, or null when none were produced.
    virtual Json::Value FetchItems(unsigned limit) = 0;

protected:
    ~JsonItemFetcher() = default;
};

// The items of a page as compact JSON text (an array, or null when none were produced) and their number.
struct WrittenItems
{
    std::string text = "[]";
    std::size_t count = 0;
};

// A listing kept in a browsing session: its items cut into pages, every page served kept under its key
// "0", "1", ...; cursors name pages. One request at a time may page it; a second one meanwhile is refused.
class ListingState : public JsonItemFetcher, public Core::Sessions::SessionObject
{
public:
    ~ListingState() override;
    // {"items": the page's items, "paging": the neighbouring page keys, or null}. A closed listing answers
    // "The browsing session is closed".
    virtual Json::Value FetchPage(const Http::Page& page);
    // The same document as WriteJson writes it. Pages are kept as text, so a page served again is neither
    // built nor copied as values.
    std::string FetchWrittenPage(const Http::Page& page);

    const StateID& GetStateID() const { return id_; }

    // Marks the listing as the successor of an earlier one of its id: a cursor that the earlier one issued
    // beyond this one's pages is then answered as busy, for the client to retry, not as an unknown page.
    void SetReplacing() { replacing_ = true; }

protected:
    ListingState(const std::string& type, StateID&& id, const FilterOptions& filter);

    // Waits until no request pages the listing, runs release and closes the listing to later requests.
    void CloseWhenIdle(const std::function<void()>& release);

    // Up to limit further items, written; by default FetchItems's value.
    virtual WrittenItems WriteItems(unsigned limit);

    StateID id_;
    std::string type_;
    FilterOptions filter_;
    std::vector<std::pair<std::string, WrittenItems>> pages_;

private:
    class BusyGuard;

    std::atomic<bool> busy_{false};
    std::mutex idleMutex_;
    std::condition_variable idle_;
    bool closed_ = false;          // written and read only while the busy flag is held
    std::atomic<bool> replacing_{false};
};

// Stores the state under its id, replacing an object of that name; takes ownership in every case.
void SaveState(std::unique_ptr<ListingState> state, Core::Sessions::Session& session);
// The listing state stored under id, or null when there is none or the object is of another kind.
std::shared_ptr<ListingState> LoadState(const StateID& id, Core::Sessions::Session& session);

// The item of a listing: {"type", "fileType", "name", "path", "size"}, and "meta" for regular files.
Json::Value MakeItemJson(const std::string& type, uint32_t fileType, const std::string& name,
                         const std::string& path, uint64_t size);
Json::Value MakeItemJson(const std::string& type, uint32_t fileType, const std::u16string& name,
                         const std::u16string& path, uint64_t size);
// A root item: path "" and size 0.
Json::Value MakeItemJson(const std::string& type, uint32_t fileType, std::string&& name);
Json::Value MakeItemJsonWithLastChange(const std::string& type, uint32_t fileType, std::string&& name,
                                       std::string&& path, uint64_t size, uint64_t lastChange);

} // namespace EndpointBrowsing
