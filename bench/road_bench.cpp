// The request road over HTTP: addon-host beside a bare cpp-httplib server that answers the same bytes with
// the same settings (keep-alive count and time-outs, TCP_NODELAY, worker count), driven by one keep-alive
// load client, in alternating runs within one process run. Each case prints the host's ratio to the bare
// server: median and 99th percentile latency, and time per request (the inverse of requests per second),
// over the pooled rounds and as the median and range of the rounds' own ratios.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/identity/token_client.h"
#include "support/host_process.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Given both to the hosts as --threads and to the bare server's pool. It exceeds the largest case
// of 8 connections, so in the bare server a kept-alive connection does not wait for a free worker.
constexpr int kThreads = 16;
constexpr int kRounds = 6;                           // alternations of bare and host per case
// With six rounds of two sides, a case takes about 6 x 2 x 250 ms = 3 s, plus the untimed first
// requests.
constexpr auto kRunTime = std::chrono::milliseconds(250); // one side's run within a round

const char kSessionPath[] = "/api/endpoint_browser/v1/browse_sessions/00000000-1111-2222-3333-444444444444";

// A token from addon-token with the host's key: four scope entries, as a client of the agent holds.
std::string MintWithTool(const std::string& stateDir)
{
    return TestSupport::MintTokenWithTool(stateDir, "--uid bench --scope generic:readonly --scope filesystem:readonly"
                                                    " --scope vault_manager:readonly --scope archive:readonly");
}

std::string RequestBytes(const std::string& path, const std::string& token)
{
    // HTTP/1.1 keeps the connection open unless told otherwise, so no Connection header is sent.
    // The empty line ends the request, which has no body.
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
}

// One keep-alive connection of the load client; reconnects when the server ends the connection.
class Connection
{
public:
    explicit Connection(int port) : port_(port) { Open(); }
    ~Connection() { close(fd_); }

    // Sends the request and reads one answer; its status, or 0.
    int RoundTrip(const std::string& request)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process. A short send counts as a failure too.
        if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return 0;
        buffer_.clear();
        std::size_t headEnd;
        // The head may arrive in several pieces, so receiving goes on until the empty line that
        // ends it is in the buffer.
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
        {
            if (!Receive())
                return 0;
        }
        const std::size_t lengthAt = buffer_.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". A missing header gives npos, which is not below
        // headEnd, so the length is 0; a match inside the body is ignored in the same way.
        const std::size_t length =
            lengthAt < headEnd ? std::strtoul(buffer_.c_str() + lengthAt + 16, nullptr, 10) : 0;
        // The 4 is the empty line's "\r\n\r\n". With headEnd at 100 and a length of 20, reading
        // goes on until 124 bytes are there, so no part of this answer is left for the next call.
        while (buffer_.size() < headEnd + 4 + length)
        {
            if (!Receive())
                return 0;
        }
        // The status code follows the nine characters of "HTTP/1.1 ".
        const int status = std::atoi(buffer_.c_str() + 9);
        const std::size_t closeAt = buffer_.find("Connection: close");
        // The bare server ends a connection after 1000 requests. Reopening here lets the next
        // request go through, and its cost falls into the latency of the answer that announced the
        // close.
        if (closeAt < headEnd)
        {
            close(fd_);
            Open();
        }
        return status;
    }

private:
    // Also called from RoundTrip, which closes the old descriptor first. A connect that fails is
    // noticed at the next send, where RoundTrip returns 0.
    void Open()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int one = 1;
        // Without this, small requests could be held back by Nagle's algorithm and the latencies
        // would show that delay.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    bool Receive()
    {
        char data[16384];
        const ssize_t n = recv(fd_, data, sizeof data, 0);
        // Zero means the server closed the connection and a negative value an error; RoundTrip
        // treats both as a failed answer.
        if (n <= 0)
            return false;
        buffer_.append(data, static_cast<std::size_t>(n));
        return true;
    }

    int port_;
    int fd_ = -1;
    std::string buffer_;
};

// Measurements of one server. Compare keeps one per round for the round ratios and one per case
// into which the rounds are pooled.
struct Side
{
    std::vector<double> latencies; // microseconds
    double seconds = 0;
    bool failed = false;

    double Percentile(double p) const
    {
        // Sorts a copy, so the stored samples keep their order and each call pays for a full sort.
        std::vector<double> sorted = latencies;
        std::sort(sorted.begin(), sorted.end());
        // The index is rounded down: with 100 samples, 0.5 gives 49.5 and picks index 49, and 0.99
        // gives 98.01 and picks index 98. No samples give 0.
        return sorted.empty() ? 0 : sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
    }
    double Rps() const { return seconds > 0 ? static_cast<double>(latencies.size()) / seconds : 0; }
};

// Median and range of the per-round ratios.
struct Spread
{
    double median = 0;
    double low = 0;
    double high = 0;
};

// Taken by value because it is sorted here. Ratios 1.2, 1.0, 1.4 and 1.1 give a median of (1.1 +
// 1.2) / 2 = 1.15 and a range of 1.0 to 1.4; an empty list gives zeros.
Spread SpreadOf(std::vector<double> ratios)
{
    Spread spread;
    if (ratios.empty())
        return spread;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    spread.median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    spread.low = ratios.front();
    spread.high = ratios.back();
    return spread;
}

// Runs `connections` closed-loop clients against the port for a while and adds what they saw.
void Load(int port, const std::string& request, int status, int connections, Side& side)
{
    // Held by pointer because a Connection closes its socket when destroyed; growing a vector of
    // plain values would copy them and close sockets still in use.
    std::vector<std::unique_ptr<Connection>> open;
    for (int i = 0; i < connections; ++i)
    {
        open.push_back(std::make_unique<Connection>(port));
        // A wrong first answer only marks the side as failed; the timed run still takes place.
        if (open.back()->RoundTrip(request) != status) // the connection's first answer is not timed
            side.failed = true;
    }
    // Each client thread writes to its own list, so no lock is needed. The outer vector has its
    // full size before the threads start and does not move under them.
    std::vector<std::vector<double>> seen(connections);
    std::atomic<bool> failed{false};
    const auto start = Clock::now();
    const auto end = start + kRunTime;
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i)
    {
        // The index is captured by value because the loop changes it; the rest can be captured by
        // reference since the threads are joined before Load returns.
        clients.emplace_back([&, i] {
            // Room for 65,536 samples keeps reallocation out of the timed loop unless a client
            // averages less than about 3.8 us per request over the 250 ms.
            seen[i].reserve(1 << 16);
            // The deadline is tested only between requests, so a request already sent is finished
            // and counted.
            while (Clock::now() < end)
            {
                const auto sent = Clock::now();
                if (open[i]->RoundTrip(request) != status)
                {
                    // A wrong answer ends this client alone and its latency is not recorded; the
                    // others run on to the deadline.
                    failed = true;
                    return;
                }
                seen[i].push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
        });
    }
    for (auto& client : clients)
        client.join();
    // Uses the time that really passed up to the last join, since the final requests end after the
    // deadline. It is added up, so a Side can take several runs.
    side.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& latencies : seen)
        side.latencies.insert(side.latencies.end(), latencies.begin(), latencies.end());
    side.failed = side.failed || failed;
}

// The bare server: a child process, so that it does not share the load client's process, as addon-host.
class BareServer
{
public:
    struct Answer
    {
        std::string path;
        int status;
        std::string contentType;
        std::string body;
    };

    explicit BareServer(std::vector<Answer> answers)
    {
        // The child picks its port itself and reports it to the parent through this pipe.
        int ports[2];
        if (pipe(ports) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0)
        {
            // Has the kernel end the child when the parent dies, so an aborted benchmark leaves no
            // server behind.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(ports[0]);
            httplib::Server server;
            // The server takes ownership of the pool returned here and deletes it.
            server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
            server.set_keep_alive_max_count(1000);
            server.set_keep_alive_timeout(5);
            server.set_read_timeout(5);
            server.set_write_timeout(5);
            server.set_tcp_nodelay(true);
            for (const Answer& answer : answers)
            {
                // The answer is captured by value, so the handler holds its own copy of what it
                // replays.
                server.Get(answer.path, [answer](const httplib::Request&, httplib::Response& res) {
                    res.status = answer.status;
                    res.set_content(answer.body, answer.contentType.c_str());
                });
            }
            const int port = server.bind_to_any_port("127.0.0.1");
            (void)write(ports[1], &port, sizeof port);
            close(ports[1]);
            // Restores the default action, so that a handler inherited from the parent cannot keep
            // the parent-death signal from ending the child.
            signal(SIGTERM, SIG_DFL);
            server.listen_after_bind();
            // Leaves without the exit handlers, static destructors and stream flushes that the
            // child copied from the parent.
            _exit(0);
        }
        // The parent must drop its own write end: if the child died before writing, the read would
        // otherwise wait forever instead of returning 0 and leaving the port at -1.
        close(ports[1]);
        if (read(ports[0], &port_, sizeof port_) != sizeof port_)
            port_ = -1;
        close(ports[0]);
    }
    ~BareServer()
    {
        kill(pid_, SIGKILL);
        // Collects the killed child so that it does not stay behind as a zombie.
        waitpid(pid_, nullptr, 0);
    }
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = -1;
};

struct Servers
{
    std::unique_ptr<TestSupport::HostProcess> road;
    std::unique_ptr<TestSupport::HostProcess> library;
    std::string roadRequest;
    std::string sessionRequest;
    std::unique_ptr<BareServer> bare;
};

// Benchmark functions receive only their state, so they reach the running servers through this. It
// points to a local of main and is set only while the benchmarks run.
Servers* servers = nullptr;

// What addon-host answers, so that the bare server answers the same bytes.
BareServer::Answer AnswerOf(int port, const std::string& path, const std::string& token)
{
    httplib::Client client("127.0.0.1", port);
    const auto result = client.Get(path.c_str(), {{"Authorization", "Bearer " + token}});
    // Status 0 stands for no answer at all; main then stops, because it requires 200 and 404.
    if (!result)
        return {path, 0, "", ""};
    return {path, result->status, result->get_header_value("Content-Type"), result->body};
}

// Runs one case and reports it twice: from the pooled samples and from the ratios of single
// rounds, where a slow phase of the machine tends to touch both sides.
void Compare(benchmark::State& state, int hostPort, const std::string& request, const BareServer::Answer& answer)
{
    const int connections = static_cast<int>(state.range(0));
    Side host;
    Side bare;
    std::vector<double> roundTimeRatios;
    std::vector<double> roundP50Ratios;
    for (auto _ : state)
    {
        for (int round = 0; round < kRounds; ++round)
        {
            Side bareRound;
            Side hostRound;
            Load(servers->bare->Port(), request, answer.status, connections, bareRound);
            Load(hostPort, request, answer.status, connections, hostRound);
            // Guards both divisions below. A round without usable data adds to neither list, so
            // the two stay equally long and the printed round count holds for both.
            if (hostRound.Rps() > 0 && bareRound.Percentile(0.5) > 0)
            {
                // Time per request is the inverse of the rate, hence bare over host: 20,000
                // against 16,000 requests per second gives 1.25, a quarter more time on the host.
                // In both ratios a value above 1 means the host is slower.
                roundTimeRatios.push_back(bareRound.Rps() / hostRound.Rps());
                roundP50Ratios.push_back(hostRound.Percentile(0.5) / bareRound.Percentile(0.5));
            }
            // Raw samples are merged rather than the rounds' percentiles averaged, so the pooled
            // percentiles come from the real distribution.
            for (const auto& pair : {std::make_pair(&bareRound, &bare), std::make_pair(&hostRound, &host)})
            {
                pair.second->latencies.insert(pair.second->latencies.end(), pair.first->latencies.begin(),
                                              pair.first->latencies.end());
                pair.second->seconds += pair.first->seconds;
                pair.second->failed = pair.second->failed || pair.first->failed;
            }
        }
    }
    // This marks the case as failed but does not leave the function; the counters and printed
    // lines still follow.
    if (host.failed || bare.failed)
        state.SkipWithError("a server did not give the expected answer");
    state.counters["host_p50_us"] = host.Percentile(0.5);
    state.counters["bare_p50_us"] = bare.Percentile(0.5);
    state.counters["host_p99_us"] = host.Percentile(0.99);
    state.counters["bare_p99_us"] = bare.Percentile(0.99);
    state.counters["host_rps"] = host.Rps();
    state.counters["bare_rps"] = bare.Rps();
    state.counters["p50_ratio"] = host.Percentile(0.5) / bare.Percentile(0.5);
    state.counters["p99_ratio"] = host.Percentile(0.99) / bare.Percentile(0.99);
    state.counters["time_ratio"] = bare.Rps() / host.Rps();
    std::printf("%s, %d connection%s: ratio to bare %.3f at p50 (%.1f/%.1f us), %.3f at p99 (%.1f/%.1f us), "
                "%.3f per request (%.0f/%.0f rps)\n",
                answer.path.c_str(), connections, connections == 1 ? "" : "s", host.Percentile(0.5) / bare.Percentile(0.5),
                host.Percentile(0.5), bare.Percentile(0.5), host.Percentile(0.99) / bare.Percentile(0.99),
                host.Percentile(0.99), bare.Percentile(0.99), bare.Rps() / host.Rps(), host.Rps(), bare.Rps());
    const Spread time = SpreadOf(roundTimeRatios);
    const Spread p50 = SpreadOf(roundP50Ratios);
    state.counters["time_ratio_median"] = time.median;
    state.counters["p50_ratio_median"] = p50.median;
    std::printf("  per round (%zu rounds): ratio per request median %.3f (%.3f-%.3f), at p50 median %.3f "
                "(%.3f-%.3f)\n",
                roundTimeRatios.size(), time.median, time.low, time.high, p50.median, p50.low, p50.high);
}

// Both are filled by main before the benchmarks run. Compare takes the expected status from them
// for the host and the bare server alike.
BareServer::Answer roadAnswer;
BareServer::Answer sessionAnswer;

// The test road add-on's trivial guarded route: "read" for a generic reader.
void BM_GuardedRoute(benchmark::State& state)
{
    Compare(state, servers->road->Port(), servers->roadRequest, roadAnswer);
}
// The arguments are the connection counts. One iteration is enough because Compare repeats its own
// rounds, and real time is used because the work happens in other threads and processes.
BENCHMARK(BM_GuardedRoute)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The endpoint area's session route for a session that does not exist: 404 and its error document.
void BM_SessionRoute(benchmark::State& state)
{
    // This goes to the host started without the road add-on, with a request that carries a token
    // minted from that host's own state folder.
    Compare(state, servers->library->Port(), servers->sessionRequest, sessionAnswer);
}
BENCHMARK(BM_SessionRoute)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The token client alone, for the guarded request's token: every check, and with the cache of checked
// tokens.
void BM_ValidateToken(benchmark::State& state)
{
    // Used only within this function: minting and validating must share it, and the running hosts
    // play no part here.
    const StandIn::TokenKey key(32, 0x5A);
    StandIn::TokenRequest request;
    request.uid = "bench";
    request.scopes = {{"generic", "readonly"}, {"filesystem", "readonly"}, {"vault_manager", "readonly"},
                      {"archive", "readonly"}};
    const std::string token = StandIn::MintToken(key, request, std::time(nullptr));
    // Created outside the loop, so whatever the client keeps between calls carries over from one
    // iteration to the next.
    StandIn::QuorinTokenClient client(key, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
    {
        int entries = 0;
        const Common::Error error = client.ValidateToken(
            token, [&](const std::string&, const std::string&, const std::string&, const std::string&) {
                ++entries;
                return true;
            });
        // The 4 must match the number of scopes requested above. Counting them shows that the
        // entries were really handed out and not just that no error came back.
        if (error.Code() != 0 || entries != 4)
            state.SkipWithError("the token did not validate");
    }
}
BENCHMARK(BM_ValidateToken)->ArgName("cache")->Arg(0)->Arg(1024);

} // namespace

int main(int argc, char** argv)
{
    Servers all;
    // The hosts log to a file, as a service's log would, not to the terminal.
    const std::string logDir = TestSupport::MakeTempDir();
    // Keeps a copy of the terminal's descriptor, since standard error is redirected only while the
    // hosts are started.
    const int terminal = dup(STDERR_FILENO);
    // The close-on-exec flag applies to this descriptor alone; the copy that dup2 makes as
    // standard error does not carry it and stays open in started programs.
    const int logFile = open((logDir + "/hosts.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(logFile, STDERR_FILENO);
    close(logFile);
    // Both addon-hosts at their default log level and with the bare server's worker count.
    const std::vector<std::string> settings = {"--threads", std::to_string(kThreads)};
    std::vector<std::string> roadArgs = settings;
    roadArgs.insert(roadArgs.end(), {"--addon", ROAD_ADDON_PATH});
    all.road = std::make_unique<TestSupport::HostProcess>(roadArgs);
    all.library = std::make_unique<TestSupport::HostProcess>(settings);
    // From here on this process's own messages reach the terminal again.
    dup2(terminal, STDERR_FILENO);
    close(terminal);
    // Each token is minted from the state folder of the host that will check it, so the two are
    // not interchangeable.
    const std::string roadToken = MintWithTool(all.road->StateDir());
    const std::string libraryToken = MintWithTool(all.library->StateDir());
    all.roadRequest = RequestBytes("/road/read", roadToken);
    all.sessionRequest = RequestBytes(kSessionPath, libraryToken);
    roadAnswer = AnswerOf(all.road->Port(), "/road/read", roadToken);
    sessionAnswer = AnswerOf(all.library->Port(), kSessionPath, libraryToken);
    // Checked before the bare server is built from these answers; otherwise it would replay an
    // error and the comparison would measure the wrong route.
    if (roadAnswer.status != 200 || sessionAnswer.status != 404)
    {
        std::fprintf(stderr, "road_bench: unexpected answers %d and %d\n", roadAnswer.status, sessionAnswer.status);
        return 1;
    }
    all.bare = std::make_unique<BareServer>(std::vector<BareServer::Answer>{roadAnswer, sessionAnswer});
    servers = &all;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    servers = nullptr;
    // Replacing the set destroys the host objects and the bare server now, ahead of the removal of
    // the log folder and not at the end of main.
    all = Servers();
    (void)std::system(("rm -rf '" + logDir + "'").c_str());
    return 0;
}
