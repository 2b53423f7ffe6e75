#include "enterprise/rest_api/endpoint_browsing/listing_state.h"

#include "core/common/dynamic_caster.h"
#include "core/common/guid.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/common/utils.h"
#include "ext/include/logging/log.h"

namespace EndpointBrowsing
{

namespace
{

constexpr char kSource[] = "enterprise/rest_api/endpoint_browsing/file_listing";
constexpr uint32_t kBusyCode = 0x290000D;
constexpr uint32_t kClosedCode = 0x290000b;
constexpr char kBusyText[] = "One folder can be browsed at the same time by only one request within the browsing session.";

Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kSource, function, line);
}

std::size_t ItemCount(const Json::Value& items)
{
    return items.isArray() ? items.size() : 0;
}

// Whether key is the decimal text of a page number at or beyond count, as later pages are keyed.
bool IsLaterPageKey(const std::string& key, std::size_t count)
{
    if (key.empty() || key.size() > 9 || (key.size() > 1 && key[0] == '0'))
        return false;
    for (const char c : key)
        if (c < '0' || c > '9')
            return false;
    return std::stoul(key) >= count;
}

// Saving and loading of listing states, so that a replacement (removal, then addition) is never seen half
// done: no request finds the id missing in between, and two saves of one id never collide.
std::mutex& StoreMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

// Holds the busy flag from a fetch's start to its end; a closing listing waits for its release.
class ListingState::BusyGuard
{
public:
    explicit BusyGuard(ListingState& state) : state_(state)
    {
        if (state_.busy_.exchange(true))
            throw Common::Error::CreateWithMessage(kBusyCode, kBusyText, Tag("FetchPage", 141));
    }
    ~BusyGuard()
    {
        {
            std::lock_guard<std::mutex> lock(state_.idleMutex_);
            state_.busy_.store(false);
        }
        state_.idle_.notify_all();
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    ListingState& state_;
};

ListingState::ListingState(const std::string& type, StateID&& id, const FilterOptions& filter)
    : id_(std::move(id)), type_(type), filter_(filter)
{
    Logging::LogFormat(2, "rest_api", "New listing state='%s'", Tag("ListingState", 129), id_.c_str());
    RegisterInterface<ListingState>(this);
}

ListingState::~ListingState()
{
    Logging::LogFormat(2, "rest_api", "Destroyed listing state='%s'", Tag("~ListingState", 135), id_.c_str());
}

Json::Value ListingState::FetchPage(const Http::Page& page)
{
    return GetJsonBody(FetchWrittenPage(page), {Json::objectValue});
}

std::string ListingState::FetchWrittenPage(const Http::Page& page)
{
    Logging::Section section("rest_api", 1, Tag("FetchPage", 140));
    section.Enter("state='%s' page.after='%s' page.before='%s' page.limit=%u", id_.c_str(), page.after.c_str(),
                  page.before.c_str(), page.limit);
    // Pages and iterators belong to one request at a time.
    BusyGuard guard(*this);
    // What a closed listing held is released: it answers no page.
    if (closed_)
        throw Common::Error::CreateWithMessage(kClosedCode, "The browsing session is closed", Tag("FetchPage", 142));

    std::string key = !page.after.empty() ? page.after : page.before;
    if (page.after.empty() && page.before.empty() && pages_.empty())
    {
        pages_.emplace_back("0", WrittenItems());
        key = "0"; // the first page of a fresh listing is the one asked for, not an unknown empty key
    }
    std::size_t current = 0;
    while (current < pages_.size() && pages_[current].first != key)
        ++current;
    if (current == pages_.size())
    {
        // A cursor of the listing this one replaced may name a page this one has not reached yet.
        if (replacing_ && IsLaterPageKey(key, pages_.size()))
            throw Common::Error::CreateWithMessage(kBusyCode, kBusyText, Tag("FetchPage", 164));
        throw RestApi::MakePageNotFoundError(Tag("FetchPage", 164), key.c_str());
    }

    if (current + 1 == pages_.size() && pages_[current].second.count == 0)
    {
        pages_[current].second = WriteItems(page.limit);
        if (pages_[current].second.count >= page.limit && !IsExhausted())
            pages_.emplace_back(std::to_string(pages_.size()), WrittenItems());
    }

    RestApi::ResponseCursor cursor;
    if (current + 1 < pages_.size())
        cursor.after = pages_[current + 1].first;
    if (current > 0)
        cursor.before = pages_[current - 1].first;
    // The members in byte order of their names, as WriteJson writes an object.
    const std::string paging = RestApi::WriteJson(RestApi::CursorToJson(cursor));
    const std::string& items = pages_[current].second.text;
    std::string answer;
    answer.reserve(items.size() + paging.size() + 20);
    answer += "{\"items\":";
    answer += items;
    answer += ",\"paging\":";
    answer.append(paging, 0, paging.size() - 1);
    answer += "}\n";
    return answer;
}

WrittenItems ListingState::WriteItems(unsigned limit)
{
    const Json::Value items = FetchItems(limit);
    WrittenItems written;
    written.text = RestApi::WriteJson(items);
    written.text.pop_back();
    written.count = ItemCount(items);
    return written;
}

void ListingState::CloseWhenIdle(const std::function<void()>& release)
{
    {
        std::unique_lock<std::mutex> lock(idleMutex_);
        idle_.wait(lock, [this] { return !busy_.exchange(true); });
    }
    closed_ = true;
    release();
    {
        std::lock_guard<std::mutex> lock(idleMutex_);
        busy_.store(false);
    }
    idle_.notify_all();
}

void SaveState(std::unique_ptr<ListingState> state, Core::Sessions::Session& session)
{
    Logging::Section section("rest_api", 1, Tag("SaveState", 112));
    section.Enter("state='%s' session='%s'", state->GetStateID().c_str(),
                  Common::Guid::ToString(session.GetId()).c_str());
    const StateID id = state->GetStateID();
    // The state replaced is let go of after the store's lock, since its release may wait for its requests.
    std::shared_ptr<Core::Sessions::SessionObject> replaced;
    Common::Error error;
    {
        std::lock_guard<std::mutex> lock(StoreMutex());
        replaced = session.GetObject(id);
        if (replaced)
        {
            state->SetReplacing();
            session.RemoveObject(id);
        }
        error = session.AddObject(id, std::unique_ptr<Core::Sessions::SessionObject>(state.release()));
    }
    replaced.reset();
    if (error.Code() != 0)
    {
        Common::Error failure =
            Common::Error::CreateWithMessage(0xFFFFFFFF, "Unable to save state to session", Tag("SaveState", 119));
        failure.SetCause(error);
        throw failure;
    }
}

std::shared_ptr<ListingState> LoadState(const StateID& id, Core::Sessions::Session& session)
{
    Logging::Section section("rest_api", 1, Tag("LoadState", 102));
    section.Enter("state='%s' session='%s'", id.c_str(), Common::Guid::ToString(session.GetId()).c_str());
    std::shared_ptr<Core::Sessions::SessionObject> object;
    {
        std::lock_guard<std::mutex> lock(StoreMutex());
        object = session.GetObject(id);
    }
    if (!object)
        return nullptr;
    auto* state = static_cast<ListingState*>(object->Cast(Common::TypeKey<ListingState>()));
    return state ? std::shared_ptr<ListingState>(object, state) : nullptr;
}

Json::Value MakeItemJson(const std::string& type, uint32_t fileType, const std::string& name,
                         const std::string& path, uint64_t size)
{
    // Static keys and texts are neither duplicated here nor when a cached page is copied.
    Json::Value item(Json::objectValue);
    item[Json::StaticString("type")] = type;
    item[Json::StaticString("fileType")] = Json::StaticString(RestApi::FileTypeName(fileType));
    item[Json::StaticString("name")] = name;
    item[Json::StaticString("path")] = path;
    item[Json::StaticString("size")] = Json::Value::UInt64(size);
    if (fileType == 0)
        item[Json::StaticString("meta")][Json::StaticString("isNotarized")] = Json::StaticString("false");
    return item;
}

Json::Value MakeItemJson(const std::string& type, uint32_t fileType, const std::u16string& name,
                         const std::u16string& path, uint64_t size)
{
    std::string name8;
    std::string path8;
    Strings::Utf16ToUtf8(name8, name.c_str());
    Strings::Utf16ToUtf8(path8, path.c_str());
    return MakeItemJson(type, fileType, name8, path8, size);
}

Json::Value MakeItemJson(const std::string& type, uint32_t fileType, std::string&& name)
{
    return MakeItemJson(type, fileType, name, std::string(), 0);
}

Json::Value MakeItemJsonWithLastChange(const std::string& type, uint32_t fileType, std::string&& name,
                                       std::string&& path, uint64_t size, uint64_t lastChange)
{
    Json::Value item = MakeItemJson(type, fileType, name, path, size);
    item[Json::StaticString("lastChange")] = Json::Value::UInt64(lastChange);
    return item;
}

} // namespace EndpointBrowsing
