// The size of a 100 000-file tree: a statistics request through the in-process router against du -sb
// over the same tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench_host.h"
#include "support/host_process.h"

namespace
{

// Builds one tree of small files and times two ways of summing it: a POST answered by the
// in-process host, and a du child process. Both benchmarks take the tree from a single shared
// fixture, and their wall-clock sums meet in the shared best, from which main prints one ratio.
// The counts here fix the size the router's answer is checked against, so they can't change alone.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

// The host member is constructed before the constructor body fills the tree. On the way out the
// destructor body removes the tree first, and the host is destroyed after it.
struct Fixture
{
    Fixture()
    {
        tree = TestSupport::MakeTempDir();
        for (int f = 0; f < kFolders; ++f)
        {
            const std::string folder = tree + "/d" + std::to_string(f);
            mkdir(folder.c_str(), 0700);
            for (int i = 0; i < kFilesPerFolder; ++i)
            {
                // Sizes cycle through 0 to 9 bytes, 45 bytes per ten files, so a folder holds 100
                // * 45 = 4500 bytes and the 100 folders hold 450000.
                BenchHost::WriteFile(folder + "/f" + std::to_string(i), static_cast<std::size_t>(i % 10));
            }
        }
    }
    ~Fixture() { std::filesystem::remove_all(tree); }

    std::string tree;
    BenchHost::Host host;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

BenchHost::Best best;

void RouterSize(benchmark::State& state)
{
    Fixture& fixture = Shared();
    const std::string body = R"({"path": ")" + fixture.tree + R"("})";
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = fixture.host.Post("/api/endpoint_browser/v1/files/stat", "", body);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checked after the clock is read, so the search costs nothing in the result. The expected
        // size is file content only, with nothing counted for the folders.
        if (answer.find("\"size\":450000") == std::string::npos)
            state.SkipWithError(("unexpected answer " + answer).c_str());
    }
    best.Record("router", state, seconds);
}

void DuSize(benchmark::State& state)
{
    Fixture& fixture = Shared();
    const std::string command = "du -sb " + fixture.tree;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        FILE* pipe = popen(command.c_str(), "r");
        char line[512] = {};
        const bool read = pipe && std::fgets(line, sizeof line, pipe);
        // pclose waits for du to exit, so the measured time covers starting the shell and du as
        // well as the walk itself.
        if (pipe)
            pclose(pipe);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!read)
            state.SkipWithError("du gave no answer");
    }
    best.Record("du", state, seconds);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Builds the tree before any benchmark runs; otherwise the first call to Shared would do it
    // inside one of them.
    Shared();
    BenchHost::RunInterleaved(3, {{"TreeSize/router", RouterSize, 5}, {"TreeSize/du", DuSize, 5}});
    std::printf("tree size: router / du -sb = %.2f (goal <= 1.2)\n", best.Ratio("router", "du"));
    benchmark::Shutdown();
    return 0;
}
