// Folder listing of a 100 000-entry folder through the in-process router against a raw readdir + lstat
// loop over the same folder: the first page, and the whole folder paged with cursors (limit 500).
#include <benchmark/benchmark.h>
#include <dirent.h>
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

struct Fixture
{
    Fixture()
    {
        folder = TestSupport::MakeTempDir();
        for (int i = 0; i < kEntries; ++i)
        {
            BenchHost::WriteFile(folder + "/file" + std::to_string(i), static_cast<std::size_t>(i % 7));
        }
    }
    ~Fixture() { std::filesystem::remove_all(folder); }

    // One page through the router: its item count and the next cursor. Only the request and the cursor
    // lookup are timed (added to seconds); counting the items checks the answer and is the client's cost.
    std::pair<unsigned, std::string> Page(const std::string& after, double& seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::string text =
            host.Post("/api/endpoint_browser/v1/files/list",
                      "limit=" + std::to_string(kLimit) + (after.empty() ? "" : "&after=" + after),
                      R"({"path": ")" + folder + R"("})");
        // "paging" is the last member of the answer.
        std::string next;
        const std::size_t cursor = text.rfind("\"after\":\"");
        if (cursor != std::string::npos)
            next = text.substr(cursor + 9, text.find('"', cursor + 9) - cursor - 9);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        unsigned items = 0;
        for (std::size_t at = text.find("\"name\":"); at != std::string::npos; at = text.find("\"name\":", at + 1))
            ++items;
        return {items, next};
    }

    std::string folder;
    BenchHost::Host host;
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

void RouterFirstPage(benchmark::State& state)
{
    Fixture& fixture = Shared();
    double seconds = 0;
    for (auto _ : state)
    {
        if (fixture.Page("", seconds).first != kLimit)
            state.SkipWithError("first page is not full");
    }
    best.Record("first page router", state, seconds);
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

void RouterWalk(benchmark::State& state)
{
    Fixture& fixture = Shared();
    double seconds = 0;
    for (auto _ : state)
    {
        unsigned total = 0;
        std::string after;
        do
        {
            auto page = fixture.Page(after, seconds);
            total += page.first;
            after = page.second;
        } while (!after.empty());
        if (total != kEntries)
            state.SkipWithError("the walk missed entries");
    }
    best.Record("full walk router", state, seconds);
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
    BenchHost::RunInterleaved(3, {{"FirstPage/router", RouterFirstPage, 20},
                                  {"FirstPage/raw", RawFirstPage, 20},
                                  {"FullWalk/router", RouterWalk, 3},
                                  {"FullWalk/raw", RawWalk, 3}});
    std::printf("first page: router / raw = %.2f (goal <= 1.5)\n", best.Ratio("first page router", "first page raw"));
    std::printf("full walk:  router / raw = %.2f (goal <= 1.5)\n", best.Ratio("full walk router", "full walk raw"));
    benchmark::Shutdown();
    return 0;
}
