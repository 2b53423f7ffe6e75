/*
 * Serves the archive browsing requests: folder listings as asynchronous tasks, their state,
 * session closing, and size calculations. Browse picks a session id and starts a task that runs
 * FetchListingResult; BrowseResult later reports on that task. Stats works within the request
 * instead and leaves its calculations in the session for a later call. Listing states and
 * calculations are kept in the session under ids derived from the request, so a repeated request
 * continues them. A UserSessions entry marks the session as in use while a handler or task works
 * on it.
 */
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/common/resources.h"
#include "core/sessions/session_manager.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/archive_browsing/addon.h"
#include "enterprise/rest_api/archive_browsing/browse.h"
#include "enterprise/rest_api/archive_browsing/calc_size.h"
#include "enterprise/rest_api/archive_browsing/open_slice.h"
#include "enterprise/rest_api/archive_browsing/slice_listing.h"
#include "enterprise/rest_api/archive_browsing/user_sessions.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_utils.h"
#include "enterprise/rest_api/common/paging.h"
#include "enterprise/rest_api/common/query_params.h"
#include "enterprise/rest_api/common/request_token.h"
#include "enterprise/rest_api/common/utils.h"
#include "ext/include/logging/log.h"
#include "logging/logging_api.h"

namespace ArchiveBrowsing
{
namespace
{

const std::string kPrefix = "/api/archive_browser/v1";

constexpr const char kSource[] = "enterprise/rest_api/archive_browsing/browse";
constexpr uint32_t kOtherUserCode = 0x2900010;

Common::LineTag Tag(const char* function, uint32_t line)
{
    return Common::MakeLineTag(kSource, function, line);
}

Core::Sessions::SessionManager& Sessions(const Runtime::ServiceHolder& services)
{
    return *services.Get<Core::Sessions::SessionManager>(Core::Sessions::kSessionManagerComponentId);
}

// The returned function refers to the request and reads the id only when called, so the request
// must outlive it.
std::function<Common::Guid()> SessionIdOf(Http::Request& request)
{
    return [&request] { return ExtractGuidFromUri(request, "session_id"); };
}

// The all-zero id is the endpoint area's shared session: the session routes of this area know no session
// of that id.
[[noreturn]] void ThrowUnknownSession(const Common::LineTag& tag)
{
    throw Common::Error::CreateWithWideMessage(0x40011, Resources::GetText(7354), tag);
}

// The caller's user id for counting its sessions; empty when the token names none (the request then fails
// where it reads the user).
Common::String CallerOf(Http::Request& request)
{
    try
    {
        return RestApi::GetRequestUserId(request);
    }
    catch (const Common::Error&)
    {
        return Common::String();
    }
}

// Only the user whose request opened the session's backup reads or closes the session; a session without
// a backup yet has no owner.
void CheckSessionOwner(Core::Sessions::Session& session, const Common::String& userId)
{
    const std::shared_ptr<Core::Sessions::SessionObject> object = session.GetObject(kSliceObjectName);
    // Cast returns an untyped pointer, so the key and the static_cast must name the same type. A
    // missing object and a failed cast both end as null.
    auto* data = object ? static_cast<SessionDataSlice*>(object->Cast(Common::TypeKey<SessionDataSlice>())) : nullptr;
    if (data && data->GetUserId() != userId)
        throw Common::Error::CreateWithMessage(
            kOtherUserCode,
            Strings::FormatPlaceholders("Invalid userid='{0}'", {Strings::ConvertToUtf8(userId)}).c_str(),
            Tag("CheckSessionOwner", 120));
}

} // namespace

const RestApi::AsyncConfiguration& GetAsyncConfiguration()
{
    // Built on the first call and shared by Browse and BrowseResult, so starting a task and asking
    // for its state use equal settings.
    static const RestApi::AsyncConfiguration configuration{kPrefix, "archive_browsing_future",
                                                           std::chrono::milliseconds(30000), 5};
    return configuration;
}

std::string GetQueryParameter(const Http::UriQuery& query, const char* name, const std::string& defaultValue)
{
    std::string value;
    return query.Get(name, value) ? value : defaultValue;
}

// Maps the order parameter to a field number: name is 1, size 2 and lastChange 3. An empty order
// keeps the defaults of Sorting; an unsupported field throws.
Sorting GetSorting(const std::string& order)
{
    Sorting sorting;
    if (order.empty())
        return sorting;
    const SortFunc sort = ToSortFunc(order);
    if (sort.field == "name")
        sorting.field = 1;
    else if (sort.field == "size")
        sorting.field = 2;
    else if (sort.field == "lastChange")
        sorting.field = 3;
    else
        throw RestApi::MakeInvalidParameterError(Tag("GetSorting", 124), sort.field.c_str(),
                                                 "Sorting by specified field is unsupported.");
    sorting.ascending = sort.ascending ? 1 : 0;
    return sorting;
}

// An absent file_type counts as "all" and gives 3, "directory" gives 2; other values, "file"
// included, are refused.
uint32_t GetFilterArgument(const Http::UriQuery& query)
{
    const std::string value = GetQueryParameter(query, "file_type", "all");
    if (value == "all")
        return 3;
    if (value == "directory")
        return 2;
    throw RestApi::MakeInvalidParameterError(Tag("GetFilterArgument", 82), "file_type", "Invalid value");
}

// Reads the mask as hexadecimal with or without a leading 0x: "0x1F" and "1F" both give 31, and an
// absent parameter gives 0.
uint64_t GetFileModeExcludeMask(const Http::UriQuery& query)
{
    const std::string value = GetQueryParameter(query, "file_mode_exclude_mask", "0x0");
    // strtoull reports overflow through errno but does not clear it on success, so errno is zeroed
    // first; the caller's value is put back afterwards.
    const int saved = errno;
    errno = 0;
    char* end = nullptr;
    const unsigned long long mask = std::strtoull(value.c_str(), &end, 16);
    // An end pointer still at the start means no digit was read, as for "xyz"; ERANGE means the
    // value was too large.
    const bool failed = end == value.c_str() || errno == ERANGE;
    errno = saved;
    if (failed)
        throw RestApi::MakeInvalidParameterError(Tag("GetFileModeExcludeMask", 101), "file_mode_exclude_mask",
                                                 ("Invalid hex string: " + value).c_str());
    return mask;
}

// Runs inside the task that Browse starts. Body and query are read and checked before OpenSlice,
// so bad input fails before the slice is opened. The page comes from a saved listing state if
// there is one, else from a new listing.
Json::Value FetchListingResult(std::unique_ptr<Http::Request> request, const Json::Value& body,
                               const Common::Guid& sessionId, const Runtime::ServiceHolder& services,
                               std::shared_ptr<Core::Sessions::Session> session)
{
    const std::string path = RestApi::MemberText(body["item"]);
    const std::string vaultCredId = AsOptCredId(body, "vault_cred_id");
    const std::string archiveCredId = AsOptCredId(body, "archive_cred_id");
    const Common::Guid vaultId = AsGuid(body, "vault_id");
    const Common::Guid archiveId = AsGuid(body, "archive_id");
    const Common::Guid backupId = AsGuid(body, "backup_id");
    const Http::UriQuery& query = request->GetUri().GetQueryParameters();
    const Http::Page page = GetPageInfo(query);
    const Sorting sorting = GetSorting(GetQueryParameter(query, "order", ""));
    const std::string search = GetQueryParameter(query, "search", "");
    const uint32_t excludeMask = static_cast<uint32_t>(GetFileModeExcludeMask(query));
    Logging::LogFormat(1, "rest_api", "Browse vaultId='%s' archiveId='%s' backupId='%s' path='%s'",
                       Tag("Json::Value ArchiveBrowsing::FetchListingResult(std::unique_ptr<Http::Request>, const "
                           "Json::Payload&, const Guid&, const Runtime::ServiceHolder&, Core::Sessions::SessionPtr)",
                           288),
                       Common::Guid::ToString(vaultId).c_str(), Common::Guid::ToString(archiveId).c_str(),
                       Common::Guid::ToString(backupId).c_str(), path.c_str());
    EndpointBrowsing::FilterOptions filter;
    filter.mask = Strings::StringFromUtf8(search.c_str());
    filter.filter = GetFilterArgument(query);
    bool selfService = false;
    const Common::String userId = RestApi::GetRequestUser(*request, selfService);

    AttributeMap attributes;
    const std::shared_ptr<SessionDataSlice> data = OpenSlice(session, sessionId, userId, archiveCredId, vaultCredId,
                                                             backupId, archiveId, vaultId, services, attributes);
    // This check comes after OpenSlice because it needs the attributes passed through that call.
    if (selfService)
        CheckSelfServicePath(path, Strings::ConvertToUtf8(userId), attributes);

    // The id covers filter, mask, path, sorting and search but not the page, so asking for page
    // after page resumes one listing, while a changed search gets its own.
    EndpointBrowsing::StateID stateId = MakeListingStateId(filter.filter, excludeMask, path, sorting, search);
    data->UpdateCache(*session, stateId);
    if (const std::shared_ptr<EndpointBrowsing::ListingState> state = EndpointBrowsing::LoadState(stateId, *session))
        return state->FetchPage(page);

    const ArchiveManagement::ArchiveType archiveType = GetArchiveType(services, archiveId, vaultId);
    std::unique_ptr<SliceListingIter> listing;
    // GetSorting sets 1 to 3 for a named order, which leads to SliceListing. That class derives
    // from SliceListingIter and also takes the sorting, so both are used through the same pointer.
    if (sorting.field == 0)
        listing = std::make_unique<SliceListingIter>(stateId, filter, excludeMask, *data->directory, data->slice,
                                                     path, archiveType);
    else
        listing = std::make_unique<SliceListing>(stateId, filter, excludeMask, sorting, *data->directory,
                                                 data->slice, path, archiveType);
    // The page is fetched before SaveState because that call takes the listing over. If fetching
    // throws, nothing is saved and the next request builds a new listing.
    Json::Value result = listing->FetchPage(page);
    EndpointBrowsing::SaveState(std::move(listing), *session);
    return result;
}

std::unique_ptr<Http::Response> Browse(std::unique_ptr<Http::Request> request,
                                       const Runtime::ServiceHolder& services)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(kSource, "Browse", 330);
    return RestApi::SafeExecute(kTag, [&] {
        Json::Value body = GetJsonBody(*request, {Json::objectValue});
        Common::Guid sessionId = AsOptGuid(body, "session_id", Common::Guid{});
        // A missing session_id and an explicit all-zero one both get a fresh id, so the task is
        // never started in the shared session.
        if (sessionId == Common::Guid{})
            Common::Guid::Generate(sessionId);
        // The session counts as in use until the listing task ends, so a later open of the same user does
        // not close it under the task.
        std::shared_ptr<UserSessions::Use> use =
            UserSessions::Instance().Enter(Sessions(services), sessionId, CallerOf(*request), true);
        // The closure owns the request; the protocol hands the task its session.
        auto closure = std::make_shared<std::unique_ptr<Http::Request>>(std::move(request));
        // The task can outlive this handler, so it captures copies. The shared_ptr keeps the
        // closure copyable, which a captured unique_ptr would not. The request is moved out during
        // the run, so the task can run only once.
        RestApi::AsyncTask task = [closure, body, sessionId, services,
                                   use](std::shared_ptr<Core::Sessions::Session> session) mutable {
            // Moved into a local so that the task's hold on the session ends with this call, not
            // when the closure itself is destroyed.
            const std::shared_ptr<UserSessions::Use> inside = std::move(use);
            return FetchListingResult(std::move(*closure), body, sessionId, services, std::move(session));
        };
        return RestApi::StartAsynchronousTask(Sessions(services), sessionId, GetAsyncConfiguration(),
                                              std::move(task));
    });
}

std::unique_ptr<Http::Response> BrowseResult(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services)
{
    const Common::String userId = RestApi::GetRequestUserId(*request);
    // Declared outside the callback so the hold lasts until the response has been made. The null
    // test below lets repeated callbacks enter just once.
    std::shared_ptr<UserSessions::Use> use;
    return RestApi::MakeTaskStatusResponse(Sessions(services), GetAsyncConfiguration(), SessionIdOf(*request),
                                           [&](Core::Sessions::Session& session) {
                                               if (session.GetId() == Common::Guid{})
                                                   ThrowUnknownSession(Tag("BrowseResult", 340));
                                               // Ownership is checked before Enter, so a refused
                                               // caller does not mark the session as used.
                                               CheckSessionOwner(session, userId);
                                               if (!use)
                                                   use = UserSessions::Instance().Enter(
                                                       Sessions(services), session.GetId(), userId, false);
                                           });
}

std::unique_ptr<Http::Response> SessionsClose(std::unique_ptr<Http::Request> request,
                                              const Runtime::ServiceHolder& services)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(kSource, "SessionsClose", 351);
    return RestApi::SafeExecute(kTag, [&] {
        Core::Sessions::SessionManager& manager = Sessions(services);
        const Common::Guid id = ExtractGuidFromUri(*request, "session_id");
        // The endpoint area's shared session is not closed from here: the all-zero id is unknown.
        if (id == Common::Guid{})
            return RestApi::MakeJsonResponse(404, Json::Value(""));
        // Another user's session is left alone.
        if (const std::shared_ptr<Core::Sessions::Session> session = manager.FindSession(Tag("SessionsClose", 355), id))
            CheckSessionOwner(*session, RestApi::GetRequestUserId(*request));
        // When no session was found, CloseSession still decides the answer. Forget is reached only
        // if CloseSession does not throw, so a failed close keeps the entry.
        std::unique_ptr<Http::Response> answer = ::CloseSession(manager, [id] { return id; });
        UserSessions::Instance().Forget(id);
        return answer;
    });
}

// Returns the session with the given id, or creates one. When the id is all-zero or not found,
// sessionId is overwritten with a new one, so callers must go on with the changed value; Stats
// returns it to the client.
std::shared_ptr<Core::Sessions::Session> OpenSession(Common::Guid& sessionId, const Runtime::ServiceHolder& services)
{
    Core::Sessions::SessionManager& manager = Sessions(services);
    // The all-zero id is the endpoint area's shared session: it is never looked up here.
    if (sessionId != Common::Guid{})
        if (std::shared_ptr<Core::Sessions::Session> session = manager.FindSession(Tag("OpenSession", 256), sessionId))
            return session;
    Common::Guid::Generate(sessionId);
    std::shared_ptr<Core::Sessions::Session> session = manager.CreateSession(Tag("OpenSession", 260), sessionId);
    if (!session)
        throw Common::Error::CreateWithWideMessage(0x40011, Resources::GetText(7354), Tag("OpenSession", 263));
    return session;
}

// Polls calculations left by earlier requests, starts the missing ones and gives those one second.
// Calculations stay in the session, so a client can repeat the request with the returned
// session_id to pick up the rest.
std::unique_ptr<Http::Response> Stats(std::unique_ptr<Http::Request> request,
                                      const Runtime::ServiceHolder& services)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(kSource, "Stats", 374);
    return RestApi::SafeExecute(kTag, [&] {
        const Json::Value body = GetJsonBody(*request, {Json::objectValue});
        const std::string vaultCredId = AsOptCredId(body, "vault_cred_id");
        const std::string archiveCredId = AsOptCredId(body, "archive_cred_id");
        const Common::Guid vaultId = AsGuid(body, "vault_id");
        const Common::Guid archiveId = AsGuid(body, "archive_id");
        const Common::Guid backupId = AsGuid(body, "backup_id");
        Common::Guid sessionId = AsOptGuid(body, "session_id", Common::Guid{});
        const Http::UriQuery& query = request->GetUri().GetQueryParameters();
        // Both results are dropped; GetSorting still refuses an unsupported order field before a
        // session is opened.
        GetPageInfo(query);
        GetSorting(GetQueryParameter(query, "order", ""));
        // A body without items yields a null value here, which iterates as empty: the reply then
        // has an empty items array and status 200.
        const Json::Value& items = body["items"];

        const std::shared_ptr<Core::Sessions::Session> session = OpenSession(sessionId, services);
        bool selfService = false;
        const Common::String userId = RestApi::GetRequestUser(*request, selfService);
        // Entered after OpenSession, which may have changed sessionId; the hold lasts until the
        // reply is built.
        const std::shared_ptr<UserSessions::Use> use =
            UserSessions::Instance().Enter(Sessions(services), sessionId, userId, true);
        AttributeMap attributes;
        const std::shared_ptr<SessionDataSlice> data = OpenSlice(session, sessionId, userId, archiveCredId,
                                                                 vaultCredId, backupId, archiveId, vaultId, services,
                                                                 attributes);
        // Self-service callers see sizes only inside their home, as their listings do.
        if (selfService)
            for (const Json::Value& item : items)
                CheckSelfServicePath(RestApi::MemberText(item), Strings::ConvertToUtf8(userId), attributes);

        Json::Value results(Json::arrayValue);
        bool pending = false;
        std::vector<std::string> started;
        for (const Json::Value& item : items)
        {
            const std::string path = RestApi::MemberText(item);
            try
            {
                // The name is derived from the path, so a later request for the same path in this
                // session finds the calculation already there.
                const std::string name = MakeCalcSizeStateId(path);
                if (const std::shared_ptr<CalcSize> calculation = LoadCalcSize(name, *session))
                {
                    PollCalcSize(calculation, results, pending);
                    continue;
                }
                auto calculation = std::make_unique<CalcSize>(name, *data->directory, path);
                // Started while still owned here, since SaveStateCalcSize takes it over. If Start
                // throws, the name is not listed and nothing is saved.
                calculation->Start();
                started.push_back(name);
                SaveStateCalcSize(std::move(calculation), *session);
            }
            catch (const Common::Error& error)
            {
                // One failing item is logged and the loop goes on with the others.
                Logging_GetTracer()->TraceError("rest_api", 4, error);
            }
        }
        // The pause is a single second however many calculations were started, and is skipped when
        // none were.
        if (!started.empty())
        {
            timespec pause{1, 0};
            timespec remaining{};
            // A signal can cut the sleep short; the loop then sleeps the rest, for example 0.7
            // seconds after an interruption at 0.3.
            while (nanosleep(&pause, &remaining) == -1 && errno == EINTR)
                pause = remaining;
            for (const std::string& name : started)
            {
                try
                {
                    // Loaded again by name because ownership went to SaveStateCalcSize above.
                    if (const std::shared_ptr<CalcSize> calculation = LoadCalcSize(name, *session))
                        PollCalcSize(calculation, results, pending);
                }
                catch (const Common::Error& error)
                {
                    Logging_GetTracer()->TraceError("rest_api", 4, error);
                }
            }
        }
        std::string id = Common::Guid::ToString(sessionId);
        // tolower is undefined for most negative values, hence the detour through unsigned char.
        for (char& c : id)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Json::Value reply(Json::objectValue);
        reply["items"] = results;
        reply["session_id"] = id;
        // One item for which PollCalcSize set pending is enough to turn the whole reply into a
        // 202.
        return RestApi::MakeJsonResponse(pending ? 202 : 200, reply);
    });
}

} // namespace ArchiveBrowsing

