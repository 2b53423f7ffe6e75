#pragma once

#include <memory>
#include <string>

#include "enterprise/common/runtime/service_holder.h"
#include "enterprise/core/addons/addon.h"
#include "enterprise/rest_api/common/registrar.h"
#include "enterprise/rest_api/common/session.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace ArchiveBrowsing
{

// The archive-browsing add-on: registers the area's four routes when the host builds its server model.
class Addon : public Core::ServerModelAddon
{
public:
    void BuildServerModel(Http::Server::HandlerRegistry& registry, Runtime::ServiceRoot* services) override;
};

// Hands over the area's one role set, then registers its routes, every one local-only.
void RegisterRoutes(const std::shared_ptr<RestApi::EndpointRegistrar>& registrar);

// The settings of the area's asynchronous listing tasks.
const RestApi::AsyncConfiguration& GetAsyncConfiguration();

// POST prefix/browse_sessions: one page of a folder listing of a backup, as an asynchronous task.
std::unique_ptr<Http::Response> Browse(std::unique_ptr<Http::Request> request,
                                       const Runtime::ServiceHolder& services);
// GET prefix/browse_sessions/{id}: the state of the session's listing task.
std::unique_ptr<Http::Response> BrowseResult(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services);
// DELETE prefix/browse_sessions/{id}: closes the browsing session.
std::unique_ptr<Http::Response> SessionsClose(std::unique_ptr<Http::Request> request,
                                              const Runtime::ServiceHolder& services);
// POST prefix/stats: sizes of files and folders of a backup.
std::unique_ptr<Http::Response> Stats(std::unique_ptr<Http::Request> request,
                                      const Runtime::ServiceHolder& services);

} // namespace ArchiveBrowsing
