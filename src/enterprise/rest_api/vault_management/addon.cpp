/*
 * Binds the vault manager's URLs to their handlers. A table gives each route its method, path
 * suffix, access level and handler; BuildServerModel makes two access constraints over one shared
 * token validator, and RegisterRoutes walks the table and registers each entry with the constraint
 * of its level. A new endpoint of an existing level thus needs a handler and a table row, with no
 * change to the loop.
 */
#include "enterprise/rest_api/vault_management/addon.h"

#include "enterprise/rest_api/common/register_handler.h"
#include "enterprise/rest_api/common/scope.h"
#include "enterprise/rest_api/common/token_validator.h"
#include "enterprise/rest_api/vault_management/handlers.h"
#include "ext/include/http/utility/method.h"
#include "quorin_client/client.h"

namespace VaultManagement
{

const std::string kRoutePrefix = "/api/ulo/api/vault_manager/v1";

namespace
{

constexpr uint32_t kQuorinClientComponent = 722;

// Matches 8-4-4-4-12 hex digits in either case. The parentheses make each use a capture group, so
// a path with a vault and an archive yields two, in that order. As a macro it joins the string
// literals next to it at compile time.
#define VM_GUID "([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})"

// The level follows what a route does, not its method: the POST on "/vaults/refresh" needs just
// kRead, while the other two POST routes and the DELETE routes need kAdmin.
enum Guard
{
    kRead,
    kAdmin,
};

struct Route
{
    Http::Method method;
    // True when suffix is a regular expression. Its closing $ ties the match to the end of the
    // path, so the pattern for a single vault does not cover that vault's "/stats".
    bool pattern;
    const char* suffix; // after the prefix
    Guard guard;
    Http::HandlerFunctionPointer handler;
};

// The area's routes in registration order.
const Route kRoutes[] = {
    {Http::kGet, false, "/vaults", kRead, &ListVaults},
    {Http::kPost, false, "/vaults", kAdmin, &CreateVault},
    {Http::kPost, false, "/vaults/refresh", kRead, &RefreshVaults},
    {Http::kDelete, true, "/vaults/" VM_GUID "$", kAdmin, &DeleteVault},
    {Http::kGet, true, "/vaults/" VM_GUID "$", kRead, &GetVault},
    {Http::kGet, true, "/vaults/" VM_GUID "/stats$", kRead, &GetVaultStats},
    {Http::kGet, false, "/archives", kRead, &ListArchives},
    {Http::kDelete, false, "/archives", kAdmin, &DeleteArchives},
    {Http::kGet, true, "/vaults/" VM_GUID "/archives$", kRead, &ListVaultArchives},
    {Http::kDelete, true, "/vaults/" VM_GUID "/archives$", kAdmin, &DeleteVaultArchives},
    {Http::kGet, false, "/backups", kRead, &ListBackups},
    {Http::kGet, true, "/archives/" VM_GUID "/backups$", kRead, &ListArchiveBackups},
    {Http::kGet, true, "/vaults/" VM_GUID "/archives/" VM_GUID "/backups$", kRead, &ListVaultArchiveBackups},
    {Http::kPost, true, "/vaults/" VM_GUID "/archives/" VM_GUID "/backups/delete$", kAdmin,
     &DeleteVaultArchiveBackups},
};

#undef VM_GUID

} // namespace

void Addon::BuildServerModel(Http::Server::HandlerRegistry& registry, Runtime::ServiceRoot* services)
{
    const Runtime::ServiceHolder holder(services);
    auto* client = holder.Get<QuorinClient::Client>(kQuorinClientComponent);
    std::shared_ptr<Http::IdpToken::Validator> validator = std::make_shared<Http::QuorinValidator>(client);
    auto read = Http::MakeScopeLinkConstraints(validator, {Http::Roles::VaultManagerAdmin,
                                                           Http::Roles::ProtectionReadonly});
    auto admin = Http::MakeScopeLinkConstraints(validator, {Http::Roles::VaultManagerAdmin});
    RegisterRoutes(registry, holder, read, admin);
}

void RegisterRoutes(Http::Server::HandlerRegistry& registry, const Runtime::ServiceHolder& services,
                    const std::shared_ptr<Http::LinkConstraints>& read,
                    const std::shared_ptr<Http::LinkConstraints>& admin)
{
    for (const Route& route : kRoutes)
    {
        // Any level other than kRead gets the admin constraint, so a value added to Guard falls
        // under admin until it is handled here.
        const std::shared_ptr<Http::LinkConstraints>& constraints = route.guard == kRead ? read : admin;
        const std::string path = kRoutePrefix + route.suffix;
        if (route.pattern)
            Http::Register(registry, services, Http::Server::RegexPath{path, route.method}, route.handler,
                           constraints, true, 0);
        else
            Http::Register(registry, services, Http::Server::SimplePath{path, route.method}, route.handler,
                           constraints, true, 0);
    }
}

} // namespace VaultManagement
