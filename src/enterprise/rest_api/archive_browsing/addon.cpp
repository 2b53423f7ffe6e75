/*
 * Maps the archive browsing URLs to their handlers. The host calls BuildServerModel, which wraps
 * its registry in a registrar, and RegisterRoutes then joins the common prefix to the suffixes of
 * the route table.
 */
#include "enterprise/rest_api/archive_browsing/addon.h"

#include <vector>

#include "enterprise/rest_api/common/scope.h"
#include "ext/include/http/utility/method.h"

namespace ArchiveBrowsing
{
namespace
{

const std::string kPrefix = "/api/archive_browser/v1";

// Matches a GUID at the end of the path, in groups of 8, 4, 4, 4 and 12 hex digits; the outer
// parentheses capture it whole.
const char kSessionSuffix[] = "/browse_sessions/([0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12})$";

struct Route
{
    Http::Method method;
    const char* suffix;
    Http::HandlerFunctionPointer handler;
};

// The area's routes in registration order; all are guarded by role set 0.
const Route kRoutes[] = {
    {Http::kPost, "/browse_sessions$", &Browse},
    {Http::kGet, kSessionSuffix, &BrowseResult},
    {Http::kDelete, kSessionSuffix, &SessionsClose},
    {Http::kPost, "/stats$", &Stats},
};

} // namespace

void Addon::BuildServerModel(Http::Server::HandlerRegistry& registry, Runtime::ServiceRoot* services)
{
    RegisterRoutes(RestApi::MakeQuorinAuthRegistrar(registry, *services));
}

void RegisterRoutes(const std::shared_ptr<RestApi::EndpointRegistrar>& registrar)
{
    using namespace Http::Roles;
    const Http::RoleSet archiveBrowser = {ProtectionReadonly, ProtectionReadwrite, ArchiveBrowserReadonly};
    // The 0 given to RegisterLocalRegex is an index into this vector, so a further role set
    // belongs after the existing one.
    registrar->SetRoleSets(std::vector<Http::RoleSet>{archiveBrowser});
    for (const Route& route : kRoutes)
        registrar->RegisterLocalRegex({kPrefix + route.suffix, route.method}, route.handler, 0);
}

} // namespace ArchiveBrowsing
