// A test-only add-on whose routes go through the registrar and the whole request road; never shipped.
#include <stdexcept>

#include "core/addon_host.h"
#include "enterprise/core/addons/addon.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/registrar.h"

namespace
{

std::unique_ptr<Http::Response> Read(std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&)
{
    return RestApi::MakeJsonResponse(200, Json::Value("read"));
}

// Echoes the part of the path matched by the route's brackets, so a POST to /road/items/abc
// answers {"item":"abc"} and shows that the match reached the handler.
std::unique_ptr<Http::Response> Item(std::unique_ptr<Http::Request> request, const Runtime::ServiceHolder&)
{
    Json::Value body;
    body["item"] = request->GetUri().GetPath().text4;
    return RestApi::MakeJsonResponse(201, body);
}

std::unique_ptr<Http::Response> Fail(std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&)
{
    // The exception is left to the code that called the handler, which turns it into a 400 answer.
    throw std::runtime_error("handler failed");
}

class RoadAddon : public Core::ServerModelAddon
{
public:
    void BuildServerModel(Http::Server::HandlerRegistry& registry, Runtime::ServiceRoot* services) override
    {
        auto registrar = RestApi::MakeQuorinAuthRegistrar(registry, *services);
        // The last argument of each registration below is an index into this list: 0 asks for the
        // readonly role and 1 for readwrite. Changing the order here changes who may call each
        // route.
        registrar->SetRoleSets({{Http::Roles::GenericReadonly}, {Http::Roles::GenericReadwrite}});
        registrar->RegisterSimple({"/road/read", Http::kGet}, Read, true, 0);
        registrar->RegisterRegex({"/road/items/([^/]+)", Http::kPost}, Item, true, 1);
        registrar->RegisterRegex({"/road/items/([^/]+)", Http::kPut}, Item, true, 1);
        registrar->RegisterRegex({"/road/items/([^/]+)", Http::kDelete}, Item, true, 1);
        registrar->RegisterLocalSimple({"/road/fail", Http::kGet}, Fail, 0);
    }
};

} // namespace

// C linkage keeps the name unmangled and default visibility keeps it exported, so it can be looked
// up by name in the loaded library.
extern "C" __attribute__((visibility("default"))) void LoadAddons(Core::AddonHost* host)
{
    host->AddAddon(std::make_unique<RoadAddon>());
}
