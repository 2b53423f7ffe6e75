#pragma once

#include <memory>
#include <string>

#include "enterprise/common/runtime/service_holder.h"
#include "enterprise/core/addons/addon.h"
#include "enterprise/rest_api/common/registrar.h"
#include "enterprise/rest_api/common/session.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace EndpointBrowsing
{

// The area's route prefixes; every route is registered under both.
extern const std::string kMainPrefix;
extern const std::string kSecondPrefix;

// The endpoint-browsing area's add-on: registers the area's routes when the host builds its server model.
class Addon : public Core::ServerModelAddon
{
public:
    void BuildServerModel(Http::Server::HandlerRegistry& registry, Runtime::ServiceRoot* services) override;
};

// Hands over the area's two role sets (read, write), then registers its routes under both prefixes.
void RegisterRoutes(const std::shared_ptr<RestApi::EndpointRegistrar>& registrar);

// The settings of the area's asynchronous tasks.
const RestApi::AsyncConfiguration& GetAsyncConfiguration();

// Runs the work as an asynchronous task of the area in a new session with a random id and answers what the
// task protocol answers: the work's JSON when it ends within the wait, else 202.
std::unique_ptr<Http::Response> StartAreaTask(const Runtime::ServiceHolder& services, RestApi::AsyncTask work);

// The outcome of the task of the browsing session named by the path.
std::unique_ptr<Http::Response> BrowseSessionResult(std::unique_ptr<Http::Request> request,
                                                    const Runtime::ServiceHolder& services);
// Closes the browsing session named by the path.
std::unique_ptr<Http::Response> CloseSession(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services);

} // namespace EndpointBrowsing
