/*
 * Binds the endpoint-browsing URLs to their handlers and runs the area's long work as tasks, each
 * in a session of its own. When the host builds its model, the route table is registered once for
 * each of the two prefixes, with roles given as an index into the role sets. A handler that uses
 * StartAreaTask gets a session under a fresh GUID; the client later polls or closes it through the
 * browse_sessions path that ends in that GUID. Starting and polling must use the same
 * configuration, so both take it from GetAsyncConfiguration.
 */
#include "enterprise/rest_api/endpoint_browsing/addon.h"

#include <chrono>
#include <vector>

#include "core/sessions/session_manager.h"
#include "enterprise/rest_api/common/scope.h"
#include "enterprise/rest_api/common/utils.h"
#include "enterprise/rest_api/endpoint_browsing/disks.h"
#include "enterprise/rest_api/endpoint_browsing/files.h"
#include "enterprise/rest_api/endpoint_browsing/files_listing.h"
#include "ext/include/http/utility/method.h"

namespace EndpointBrowsing
{

const std::string kMainPrefix = "/api/endpoint_browser/v1";
const std::string kSecondPrefix = "/api/ulo/api/endpoint_browser/v1";

namespace
{

// The values are positions in the vector RoleSets() returns, so both orders must change together;
// a swap would open the write routes to the read-only roles.
enum RoleSetIndex : std::size_t
{
    kRead = 0,
    kWrite = 1,
};

struct Route
{
    Http::Method method;
    const char* pattern; // after the prefix
    bool regex;
    Http::HandlerFunctionPointer handler;
    RoleSetIndex roleSet;
};

// Takes only the bare 8-4-4-4-12 form, such as 01234567-89ab-cdef-0123-456789abcdef: the repeated
// group covers the three middle blocks with their dashes. The closing $ refuses further text after
// the GUID.
const char kSessionPattern[] = "/browse_sessions/([0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12})$";

// The area's routes in registration order.
const Route kRoutes[] = {
    {Http::kPost, "/files/list", false, &ListFolder, kRead},
    {Http::kPost, "/files/stat", false, &GetStat, kRead},
    {Http::kPost, "/disks", false, &GetDisks, kRead},
    {Http::kPost, "/disks/([^[:space:]]+)/volumes", true, &GetVolumes, kRead},
    {Http::kPost, "/volumes/info", true, &GetVolumeInfo, kRead},
    {Http::kGet, kSessionPattern, true, &BrowseSessionResult, kRead},
    {Http::kDelete, kSessionPattern, true, &CloseSession, kRead},
    {Http::kPost, "/files", false, &CreateFolder, kWrite},
    {Http::kPut, "/files", false, &Rename, kWrite},
    {Http::kDelete, "/files", false, &RemoveDir, kWrite},
};

std::vector<Http::RoleSet> RoleSets()
{
    using namespace Http::Roles;
    return {
        {GenericReadonly, GenericReadwrite, FilesystemReadonly, FilesystemReadwrite}, // kRead
        {GenericReadwrite, FilesystemReadwrite},                                      // kWrite
    };
}

Core::Sessions::SessionManager& Sessions(const Runtime::ServiceHolder& services)
{
    return *services.Get<Core::Sessions::SessionManager>(Core::Sessions::kSessionManagerComponentId);
}

// The GUID is read only when the returned function is called, and the request is held by
// reference, so the function must not outlive the request.
std::function<Common::Guid()> SessionIdOf(Http::Request& request)
{
    return [&request] { return ExtractGuidFromUri(request, "session_id"); };
}

} // namespace

void Addon::BuildServerModel(Http::Server::HandlerRegistry& registry, Runtime::ServiceRoot* services)
{
    RegisterRoutes(RestApi::MakeQuorinAuthRegistrar(registry, *services));
}

void RegisterRoutes(const std::shared_ptr<RestApi::EndpointRegistrar>& registrar)
{
    // The routes below name their role set only by index, so the sets are handed over first.
    registrar->SetRoleSets(RoleSets());
    for (const std::string* prefix : {&kMainPrefix, &kSecondPrefix})
    {
        for (const Route& route : kRoutes)
        {
            const std::string path = *prefix + route.pattern;
            if (route.regex)
                registrar->RegisterRegex({path, route.method}, route.handler, true, route.roleSet);
            else
                registrar->RegisterSimple({path, route.method}, route.handler, true, route.roleSet);
        }
    }
}

const RestApi::AsyncConfiguration& GetAsyncConfiguration()
{
    // Built once, on the first call, and the reference stays valid afterwards. It carries the main
    // prefix also for requests that came in under the second one.
    static const RestApi::AsyncConfiguration configuration{kMainPrefix, "endpoint_browsing_future",
                                                           std::chrono::milliseconds(30000), 5};
    return configuration;
}

std::unique_ptr<Http::Response> StartAreaTask(const Runtime::ServiceHolder& services, RestApi::AsyncTask work)
{
    Common::Guid id{};
    Common::Guid::Generate(id);
    return RestApi::StartAsynchronousTask(Sessions(services), id, GetAsyncConfiguration(), std::move(work));
}

std::unique_ptr<Http::Response> BrowseSessionResult(std::unique_ptr<Http::Request> request,
                                                    const Runtime::ServiceHolder& services)
{
    return RestApi::MakeTaskStatusResponse(Sessions(services), GetAsyncConfiguration(),
                                           SessionIdOf(*request));
}

std::unique_ptr<Http::Response> CloseSession(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services)
{
    static constexpr Common::LineTag kTag =
        Common::MakeLineTag("enterprise/rest_api/endpoint_browsing/addon", "CloseSession", 61);
    // The leading :: is needed: inside this namespace the plain name finds this handler, not the
    // global function that takes a session manager.
    return RestApi::SafeExecute(kTag,
                                [&] { return ::CloseSession(Sessions(services), SessionIdOf(*request)); });
}

} // namespace EndpointBrowsing
