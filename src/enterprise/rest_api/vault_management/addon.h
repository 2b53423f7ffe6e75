#pragma once

#include <memory>
#include <string>

#include "enterprise/common/runtime/service_holder.h"
#include "enterprise/core/addons/addon.h"
#include "enterprise/rest_api/common/link_constraints.h"
#include "http/server/handler_registry.h"

namespace VaultManagement
{

// The prefix of every vault-manager route.
extern const std::string kRoutePrefix;

// The vault-manager add-on: registers the area's routes when the host builds its server model.
class Addon : public Core::ServerModelAddon
{
public:
    void BuildServerModel(Http::Server::HandlerRegistry& registry, Runtime::ServiceRoot* services) override;
};

// Registers every route, in table order, local-only, guarded by the read or the admin constraints.
void RegisterRoutes(Http::Server::HandlerRegistry& registry, const Runtime::ServiceHolder& services,
                    const std::shared_ptr<Http::LinkConstraints>& read,
                    const std::shared_ptr<Http::LinkConstraints>& admin);

} // namespace VaultManagement
