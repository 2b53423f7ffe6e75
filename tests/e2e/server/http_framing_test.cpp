// addon-host's HTTP server over raw loopback sockets: body framing, the body limit, and clients that
// send slowly or not at all.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/host_process.h"

namespace
{

class Socket
{
public:
    explicit Socket(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "cannot connect";
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Socket() { close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Send(const std::string& data)
    {
        for (std::size_t sent = 0; sent < data.size();)
        {
            const ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads one answer (head and Content-Length body) within the time; its status, or 0.
    int ReadStatus(std::chrono::milliseconds within = std::chrono::seconds(3))
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        std::size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
        {
            if (!Receive(deadline))
                return 0;
        }
        const std::size_t lengthAt = buffer_.find("Content-Length: ");
        const std::size_t length =
            lengthAt < headEnd ? std::strtoul(buffer_.c_str() + lengthAt + 16, nullptr, 10) : 0;
        while (buffer_.size() < headEnd + 4 + length)
        {
            if (!Receive(deadline))
                return 0;
        }
        const int status = std::atoi(buffer_.c_str() + 9);
        buffer_.erase(0, headEnd + 4 + length);
        return status;
    }

    // True when the server ends the connection within the time (after what it already sent).
    bool ClosedByServer(std::chrono::milliseconds within = std::chrono::seconds(3))
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (Receive(deadline))
            buffer_.clear();
        return closed_;
    }

    // True when the server has neither sent anything nor closed.
    bool Quiet()
    {
        char byte;
        return recv(fd_, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    }

private:
    bool Receive(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char data[65536];
        const ssize_t n = recv(fd_, data, sizeof data, 0);
        if (n <= 0)
        {
            closed_ = true;
            return false;
        }
        buffer_.append(data, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

const std::string kNextRequest = "GET /road/read HTTP/1.1\r\nHost: t\r\n\r\n";

std::string Chunked(std::size_t size)
{
    std::string body;
    for (std::size_t done = 0; done < size;)
    {
        const std::size_t piece = std::min<std::size_t>(size - done, 1000);
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", piece);
        body += line + std::string(piece, 'x') + "\r\n";
        done += piece;
    }
    return body + "0\r\n\r\n";
}

// Header lines of 1000 bytes each.
std::string LongHeaders(int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
    return lines;
}

struct FramingCase
{
    const char* name;
    std::string request;
    int status;
    bool kept; // the connection serves a next request
};

TEST(HttpFramingTest, BodiesAreReadOnlyWhenFramedAndAmbiguousFramingIsRefused)
{
    TestSupport::HostProcess host({"--addon", ROAD_ADDON_PATH, "--max-body", "1024"});
    const std::string item = " /road/items/a HTTP/1.1\r\nHost: t\r\n";
    const FramingCase cases[] = {
        // Without a token the guarded routes answer 401: the request reached its route.
        {"POST without a body", "POST" + item + "\r\n", 401, true},
        {"PUT without a body", "PUT" + item + "\r\n", 401, true},
        {"DELETE without a body", "DELETE" + item + "\r\n", 401, true},
        {"a body of its length", "POST" + item + "Content-Length: 4\r\n\r\nabcd", 401, true},
        {"a repeated equal length", "POST" + item + "Content-Length: 4\r\nContent-Length: 4\r\n\r\nabcd", 401, true},
        {"a chunked body", "POST" + item + "Transfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", 401, true},
        {"a body at the limit", "POST" + item + "Content-Length: 1024\r\n\r\n" + std::string(1024, 'x'), 401, true},
        {"a chunked body at the limit", "POST" + item + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(1024), 401,
         true},
        {"a body over the limit", "POST" + item + "Content-Length: 1025\r\n\r\n" + std::string(1025, 'x'), 413,
         false},
        {"a chunked body over the limit", "POST" + item + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(1025), 413,
         false},
        {"differing lengths", "POST" + item + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400, false},
        {"a negative length", "POST" + item + "Content-Length: -1\r\n\r\n", 400, false},
        {"a length that is no number", "POST" + item + "Content-Length: 4x\r\n\r\nabcd", 400, false},
        // Nineteen digits are read; twenty could pass 64 bits (this one would wrap to 4).
        {"a length of nineteen digits", "POST" + item + "Content-Length: 0000000000000000004\r\n\r\nabcd", 401, true},
        {"a length of twenty digits", "POST" + item + "Content-Length: 18446744073709551620\r\n\r\nabcd", 400,
         false},
        {"a length and chunks", "POST" + item + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n",
         400, false},
        // Chunks keep strictly to their framing: httplib alone would end the body at a chunk without its
        // CRLF and read what follows as a request, and would take "0x4" or "-2" as sizes.
        {"a chunk not ended by CRLF",
         "POST" + item + "Transfer-Encoding: chunked\r\n\r\n4\r\nabcdX\r\n" + kNextRequest, 400, false},
        {"a chunk ended by another byte and LF",
         "POST" + item + "Transfer-Encoding: chunked\r\n\r\n4\r\nabcdX\n0\r\n\r\n", 400, false},
        {"a chunk size with a prefix", "POST" + item + "Transfer-Encoding: chunked\r\n\r\n0x4\r\nabcd\r\n0\r\n\r\n",
         400, false},
        {"a negative chunk size", "POST" + item + "Transfer-Encoding: chunked\r\n\r\n-2\r\nab\r\n0\r\n\r\n", 400,
         false},
        {"a chunk size over the limit", "POST" + item + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n", 413,
         false},
        {"space before the colon", "POST" + item + "Content-Length : 4\r\n\r\nabcd", 400, false},
        {"a coding other than chunked", "POST" + item + "Transfer-Encoding: gzip\r\n\r\nabcd", 501, false},
        // A body its route never read (httplib answers a bad Range first) is not taken as the next request.
        {"a body answered before it was read", "POST" + item + "Range: x\r\nContent-Length: " +
                                                   std::to_string(kNextRequest.size()) + "\r\n\r\n" + kNextRequest,
         416, false},
        {"chunks answered before they were read",
         "POST" + item + "Range: x\r\nTransfer-Encoding: chunked\r\n\r\n" + kNextRequest, 416, false},
        // A whole head over 64 KiB sent at once, so that its end arrives with the bytes that cross the limit.
        {"a head over its limit", "GET /road/read HTTP/1.1\r\n" + LongHeaders(70) + "\r\n", 431, false},
        // A body httplib does not read for the method ends the connection instead of becoming a request.
        {"a body on GET", "GET /road/read HTTP/1.1\r\nHost: t\r\nContent-Length: " +
                              std::to_string(kNextRequest.size()) + "\r\n\r\n" + kNextRequest, 401, false},
    };
    for (const FramingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Socket socket(host.Port());
        ASSERT_TRUE(socket.Send(c.request));
        EXPECT_EQ(socket.ReadStatus(), c.status);
        if (c.kept)
        {
            ASSERT_TRUE(socket.Send(kNextRequest));
            EXPECT_EQ(socket.ReadStatus(), 401);
        }
        else
            EXPECT_TRUE(socket.ClosedByServer());
    }
}

long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

TEST(HttpFramingTest, ABodyOverTheLimitIsRefusedWithoutBeingHeld)
{
    TestSupport::HostProcess host({"--addon", ROAD_ADDON_PATH}); // the default limit, 4 MiB
    const std::size_t size = (4u << 20) + 1;
    {
        Socket warm(host.Port()); // the workers' first use is not the body's cost
        warm.Send(kNextRequest);
        EXPECT_EQ(warm.ReadStatus(), 401);
    }
    const long before = ResidentKiB(host.Pid());
    Socket socket(host.Port());
    ASSERT_TRUE(socket.Send("POST /road/items/a HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(size) +
                            "\r\n\r\n"));
    // The answer comes before the body is sent; what is sent after it is dropped.
    EXPECT_EQ(socket.ReadStatus(), 413);
    socket.Send(std::string(size, 'x'));
    EXPECT_TRUE(socket.ClosedByServer());
    EXPECT_LT(ResidentKiB(host.Pid()) - before, static_cast<long>(size / 1024 / 2)); // a held body would add all of it
}

// Sends a request head one byte at a time, a byte every period, until stopped.
class SlowHeads
{
public:
    SlowHeads(int port, int count, std::chrono::milliseconds period)
    {
        for (int i = 0; i < count; ++i)
            sockets_.push_back(std::make_unique<Socket>(port));
        thread_ = std::thread([this, period] {
            const std::string head = "GET /road/read HTTP/1.1\r\nHost: t\r\nX-Filler: " + std::string(1000, 'f');
            for (std::size_t at = 0; at < head.size() && !stop_; ++at)
            {
                for (auto& socket : sockets_)
                    socket->Send(head.substr(at, 1));
                std::this_thread::sleep_for(period);
            }
        });
    }
    ~SlowHeads()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::unique_ptr<Socket>>& Sockets() { return sockets_; }

private:
    std::vector<std::unique_ptr<Socket>> sockets_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(HttpFramingTest, SlowAndIdleClientsDoNotHoldTheWorkers)
{
    TestSupport::HostProcess host({"--addon", ROAD_ADDON_PATH, "--threads", "8"});
    std::vector<std::unique_ptr<Socket>> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(std::make_unique<Socket>(host.Port()));
    SlowHeads slow(host.Port(), 40, std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Answered while every slow and idle connection is still open (their time-outs are 5 seconds).
    for (int i = 0; i < 3; ++i)
    {
        Socket client(host.Port());
        ASSERT_TRUE(client.Send(kNextRequest));
        EXPECT_EQ(client.ReadStatus(std::chrono::seconds(2)), 401);
    }
    for (auto& socket : idle)
        EXPECT_TRUE(socket->Quiet());
    for (auto& socket : slow.Sockets())
        EXPECT_TRUE(socket->Quiet());
}

TEST(HttpFramingTest, AHeadStillArrivingAtItsTimeOutIsAnswered408AndClosed)
{
    TestSupport::HostProcess host({"--addon", ROAD_ADDON_PATH, "--header-timeout", "1", "--keep-alive-timeout", "1"});
    Socket idle(host.Port());
    SlowHeads slow(host.Port(), 1, std::chrono::milliseconds(50));
    Socket& dribbling = *slow.Sockets()[0];
    EXPECT_EQ(dribbling.ReadStatus(std::chrono::seconds(4)), 408);
    EXPECT_TRUE(dribbling.ClosedByServer());
    EXPECT_TRUE(idle.ClosedByServer());
}

} // namespace
