// The request road's cost: in process through the router, and over HTTP through addon-host beside a
// bare cpp-httplib server that answers the same body.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <ctime>
#include <memory>
#include <thread>

#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/registrar.h"
#include "services/component_root.h"
#include "services/host_request.h"
#include "services/router.h"
#include "services/token_client.h"
#include "stand_in/log_capture.h"
#include "support/host_process.h"

namespace
{

std::unique_ptr<Http::Response> Read(std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&)
{
    return RestApi::MakeJsonResponse(200, Json::Value("read"));
}

StandIn::TokenKey BenchKey()
{
    return StandIn::TokenKey(32, 0x5A);
}

std::string ReaderToken(const StandIn::TokenKey& key)
{
    StandIn::TokenRequest request;
    request.uid = "bench";
    request.scopes = {{"generic", "readonly"}};
    return StandIn::MintToken(key, request, std::time(nullptr));
}

void BM_RoadInProcess(benchmark::State& state)
{
    StandIn::SetLogLevel(5); // the duration line is not written: the host's output is not the road's cost
    const StandIn::TokenKey key = BenchKey();
    StandIn::ComponentRoot components;
    components.Add(StandIn::kQuorinClientComponent, std::make_shared<StandIn::QuorinTokenClient>(key));
    StandIn::Router router;
    auto registrar = RestApi::MakeQuorinAuthRegistrar(router, components);
    registrar->SetRoleSets({{Http::Roles::GenericReadonly}});
    registrar->RegisterLocalSimple({"/road/read", Http::kGet}, Read, 0);

    StandIn::IncomingRequest incoming;
    incoming.path = "/road/read";
    incoming.headers = {{"Authorization", "Bearer " + ReaderToken(key)}};
    incoming.peerAddress = "127.0.0.1";
    for (auto _ : state)
    {
        auto response = router.Dispatch(StandIn::MakeHostRequest(incoming));
        if (response->GetStatus() != 200)
            state.SkipWithError("road refused the request");
        benchmark::DoNotOptimize(response);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoadInProcess);

void BM_HttpAddonHost(benchmark::State& state)
{
    TestSupport::HostProcess host({"--addon", ROAD_ADDON_PATH, "--log-level", "5"});
    const std::string token = ReaderToken(StandIn::ReadTokenKey(host.StateDir()));
    httplib::Client client("127.0.0.1", host.Port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    for (auto _ : state)
    {
        auto response = client.Get("/road/read", headers);
        if (!response || response->status != 200)
            state.SkipWithError("addon-host did not answer 200");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpAddonHost)->UseRealTime();

void BM_HttpBareServer(benchmark::State& state)
{
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.Get("/road/read", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("\"read\"\n", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    for (auto _ : state)
    {
        auto response = client.Get("/road/read");
        if (!response || response->status != 200)
            state.SkipWithError("bare server did not answer 200");
    }
    state.SetItemsProcessed(state.iterations());
    server.stop();
    serving.join();
}
BENCHMARK(BM_HttpBareServer)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
