// Folder listing of a 100 000-entry folder against a raw readdir + lstat loop over the same folder, in
// interleaved rounds of one run: the first page, and the whole folder paged with cursors (limit 500), over
// HTTP from addon-host (one keep-alive connection) and through the in-process router.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_host.h"
#include "support/host_process.h"

namespace
{

constexpr int kEntries = 100000;
constexpr unsigned kLimit = 500;

// "paging" is the last member of the answer.
std::string NextCursor(const std::string& text)
{
    const std::size_t cursor = text.rfind("\"after\":\"");
    if (cursor == std::string::npos)
        return std::string();
    return text.substr(cursor + 9, text.find('"', cursor + 9) - cursor - 9);
}

unsigned CountItems(const std::string& text)
{
    unsigned items = 0;
    for (std::size_t at = text.find("\"name\":"); at != std::string::npos; at = text.find("\"name\":", at + 1))
        ++items;
    return items;
}

struct Fixture
{
    Fixture()
    {
        folder = TestSupport::MakeTempDir();
        for (int i = 0; i < kEntries; ++i)
        {
            BenchHost::WriteFile(folder + "/file" + std::to_string(i), static_cast<std::size_t>(i % 7));
        }
        // addon-host at its default log level, its log in a file as a service's would be.
        logDir = TestSupport::MakeTempDir();
        const int terminal = dup(STDERR_FILENO);
        const int logFile = open((logDir + "/host.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(logFile, STDERR_FILENO);
        close(logFile);
        server = std::make_unique<TestSupport::HostProcess>();
        dup2(terminal, STDERR_FILENO);
        close(terminal);
        token = TestSupport::MintTokenWithTool(server->StateDir(), "--uid bench --scope filesystem:readonly");
        client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        client->set_read_timeout(120, 0);
    }
    ~Fixture()
    {
        client.reset();
        server.reset();
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(logDir);
    }

    std::string Query(const std::string& after) const
    {
        return "limit=" + std::to_string(kLimit) + (after.empty() ? "" : "&after=" + after);
    }
    std::string Body() const { return R"({"path": ")" + folder + R"("})"; }

    // One page through the router: its item count and the next cursor. Only the request and the cursor
    // lookup are timed (added to seconds); counting the items checks the answer and is the client's cost.
    std::pair<unsigned, std::string> Page(const std::string& after, double& seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::string text = host.Post("/api/endpoint_browser/v1/files/list", Query(after), Body());
        const std::string next = NextCursor(text);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {CountItems(text), next};
    }

    // The same page over HTTP from addon-host.
    std::pair<unsigned, std::string> HttpPage(const std::string& after, double& seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto result = client->Post(("/api/endpoint_browser/v1/files/list?" + Query(after)).c_str(),
                                         {{"Authorization", "Bearer " + token}}, Body(), "application/json");
        if (!result || result->status != 200)
            return {0, std::string()};
        const std::string next = NextCursor(result->body);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return {CountItems(result->body), next};
    }

    std::string folder;
    std::string logDir;
    BenchHost::Host host;
    std::unique_ptr<TestSupport::HostProcess> server;
    std::string token;
    std::unique_ptr<httplib::Client> client;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

// Raw loop: one readdir pass over the folder (as the folders pass makes), then lstat of the entries
// shown; for the whole folder, lstat of every entry.
unsigned RawListing(const std::string& folder, unsigned shown)
{
    unsigned seen = 0;
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        if (names.size() < shown)
            names.emplace_back(entry->d_name);
        ++seen;
    }
    closedir(dir);
    struct stat st;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& name : names)
        seen += fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    close(fd);
    return seen;
}

BenchHost::Best best;

// The first page of the folder, fetched by `page(fixture, after, seconds)`.
template <typename PageOf>
void FirstPage(benchmark::State& state, const char* label, PageOf page)
{
    Fixture& fixture = Shared();
    double seconds = 0;
    for (auto _ : state)
    {
        if (page(fixture, std::string(), seconds).first != kLimit)
            state.SkipWithError("first page is not full");
    }
    best.Record(label, state, seconds);
}

void RouterFirstPage(benchmark::State& state)
{
    FirstPage(state, "first page router",
              [](Fixture& fixture, const std::string& after, double& seconds) { return fixture.Page(after, seconds); });
}

void HttpFirstPage(benchmark::State& state)
{
    FirstPage(state, "first page http", [](Fixture& fixture, const std::string& after, double& seconds) {
        return fixture.HttpPage(after, seconds);
    });
}

void RawFirstPage(benchmark::State& state)
{
    Fixture& fixture = Shared();
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(RawListing(fixture.folder, kLimit));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    best.Record("first page raw", state, seconds);
}

// Every page of the folder by its cursors, each fetched by `page(fixture, after, seconds)`.
template <typename PageOf>
void Walk(benchmark::State& state, const char* label, PageOf page)
{
    Fixture& fixture = Shared();
    double seconds = 0;
    for (auto _ : state)
    {
        unsigned total = 0;
        std::string after;
        do
        {
            auto fetched = page(fixture, after, seconds);
            total += fetched.first;
            after = fetched.second;
        } while (!after.empty());
        if (total != kEntries)
            state.SkipWithError("the walk missed entries");
    }
    best.Record(label, state, seconds);
}

void RouterWalk(benchmark::State& state)
{
    Walk(state, "full walk router",
         [](Fixture& fixture, const std::string& after, double& seconds) { return fixture.Page(after, seconds); });
}

void HttpWalk(benchmark::State& state)
{
    Walk(state, "full walk http", [](Fixture& fixture, const std::string& after, double& seconds) {
        return fixture.HttpPage(after, seconds);
    });
}

void RawWalk(benchmark::State& state)
{
    Fixture& fixture = Shared();
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(RawListing(fixture.folder, kEntries));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    best.Record("full walk raw", state, seconds);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Shared();
    BenchHost::RunInterleaved(5, {{"FirstPage/http", HttpFirstPage, 20},
                                  {"FirstPage/raw", RawFirstPage, 20},
                                  {"FirstPage/router", RouterFirstPage, 20},
                                  {"FullWalk/http", HttpWalk, 2},
                                  {"FullWalk/raw", RawWalk, 2},
                                  {"FullWalk/router", RouterWalk, 2}});
    // Ratios of the best rounds, then the per-round ratios: median (lowest-highest).
    const auto print = [](const char* name, const std::string& side, const std::string& anchor) {
        std::printf("%-22s / raw = %.2f, rounds %s (goal <= 1.5)\n", name, best.Ratio(side, anchor),
                    best.Spread(side, anchor).c_str());
    };
    print("first page over HTTP", "first page http", "first page raw");
    print("full walk over HTTP", "full walk http", "full walk raw");
    print("first page in process", "first page router", "first page raw");
    print("full walk in process", "full walk router", "full walk raw");
    benchmark::Shutdown();
    return 0;
}
