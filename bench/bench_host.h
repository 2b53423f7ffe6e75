#pragma once

// The endpoint-browsing routes in process: the add-on's registration over the stand-in's router and
// components, requests dispatched without sockets, logging quiet.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "enterprise/rest_api/common/registrar.h"
#include "enterprise/rest_api/endpoint_browsing/addon.h"
#include "services/component_root.h"
#include "services/files/file_manager.h"
#include "services/http/host_request.h"
#include "services/http/router.h"
#include "services/session_manager.h"
#include "services/identity/token_client.h"
#include "stand_in/log_capture.h"

namespace BenchHost
{

// A request of the local machine with the bearer token and a JSON body, dispatched without sockets.
inline std::unique_ptr<Http::Response> Dispatch(StandIn::Router& router, const std::string& token,
                                                Http::Method method, const std::string& path,
                                                const std::string& query, const std::string& body)
{
    StandIn::IncomingRequest incoming;
    incoming.method = method;
    incoming.path = path;
    incoming.query = query;
    incoming.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    incoming.body = body;
    incoming.peerAddress = "127.0.0.1";
    return router.Dispatch(StandIn::MakeHostRequest(incoming));
}

// Adds the token client, with a fixed key, to the components; a token of user "bench" with the one scope.
inline std::string AddTokenClient(StandIn::ComponentRoot& components, const std::string& ns, const std::string& role)
{
    const StandIn::TokenKey key(32, 0x5A);
    components.Add(StandIn::kQuorinClientComponent, std::make_shared<StandIn::QuorinTokenClient>(key));
    StandIn::TokenRequest request;
    request.uid = "bench";
    request.scopes = {{ns, role}};
    return StandIn::MintToken(key, request, std::time(nullptr));
}

// A file of that many bytes (at most 10).
inline void WriteFile(const std::string& path, std::size_t bytes)
{
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0)
        return;
    if (write(fd, "0123456789", bytes) < 0)
        std::perror("write");
    close(fd);
}

// CPU time of the calling thread: single-threaded sides compare on it, which other work on the machine
// disturbs less than wall time.
inline double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The best time per iteration of each side over interleaved rounds.
class Best
{
public:
    void Record(const std::string& name, const benchmark::State& state, double seconds)
    {
        const double perIteration = seconds / static_cast<double>(state.iterations());
        const auto found = best_.find(name);
        if (found == best_.end() || perIteration < found->second)
            best_[name] = perIteration;
        rounds_[name].push_back(perIteration);
    }
    double Ratio(const std::string& side, const std::string& anchor) { return best_[side] / best_[anchor]; }

    // The ratios of the rounds, side's n-th over anchor's n-th: "median (lowest-highest)".
    std::string Spread(const std::string& side, const std::string& anchor)
    {
        const std::vector<double>& sides = rounds_[side];
        const std::vector<double>& anchors = rounds_[anchor];
        std::vector<double> ratios;
        for (std::size_t i = 0; i < sides.size() && i < anchors.size(); ++i)
            ratios.push_back(sides[i] / anchors[i]);
        if (ratios.empty())
            return "-";
        std::sort(ratios.begin(), ratios.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", ratios[ratios.size() / 2], ratios.front(), ratios.back());
        return text;
    }

private:
    std::map<std::string, double> best_;
    std::map<std::string, std::vector<double>> rounds_;
};

// One side of a comparison: its benchmark name, its body and its iterations per round.
struct Side
{
    std::string name;
    void (*run)(benchmark::State&);
    int iterations;
};

// Registers the sides round after round (so their repetitions interleave) and runs them.
inline void RunInterleaved(int rounds, const std::vector<Side>& sides)
{
    for (int round = 1; round <= rounds; ++round)
    {
        for (const Side& side : sides)
            benchmark::RegisterBenchmark((side.name + "/round" + std::to_string(round)).c_str(), side.run)
                ->Iterations(side.iterations);
    }
    benchmark::RunSpecifiedBenchmarks();
}

class Host
{
public:
    Host()
    {
        StandIn::SetLogLevel(5);
        token_ = AddTokenClient(components_, "filesystem", "readonly");
        components_.Add(Core::Sessions::kSessionManagerComponentId,
                        std::make_shared<StandIn::InMemorySessionManager>());
        components_.Add(FileManagement::kFileManagerComponentId,
                        std::make_shared<StandIn::FileManager>(StandIn::FileManagerOptions{}));
        EndpointBrowsing::RegisterRoutes(RestApi::MakeQuorinAuthRegistrar(router_, components_));
    }

    // The answer's body text.
    std::string Post(const std::string& path, const std::string& query, const std::string& body)
    {
        auto response = Dispatch(router_, token_, Http::kPost, path, query, body);
        Http::Body& out = *response->GetBody();
        const uint8_t* data = out.Data(out.Size());
        return std::string(reinterpret_cast<const char*>(data), out.Size());
    }

private:
    std::string token_;
    StandIn::ComponentRoot components_;
    StandIn::Router router_;
};

} // namespace BenchHost
