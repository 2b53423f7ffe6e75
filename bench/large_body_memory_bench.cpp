// Resident memory of addon-host around a burst of large request bodies: before, right after 64
// concurrent 4 MiB bodies, and after 10 seconds idle. The anchor is the resident size before the burst;
// the figure that matters is how much of the burst is still held once the host is idle.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_process.h"

namespace
{

constexpr int kBodies = 64;
constexpr std::size_t kBodySize = (4u << 20) - 64; // within the default body limit of 4 MiB

double ResidentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
    {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

} // namespace

int main()
{
    // The host's log (a line per refused listing) goes to a file of its state folder.
    TestSupport::HostProcess host({"--log-level", "5"}, TestSupport::MakeTempDir(), true);
    const std::string token =
        TestSupport::MintTokenWithTool(host.StateDir(), "--uid bench --scope filesystem:readonly");
    // A listing of a folder that is not there: the body is read, parsed and refused by the add-on.
    const std::string body = "{\"path\": \"/nonexistent-folder-of-the-bench\", \"pad\": \"" +
                             std::string(kBodySize - 60, 'x') + "\"}";
    {
        httplib::Client warm("127.0.0.1", host.Port());
        warm.Post("/api/endpoint_browser/v1/files/list", {{"Authorization", "Bearer " + token}}, "{\"path\": \"/\"}",
                  "application/json");
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double before = ResidentMegabytes(host.Pid());

    std::vector<int> statuses(kBodies);
    std::vector<std::thread> clients;
    for (int i = 0; i < kBodies; ++i)
    {
        clients.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", host.Port());
            client.set_read_timeout(60);
            client.set_write_timeout(60);
            const auto answer = client.Post("/api/endpoint_browser/v1/files/list?limit=1",
                                            {{"Authorization", "Bearer " + token}}, body, "application/json");
            statuses[i] = answer ? answer->status : 0;
        });
    }
    for (auto& client : clients)
        client.join();
    const double afterBodies = ResidentMegabytes(host.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double afterIdle = ResidentMegabytes(host.Pid());

    std::printf("answers: status %d (first), %d (last)\n", statuses.front(), statuses.back());
    std::printf("resident MB: before %.1f, after %d bodies of %zu bytes %.1f, after 10 s idle %.1f\n", before,
                kBodies, kBodySize, afterBodies, afterIdle);
    std::printf("held after idle: %.1f MB; ratio to before %.3f\n", afterIdle - before, afterIdle / before);
    return 0;
}
