// Resident memory of addon-host (VmRSS from /proc, which sees every malloc arena) when idle and after ten
// cycles of 100 browsing sessions opened by folder listings from eight clients at once and closed by the
// host's idle limit (one folder of 2000 files per client, pages of 500). Printed: both sizes and their difference (goal: within 32 MB of idle).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "support/host_process.h"

namespace
{

constexpr int kCycles = 10;
constexpr int kSessions = 100;
constexpr int kClients = 8;
constexpr int kFiles = 2000;

double ResidentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // One folder per client: a client's listings replace its own saved listing only.
    const std::string folder = TestSupport::MakeTempDir();
    for (int c = 0; c < kClients; ++c)
    {
        const std::string clientFolder = folder + "/" + std::to_string(c);
        std::filesystem::create_directory(clientFolder);
        for (int i = 0; i < kFiles; ++i)
            BenchHost::WriteFile(clientFolder + "/file" + std::to_string(i), static_cast<std::size_t>(i % 7));
    }
    std::atomic<int> failures{0};
    {
        TestSupport::HostProcess host({"--log-level", "5", "--session-idle", "1"});
        const std::string token =
            TestSupport::MintTokenWithTool(host.StateDir(), "--uid bench --scope filesystem:readonly");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double idle = ResidentMegabytes(host.Pid());
        for (int cycle = 0; cycle < kCycles; ++cycle)
        {
            std::vector<std::thread> clients;
            for (int c = 0; c < kClients; ++c)
            {
                clients.emplace_back([&, c] {
                    const std::string body = R"({"path": ")" + folder + "/" + std::to_string(c) + R"("})";
                    httplib::Client client("127.0.0.1", host.Port());
                    client.set_default_headers({{"Authorization", "Bearer " + token}});
                    for (int s = c; s < kSessions; s += kClients)
                    {
                        const auto answer = client.Post("/api/endpoint_browser/v1/files/list?limit=500", body,
                                                        "application/json");
                        if (!answer || answer->status != 200)
                            ++failures;
                    }
                });
            }
            for (std::thread& client : clients)
                client.join();
            // The host closes sessions idle for a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        }
        const double after = ResidentMegabytes(host.Pid());
        std::printf("resident memory: idle %.1f MB, after %d cycles of %d sessions %.1f MB, difference %.1f MB"
                    " (goal <= 32)%s\n",
                    idle, kCycles, kSessions, after, after - idle, failures ? " (some listings failed)" : "");
    }
    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return failures ? 1 : 0;
}
