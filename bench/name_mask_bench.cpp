// The name mask of a folder listing over the 10 000 names of a folder: the matcher as first written (a
// recursive walk whose scans run at every attempt, each name matched with the mask prepared again: the
// anchor) against the compiled matcher (the mask compiled once per listing, as the listing does now), for
// the 8 KB mask of "(*" pieces and for a plain mask. The walk takes about 11 ms a name with the 8 KB mask,
// so it matches the first 1 000 names per round and its time is scaled to 10 000 (the names are alike).
// Then the listing request itself through the in-process router over a 10 000-entry backup folder, with
// the 8 KB mask and with a plain mask that matches nothing either, so that both read the whole folder and
// answer an empty page.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_host.h"
#include "core/common/guid.h"
#include "enterprise/rest_api/archive_browsing/addon.h"
#include "enterprise/rest_api/archive_browsing/name_mask.h"
#include "enterprise/rest_api/common/registrar.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "services/http/router.h"
#include "services/session_manager.h"
#include "services/identity/token_client.h"
#include "stand_in/log_capture.h"
#include "support/name_mask_walk.h"
#include "support/store_builder.h"

namespace
{

constexpr int kEntries = 10000;

std::string EntryName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, i % 2 ? "photo%05d.jpg" : "notes%05d.txt", i);
    return name;
}

// "(*" repeated to 8 000 characters: 8 KB in the query, the longest a request line carries.
std::string GroupsMask()
{
    std::string mask;
    while (mask.size() < 8000)
        mask += "(*";
    return mask;
}

const std::string kPlainMask = "*.txt";
const std::string kPlainNone = "*.zip";

Common::String Wide(const std::string& text)
{
    return Common::String(text.begin(), text.end());
}

struct Fixture
{
    Fixture()
    {
        StandIn::SetLogLevel(5);
        for (int i = 0; i < kEntries; ++i)
            names.push_back(Wide(EntryName(i)));
        StandIn::ArchiveEntry archive;
        archiveId = store.AddArchive(archive);
        StandIn::BackupEntry backup;
        const std::string folder = store.AddBackup(archiveId, backup, &backupId) + "/big";
        mkdir(folder.c_str(), 0700);
        for (int i = 0; i < kEntries; ++i)
        {
            const int fd = open((folder + "/" + EntryName(i)).c_str(), O_CREAT | O_WRONLY, 0600);
            if (fd >= 0)
                close(fd);
        }
        token = BenchHost::AddTokenClient(components, "archive-browser", "readonly");
        components.Add(Core::Sessions::kSessionManagerComponentId, sessions);
        StandIn::AddStoreComponents(components, store.Store());
        ArchiveBrowsing::RegisterRoutes(RestApi::MakeQuorinAuthRegistrar(router, components));
    }

    std::unique_ptr<Http::Response> Send(Http::Method method, const std::string& path, const std::string& query,
                                         const std::string& body)
    {
        return BenchHost::Dispatch(router, token, method, path, query, body);
    }

    // The first unsorted page of 500 in a new session, closed afterwards: the answer's size (0: failed).
    size_t List(const std::string& search)
    {
        Common::Guid session{};
        Common::Guid::Generate(session);
        const std::string body = R"({"vault_id":")" + Common::Guid::ToString(store.VaultId()) + R"(","archive_id":")" +
                                 Common::Guid::ToString(archiveId) + R"(","backup_id":")" +
                                 Common::Guid::ToString(backupId) + R"(","item":"big","session_id":")" +
                                 Common::Guid::ToString(session) + R"("})";
        std::string query = "limit=500";
        if (!search.empty())
            query += "&search=" + search;
        const auto response = Send(Http::kPost, "/api/archive_browser/v1/browse_sessions", query, body);
        const size_t size = response->GetStatus() == 200 ? response->GetBody()->Size() : 0;
        Send(Http::kDelete, "/api/archive_browser/v1/browse_sessions/" + Common::Guid::ToString(session), "", "");
        return size;
    }

    std::vector<Common::String> names;
    TestSupport::StoreBuilder store;
    Common::Guid archiveId{}, backupId{};
    std::string token;
    std::shared_ptr<StandIn::InMemorySessionManager> sessions = std::make_shared<StandIn::InMemorySessionManager>();
    StandIn::ComponentRoot components;
    StandIn::Router router;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

std::map<std::string, double> best; // seconds per iteration, the best of the interleaved rounds
std::map<std::string, int> matched;

void Record(const std::string& name, benchmark::State& state, double seconds)
{
    const double perIteration = seconds / static_cast<double>(state.iterations());
    auto found = best.find(name);
    if (found == best.end() || perIteration < found->second)
        best[name] = perIteration;
}

void Walk(benchmark::State& state, const std::string& label, const std::string& mask, size_t names)
{
    Fixture& fixture = Shared();
    const Common::String wide = Wide(mask);
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        int count = 0;
        for (size_t i = 0; i < names; ++i)
            count += NameMaskWalk::MatchNameMask(fixture.names[i], wide);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        matched["walk " + label] = count * int(kEntries / names);
    }
    Record("walk " + label, state, seconds * double(kEntries) / double(names));
}

void Compiled(benchmark::State& state, const std::string& label, const std::string& mask)
{
    Fixture& fixture = Shared();
    const Common::String wide = Wide(mask);
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const ArchiveBrowsing::NameMask compiled(wide);
        int count = 0;
        for (const Common::String& name : fixture.names)
            count += compiled.Matches(name);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        matched["compiled " + label] = count;
    }
    Record("compiled " + label, state, seconds);
}

void Listing(benchmark::State& state, const std::string& label, const std::string& search)
{
    Fixture& fixture = Shared();
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (fixture.List(search) == 0)
            state.SkipWithError("the listing failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record("listing " + label, state, seconds);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Shared();
    const std::string groups = GroupsMask();
    // The walk takes minutes for the 8 KB mask over every name: 1 000 names, one iteration per round.
    for (int round = 1; round <= 2; ++round)
    {
        const std::string suffix = "/round" + std::to_string(round);
        benchmark::RegisterBenchmark(("Match8KB/walk-1000" + suffix).c_str(), Walk, "8 KB", groups, 1000)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("Match8KB/compiled" + suffix).c_str(), Compiled, "8 KB", groups)->Iterations(5);
        benchmark::RegisterBenchmark(("MatchPlain/walk" + suffix).c_str(), Walk, "plain", kPlainMask, kEntries)
            ->Iterations(20);
        benchmark::RegisterBenchmark(("MatchPlain/compiled" + suffix).c_str(), Compiled, "plain", kPlainMask)
            ->Iterations(20);
        benchmark::RegisterBenchmark(("Listing/8KB" + suffix).c_str(), Listing, "8 KB", groups)->Iterations(5);
        benchmark::RegisterBenchmark(("Listing/plain" + suffix).c_str(), Listing, "plain", kPlainNone)->Iterations(5);
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("matching %d names with the 8 KB \"(*\" mask: walk %.1f ms, compiled %.2f ms: walk / compiled = %.0f"
                " (matches %d and %d)\n",
                kEntries, best["walk 8 KB"] * 1e3, best["compiled 8 KB"] * 1e3,
                best["walk 8 KB"] / best["compiled 8 KB"], matched["walk 8 KB"], matched["compiled 8 KB"]);
    std::printf("matching %d names with \"%s\": walk %.2f ms, compiled %.2f ms: compiled / walk = %.2f"
                " (matches %d and %d)\n",
                kEntries, kPlainMask.c_str(), best["walk plain"] * 1e3, best["compiled plain"] * 1e3,
                best["compiled plain"] / best["walk plain"], matched["walk plain"], matched["compiled plain"]);
    std::printf("listing %d entries (no entry matches): 8 KB mask %.1f ms, \"%s\" %.1f ms: 8 KB / plain = %.2f\n",
                kEntries, best["listing 8 KB"] * 1e3, kPlainNone.c_str(), best["listing plain"] * 1e3,
                best["listing 8 KB"] / best["listing plain"]);
    benchmark::Shutdown();
    return 0;
}
