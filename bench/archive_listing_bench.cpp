// Sorted listing of a 100 000-entry backup folder through the in-process router against a raw readdir +
// lstat of the same folder followed by a std::sort of its entries by name: the first page (which reads and
// sorts the whole folder), and a later page of the same listing (which is cut from the kept entries). The
// archive is password-protected with a full-strength verifier and opened through a stored credential, as
// the demo's is.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <json/reader.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <algorithm>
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
#include "enterprise/rest_api/common/registrar.h"
#include "services/component_root.h"
#include "services/identity/credentials_file.h"
#include "services/identity/password_verifier.h"
#include "services/http/host_request.h"
#include "services/http/router.h"
#include "services/session_manager.h"
#include "services/identity/token_client.h"
#include "stand_in/log_capture.h"
#include "support/store_builder.h"

namespace
{

// Builds one large folder and times four ways of listing it: a fresh sorted page and a deep page
// through the router, and two direct directory reads, one with a sort and one without. Each
// benchmark body sums its own clock readings and hands the total to Record, which keeps the
// fastest round in the shared map best. main registers the bodies in alternating rounds, runs
// them, measures the heap that one open session holds, and prints ratios taken from best. One
// Fixture, reached through Shared, serves them all.
constexpr int kEntries = 100000;
constexpr unsigned kLimit = 500;
constexpr char kSecret[] = "bench-s3cret";
// Ties the credentials file, where this is the key of the entry holding kSecret, to the
// archive_cred_id that Page sends; both places must use the same text.
const std::string kCredential = "5E5E5E5E-0000-4000-8000-000000000001";

struct Fixture
{
    Fixture()
    {
        StandIn::SetLogLevel(5);
        StandIn::ArchiveEntry archive;
        archive.password = StandIn::MakeVerifier(kSecret);
        archiveId = store.AddArchive(archive);
        const std::string credentials = StandIn::CredentialsFile::FilePath(store.StateDir());
        // The temporary stream dies at the end of this statement, which flushes and closes the
        // file before its mode is narrowed to owner read and write.
        std::ofstream(credentials) << R"({"ulo": {")" << kCredential << R"(": {"user": "", "password": ")" << kSecret
                                   << R"("}}})";
        chmod(credentials.c_str(), 0600);
        StandIn::BackupEntry backup;
        // The folder name must stay equal to the item that Page requests, because the raw listings
        // read this path and both sides have to cover the same entries.
        folder = store.AddBackup(archiveId, backup, &backupId) + "/big";
        mkdir(folder.c_str(), 0700);
        for (int i = 0; i < kEntries; ++i)
        {
            // 7919 shares no factor with 100000, so the remainders hit every number from 0 to
            // 99999 once: i = 1 gives file7919, i = 13 gives 102947 % 100000, hence file2947.
            // Names are unique but created out of order. The largest product, 99999 * 7919 =
            // 791892081, still fits a 32-bit int.
            const std::string path = folder + "/file" + std::to_string((i * 7919) % kEntries);
            const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
            if (fd >= 0)
            {
                // Sizes run from 0 to 6 bytes, so the write stays within the seven-character
                // literal.
                if (write(fd, "xxxxxxx", static_cast<size_t>(i % 7)) < 0)
                    std::perror("write");
                close(fd);
            }
        }
        token = BenchHost::AddTokenClient(components, "archive-browser", "readonly");
        components.Add(Core::Sessions::kSessionManagerComponentId, sessions);
        StandIn::AddStoreComponents(components, store.Store());
        components.Add(CredentialsStore::kCredentialsStoreComponentId,
                       std::make_shared<StandIn::CredentialsFile>(store.StateDir()));
        ArchiveBrowsing::RegisterRoutes(RestApi::MakeQuorinAuthRegistrar(router, components));
    }

    std::unique_ptr<Http::Response> Send(Http::Method method, const std::string& path, const std::string& query,
                                         const std::string& body)
    {
        return BenchHost::Dispatch(router, token, method, path, query, body);
    }

    // One sorted page of the folder in the session: its item count.
    unsigned Page(const Common::Guid& session, const std::string& after)
    {
        // The values are joined without JSON escaping, which works for GUIDs and for a constant
        // that has no quotes or backslashes.
        const std::string body = R"({"vault_id":")" + Common::Guid::ToString(store.VaultId()) + R"(","archive_id":")" +
                                 Common::Guid::ToString(archiveId) + R"(","backup_id":")" +
                                 Common::Guid::ToString(backupId) + R"(","archive_cred_id":")" + kCredential + R"(","item":"big","session_id":")" +
                                 Common::Guid::ToString(session) + R"("})";
        const auto response =
            Send(Http::kPost, "/api/archive_browser/v1/browse_sessions",
                 "order=asc(name)&limit=" + std::to_string(kLimit) + (after.empty() ? "" : "&after=" + after), body);
        Http::Body& answer = *response->GetBody();
        const char* data = reinterpret_cast<const char*>(answer.Data(answer.Size()));
        Json::Value page;
        Json::Reader().parse(data, data + answer.Size(), page);
        // An answer object without items yields a null value of size 0, so callers that compare
        // the count with kLimit notice an error answer.
        return page["items"].size();
    }

    // Called after the last clock or heap reading that concerns the session, so the cost of ending
    // it stays out of the figures.
    void Close(const Common::Guid& session)
    {
        Send(Http::kDelete, "/api/archive_browser/v1/browse_sessions/" + Common::Guid::ToString(session), "", "");
    }

    // Members are destroyed in reverse order: the router goes first, then the components its
    // routes were registered with, and the store last. Keep that order when adding members.
    TestSupport::StoreBuilder store;
    Common::Guid archiveId{}, backupId{};
    std::string folder;
    std::string token;
    std::shared_ptr<StandIn::InMemorySessionManager> sessions = std::make_shared<StandIn::InMemorySessionManager>();
    StandIn::ComponentRoot components;
    StandIn::Router router;
};

// The fixture is built on the first call, which main makes before registering any benchmark, so
// creating the files falls in no timed span.
Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

struct RawEntry
{
    std::string name;
    uint64_t size;
    int64_t lastChange;
    bool folder;
};

// readdir + lstat of every entry, and the same entries sorted by name, folders first.
std::vector<RawEntry> RawListing(const std::string& folder, bool sort)
{
    std::vector<RawEntry> entries;
    DIR* dir = opendir(folder.c_str());
    // The descriptor lets fstatat resolve bare names against the open folder without joining
    // paths. It belongs to dir and is closed by closedir.
    const int fd = dirfd(dir);
    struct stat st;
    while (dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] == '.')
            continue;
        // AT_SYMLINK_NOFOLLOW gives lstat behaviour, and an entry whose stat fails is left out.
        // lastChange receives the whole seconds of the modification time.
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            entries.push_back({entry->d_name, uint64_t(st.st_size), st.st_mtim.tv_sec, S_ISDIR(st.st_mode)});
    }
    closedir(dir);
    if (sort)
        std::sort(entries.begin(), entries.end(), [](const RawEntry& a, const RawEntry& b) {
            // Names compare byte by byte, so file10 comes before file2.
            return a.folder != b.folder ? a.folder : a.name < b.name;
        });
    return entries;
}

std::map<std::string, double> best; // seconds per iteration, the best of the interleaved rounds

// Turns a round's total into time per iteration and keeps the minimum: 0.6 s over 3 iterations is
// 0.2 s, stored only if no earlier round was faster.
void Record(const std::string& name, benchmark::State& state, double seconds)
{
    const double perIteration = seconds / static_cast<double>(state.iterations());
    auto found = best.find(name);
    if (found == best.end() || perIteration < found->second)
        best[name] = perIteration;
}

void RouterFirstPage(benchmark::State& state)
{
    Fixture& fixture = Shared();
    double seconds = 0;
    for (auto _ : state)
    {
        // A new session for each iteration keeps the request from being answered out of entries
        // that an earlier iteration left behind.
        Common::Guid session{};
        Common::Guid::Generate(session);
        const auto start = std::chrono::steady_clock::now();
        // Page also builds the request and parses the answer, so both count towards the router's
        // time.
        if (fixture.Page(session, "") != kLimit)
            state.SkipWithError("first page is not full");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fixture.Close(session);
    }
    Record("first page router", state, seconds);
}

void RouterLaterPage(benchmark::State& state)
{
    Fixture& fixture = Shared();
    Common::Guid session{};
    Common::Guid::Generate(session);
    // This untimed request makes the session hold the sorted entries, so the loop measures only
    // pages cut from them.
    fixture.Page(session, "");
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (fixture.Page(session, std::to_string(kEntries / 2)) != kLimit)
            state.SkipWithError("later page is not full");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    fixture.Close(session);
    Record("later page router", state, seconds);
}

void RawSorted(benchmark::State& state)
{
    Fixture& fixture = Shared();
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // The returned vector is destroyed at the end of this statement, so freeing its entries is
        // timed too.
        benchmark::DoNotOptimize(RawListing(fixture.folder, true));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record("raw readdir lstat sort", state, seconds);
}

void RawUnsorted(benchmark::State& state)
{
    Fixture& fixture = Shared();
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(RawListing(fixture.folder, false));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record("raw readdir lstat", state, seconds);
}

// Heap bytes that one sorted listing state keeps in its session.
double KeptBytes(Fixture& fixture)
{
    Common::Guid session{};
    Common::Guid::Generate(session);
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    fixture.Page(session, "");
    // Read while the session is still open, so its kept entries count; Page's own temporaries are
    // already freed by now.
    const size_t after = mallinfo2().uordblks;
    fixture.Close(session);
    // The readings are unsigned, so a smaller second one would wrap to a huge difference; it is
    // reported as 0 instead.
    return after > before ? double(after - before) : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Fixture& fixture = Shared();
    // Registering all four bodies once per round spreads slow drifts of the machine over every
    // side instead of loading them onto one.
    for (int round = 1; round <= 3; ++round)
    {
        const std::string suffix = "/round" + std::to_string(round);
        benchmark::RegisterBenchmark(("SortedFirstPage/router" + suffix).c_str(), RouterFirstPage)->Iterations(3);
        benchmark::RegisterBenchmark(("SortedFirstPage/raw" + suffix).c_str(), RawSorted)->Iterations(3);
        benchmark::RegisterBenchmark(("Listing/raw-unsorted" + suffix).c_str(), RawUnsorted)->Iterations(3);
        benchmark::RegisterBenchmark(("LaterPage/router" + suffix).c_str(), RouterLaterPage)->Iterations(20);
    }
    benchmark::RunSpecifiedBenchmarks();
    const double kept = KeptBytes(fixture);
    // The keys must match the labels passed to Record, since operator[] inserts 0 for an unknown
    // one and the ratio loses its meaning.
    std::printf("sorted first page: router / (readdir + lstat + sort) = %.2f (goal <= 2)\n",
                best["first page router"] / best["raw readdir lstat sort"]);
    std::printf("sorted first page: router / (readdir + lstat) = %.2f\n",
                best["first page router"] / best["raw readdir lstat"]);
    std::printf("later page: %.3f ms = %.4f of the first page\n", best["later page router"] * 1000,
                best["later page router"] / best["first page router"]);
    // Megabytes are decimal: 12500000 kept bytes print as 12.5 MB and 125 bytes per entry.
    std::printf("memory one sorted state keeps: %.1f MB (%.0f bytes per entry)\n", kept / 1e6, kept / kEntries);
    benchmark::Shutdown();
    return 0;
}
