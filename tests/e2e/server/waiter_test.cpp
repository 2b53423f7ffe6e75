// The HTTP server's waiter thread, which holds connections between requests, against clients that never
// read what it writes.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/http/http_server.h"

namespace
{

using Clock = std::chrono::steady_clock;

int Connect(int port, int receiveBuffer = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "cannot connect";
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool SameAddress(const sockaddr_in& left, const sockaddr_in& right)
{
    return left.sin_port == right.sin_port && left.sin_addr.s_addr == right.sin_addr.s_addr;
}

// The server's own socket of a client's connection (the server runs in this process), or -1.
int ServerSide(int client)
{
    sockaddr_in local{}, peer{};
    socklen_t size = sizeof local;
    getsockname(client, reinterpret_cast<sockaddr*>(&local), &size);
    size = sizeof peer;
    getpeername(client, reinterpret_cast<sockaddr*>(&peer), &size);
    int found = -1;
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = fds ? readdir(fds) : nullptr)
    {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in theirLocal{}, theirPeer{};
        socklen_t localSize = sizeof theirLocal, peerSize = sizeof theirPeer;
        if (fd != client && getsockname(fd, reinterpret_cast<sockaddr*>(&theirLocal), &localSize) == 0 &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&theirPeer), &peerSize) == 0 &&
            theirLocal.sin_family == AF_INET && SameAddress(theirLocal, peer) && SameAddress(theirPeer, local))
            found = fd;
    }
    if (fds)
        closedir(fds);
    return found;
}

// Sends a request and reads its whole answer (no body); false on failure.
bool Exchange(int fd, const std::string& request)
{
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    std::string answer;
    char data[4096];
    while (answer.find("\r\n\r\n") == std::string::npos)
    {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 10000) <= 0)
            return false;
        const ssize_t got = recv(fd, data, sizeof data, 0);
        if (got <= 0)
            return false;
        answer.append(data, static_cast<std::size_t>(got));
    }
    return answer.rfind("HTTP/1.1 204", 0) == 0;
}

TEST(HttpWaiterTest, ClientsThatNeverReadTheir408DoNotDelayAnotherConnection)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "fills the server's own sockets from the test's thread, which the thread sanitizer reports";
#endif
    StandIn::HttpLimits limits;
    limits.threads = 4;
    limits.headerTimeout = 1;
    StandIn::HttpServer server(limits, [](const httplib::Request&, std::string&&, httplib::Response& res) {
        res.status = 204;
    });
    const int port = server.Bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread serving([&server] { server.Serve(); });

    const std::string request = "GET / HTTP/1.1\r\nHost: t\r\n\r\n";
    const int other = Connect(port);
    ASSERT_TRUE(Exchange(other, request));

    // Heads that never end; their connections' send queues are full, as if earlier answers had never
    // been read: the server's side is filled here directly.
    std::vector<int> stalled;
    for (int i = 0; i < 4; ++i)
    {
        const int fd = Connect(port, 4096);
        stalled.push_back(fd);
        ASSERT_EQ(send(fd, "GET / HTTP/1.1\r\nHost: t\r\n", 25, MSG_NOSIGNAL), 25);
    }
    const auto headsSent = Clock::now();
    for (const int fd : stalled)
    {
        int serverSide = -1;
        for (int tries = 0; tries < 200 && serverSide < 0; ++tries)
        {
            serverSide = ServerSide(fd);
            if (serverSide < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(serverSide, 0);
        const std::string filler(65536, 'x');
        while (send(serverSide, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
        {
        }
        pollfd entry{serverSide, POLLOUT, 0};
        ASSERT_EQ(poll(&entry, 1, 0), 0) << "the send queue did not fill";
    }
    ASSERT_LT(Clock::now() - headsSent, std::chrono::milliseconds(800)) << "the heads timed out before the test was set";

    // Requests on the other connection, each after a pause that sends the connection back to the waiter,
    // until well after the stalled heads were answered 408. A waiter waiting for room to write each 408
    // would hold each of these requests for a second per stalled client.
    Clock::duration slowest{};
    int requests = 0;
    while (Clock::now() - headsSent < std::chrono::milliseconds(2500))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = Clock::now();
        ASSERT_TRUE(Exchange(other, request));
        slowest = std::max(slowest, Clock::now() - start);
        ++requests;
    }
    EXPECT_GT(requests, 10);
    // Far above a request's time even on a loaded machine, far below the second a blocked write costs.
    EXPECT_LT(slowest, std::chrono::milliseconds(500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";

    server.Stop();
    serving.join();
    for (const int fd : stalled)
        close(fd);
    close(other);
}

} // namespace

// A stop asked for before the server serves (a signal during start-up) is not lost: Serve returns at once.
TEST(HttpServerStopTest, AStopBeforeServingEndsTheServing)
{
    StandIn::HttpLimits limits;
    limits.threads = 2;
    StandIn::HttpServer server(limits, [](const httplib::Request&, std::string&&, httplib::Response& res) {
        res.status = 204;
    });
    ASSERT_GT(server.Bind("127.0.0.1", 0), 0);
    server.Stop();
    std::atomic<bool> served{false};
    std::thread serving([&] {
        server.Serve();
        served = true;
    });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!served && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ended = served;
    if (!ended)
        server.Stop(); // the serving has started by now, so this stop is seen
    serving.join();
    EXPECT_TRUE(ended);
}
