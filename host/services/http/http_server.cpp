#include "services/http/http_server.h"

#include <malloc.h>
#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace StandIn
{

namespace
{

using Clock = std::chrono::steady_clock;

// How long a worker waits for a connection's next request before handing it to the waiter: long enough
// for a client answering at once, short enough that quiet connections cost no worker.
constexpr int kWorkerWaitMs = 2;
// How long a connection the server closes may still deliver what the client sent, so that the client
// reads the answer instead of a reset.
constexpr auto kLingerTime = std::chrono::seconds(1);
// How long a worker waits for room to write an answer it gives on its own.
constexpr int kWorkerStatusWaitMs = 1000;
// What a closing connection may make the waiter read and drop in one wake.
constexpr std::size_t kLingerReadPerWake = 64u << 10;
// A connection's read buffer above this is given back while the connection waits.
constexpr std::size_t kKeptInputCapacity = 16u << 10;

bool EqualsNoCase(const char* text, std::size_t size, const char* word)
{
    const std::size_t length = std::strlen(word);
    return size == length && strncasecmp(text, word, length) == 0;
}

void Trim(const char*& begin, const char*& end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
}

// Waits until the socket is ready for the events; false on time-out or error.
bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd entry{fd, events, 0};
    int ready;
    do
        ready = poll(&entry, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

const char* Reason(int status)
{
    switch (status)
    {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Error";
    }
}

// An answer the server gives on its own before closing: no body. It waits at most waitMs for room to
// write it; without room it is left out.
void WriteStatus(int fd, int status, int waitMs)
{
    char text[160];
    const int size = std::snprintf(text, sizeof text, "HTTP/1.1 %d %s\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
                                   status, Reason(status));
    if (waitMs == 0 || WaitFor(fd, POLLOUT, waitMs))
        (void)send(fd, text, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Address(const sockaddr_storage& address, socklen_t size, std::string& ip, int& port)
{
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), size, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0)
    {
        ip = host;
        port = std::atoi(service);
    }
}

bool ServedMethod(const char* text, std::size_t size)
{
    for (const char* method : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
    {
        if (size == std::strlen(method) && std::memcmp(text, method, size) == 0)
            return true;
    }
    return false;
}

bool ReadsBody(const char* text, std::size_t size)
{
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"})
    {
        if (size == std::strlen(method) && std::memcmp(text, method, size) == 0)
            return true;
    }
    return false;
}

} // namespace

void GiveLargeBuffersBack()
{
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
}

int CheckBodyFraming(const char* head, std::size_t size, std::size_t maxBody, BodyFraming& framing)
{
    framing = BodyFraming{};
    bool haveLength = false;
    int encodings = 0;
    bool chunked = false;
    const char* const end = head + size;
    const char* line = static_cast<const char*>(std::memchr(head, '\n', size));
    while (line && ++line < end)
    {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        if (!lineEnd)
            lineEnd = end;
        const char* next = lineEnd;
        if (lineEnd > line && lineEnd[-1] == '\r')
            --lineEnd;
        if (lineEnd > line && (*line == ' ' || *line == '\t'))
            return 400; // a folded line could hide a framing header
        const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<std::size_t>(lineEnd - line)));
        if (colon && (std::memchr(line, ' ', static_cast<std::size_t>(colon - line)) ||
                      std::memchr(line, '\t', static_cast<std::size_t>(colon - line))))
            return 400; // whitespace before the colon makes the name ambiguous
        if (colon)
        {
            const char* value = colon + 1;
            const char* valueEnd = lineEnd;
            Trim(value, valueEnd);
            const std::size_t nameSize = static_cast<std::size_t>(colon - line);
            if (EqualsNoCase(line, nameSize, "Content-Length"))
            {
                if (value == valueEnd || valueEnd - value > 19)
                    return 400;
                uint64_t length = 0;
                for (const char* digit = value; digit < valueEnd; ++digit)
                {
                    if (*digit < '0' || *digit > '9')
                        return 400;
                    length = length * 10 + static_cast<uint64_t>(*digit - '0');
                }
                if (haveLength && length != framing.length)
                    return 400;
                haveLength = true;
                framing.length = length;
            }
            else if (EqualsNoCase(line, nameSize, "Transfer-Encoding"))
            {
                ++encodings;
                chunked = EqualsNoCase(value, static_cast<std::size_t>(valueEnd - value), "chunked");
            }
        }
        line = next < end ? next : nullptr;
    }
    if (encodings > 0 && haveLength)
        return 400;
    if (encodings > 0)
    {
        if (encodings > 1 || !chunked)
            return 501; // the only transfer coding read here is chunked
        framing.kind = BodyFraming::kChunked;
        return 0;
    }
    if (haveLength)
    {
        if (framing.length > maxBody)
            return 413;
        framing.kind = BodyFraming::kLength;
    }
    return 0;
}

bool ChunkFollower::Take(const char* data, std::size_t size, uint64_t maxBody)
{
    for (std::size_t at = 0; at < size && state != kBad; ++at)
    {
        const char c = data[at];
        switch (state)
        {
        case kSize:
        {
            const int value = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (value >= 0)
            {
                left = left * 16 + static_cast<uint64_t>(value);
                digits = true;
                if (left > maxBody - total) // also keeps the size from overflowing
                    tooLarge = true, state = kBad;
            }
            else
                state = !digits ? kBad : c == ';' ? kExtension : c == '\r' ? kSizeEnd : kBad;
            break;
        }
        case kExtension:
            state = c == '\r' ? kSizeEnd : c == '\n' ? kBad : kExtension;
            break;
        case kSizeEnd:
            total += left;
            state = c != '\n' ? kBad : left == 0 ? kEndCR : kData;
            break;
        case kData:
        {
            const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(left, size - at));
            left -= take;
            at += take - 1;
            if (left == 0)
                state = kDataCR;
            break;
        }
        case kDataCR: state = c == '\r' ? kDataLF : kBad; break;
        case kDataLF:
            state = c == '\n' ? kSize : kBad;
            digits = false;
            break;
        case kEndCR: state = c == '\r' ? kEndLF : kBad; break;
        case kEndLF: state = c == '\n' ? kDone : kBad; break;
        case kDone:
        case kBad: state = kBad; break;
        }
    }
    return state != kBad;
}

struct HttpServer::Connection
{
    enum State
    {
        kIdle,    // waiting for the first byte of a request
        kHead,    // part of a request head has arrived
        kLinger,  // closing: what arrives is dropped
    };

    int fd = -1;
    std::string input;        // bytes read from the socket
    std::size_t offset = 0;   // the first byte of input not yet handed on
    uint64_t handedOn = 0;    // bytes handed to the request reader so far
    std::size_t requestsLeft = 0;
    Clock::time_point headStart;
    Clock::time_point deadline;
    State state = kIdle;
    bool ended = false; // the peer sent its last byte, or the socket failed
    std::string remoteAddr;
    int remotePort = -1;
    std::string localAddr;
    int localPort = -1;

    // Set for the request being served.
    BodyFraming framing;
    uint64_t bodyStart = 0;  // handedOn where the body begins
    uint64_t maxBody = 0;
    ChunkFollower chunks;    // of a chunked body
    bool bodyRead = false;
    bool closeAfter = false;

    ~Connection()
    {
        if (fd >= 0)
            close(fd);
    }

    std::size_t Pending() const { return input.size() - offset; }

    // The size of the complete request head at offset, or 0 while it is incomplete.
    std::size_t HeadSize() const
    {
        const void* found = memmem(input.data() + offset, Pending(), "\r\n\r\n", 4);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - (input.data() + offset)) + 4 : 0;
    }

    void Compact()
    {
        input.erase(0, offset);
        offset = 0;
    }

    // Gives back a large read buffer while the connection waits.
    void ShrinkInput()
    {
        Compact();
        if (input.capacity() > kKeptInputCapacity)
            input.shrink_to_fit();
    }

    // Reads what the socket holds now, without waiting, at most a little beyond limit (while closing, at
    // most kLingerReadPerWake, dropped); notes an end or a failure of the socket.
    void ReadAvailable(std::size_t limit)
    {
        char buffer[16384];
        for (std::size_t dropped = 0; !ended && dropped < kLingerReadPerWake;)
        {
            const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
            {
                if (Pending() == 0)
                {
                    Compact();
                    headStart = Clock::now();
                }
                if (state != kLinger)
                    input.append(buffer, static_cast<std::size_t>(got));
                else
                    dropped += static_cast<std::size_t>(got);
                if (Pending() > limit || static_cast<size_t>(got) < sizeof buffer)
                    return; // a short read took what there was
            }
            else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                ended = true;
            else if (errno != EINTR)
                return;
        }
    }
};

namespace
{

thread_local HttpServer::Connection* currentConnection = nullptr;

// The request reader's view of a connection: bytes already read first, then the socket.
class ConnectionStream final : public httplib::Stream
{
public:
    ConnectionStream(HttpServer::Connection& connection, int timeoutSeconds)
        : connection_(connection), timeoutMs_(timeoutSeconds * 1000)
    {
    }

    bool is_readable() const override
    {
        return connection_.Pending() > 0 || WaitFor(connection_.fd, POLLIN, timeoutMs_);
    }
    bool is_writable() const override { return WaitFor(connection_.fd, POLLOUT, timeoutMs_); }

    ssize_t read(char* data, size_t size) override
    {
        if (size == 1 && connection_.offset < connection_.input.size()) // httplib reads a head byte by byte
        {
            *data = connection_.input[connection_.offset++];
            return Handed(data, 1);
        }
        if (const std::size_t pending = connection_.Pending())
        {
            size = std::min(size, pending);
            std::memcpy(data, connection_.input.data() + connection_.offset, size);
            connection_.offset += size;
            return Handed(data, size);
        }
        if (!output_.empty() && !Flush())
            return -1;
        for (;;)
        {
            const ssize_t got = recv(connection_.fd, data, size, MSG_DONTWAIT);
            if (got >= 0)
                return Handed(data, static_cast<size_t>(got));
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(connection_.fd, POLLIN, timeoutMs_))
                return -1;
        }
    }

    // An answer's parts are gathered and sent together when the request is done (or before the stream
    // waits for the client), so that a small answer leaves in one segment.
    ssize_t write(const char* data, size_t size) override
    {
        if (output_.size() + size > kGatherLimit && !Flush())
            return -1;
        if (size > kGatherLimit)
            return Send(data, size) ? static_cast<ssize_t>(size) : -1;
        output_.append(data, size);
        return static_cast<ssize_t>(size);
    }

    bool Flush()
    {
        const bool sent = Send(output_.data(), output_.size());
        output_.clear();
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = connection_.remoteAddr;
        port = connection_.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = connection_.localAddr;
        port = connection_.localPort;
    }
    socket_t socket() const override { return connection_.fd; }

private:
    static constexpr size_t kGatherLimit = 64 * 1024;

    // Counts bytes handed to the reader; a chunked body's bytes must keep to its framing, since httplib
    // takes a chunk not ended by CRLF as the body's end.
    ssize_t Handed(const char* data, size_t size)
    {
        Connection& c = connection_;
        const uint64_t before = c.handedOn;
        c.handedOn += size;
        if (c.framing.kind == BodyFraming::kChunked && c.handedOn > c.bodyStart)
        {
            const uint64_t skip = before < c.bodyStart ? c.bodyStart - before : 0;
            if (!c.chunks.Take(data + skip, static_cast<size_t>(size - skip), c.maxBody))
                return -1;
        }
        return static_cast<ssize_t>(size);
    }

    bool Send(const char* data, size_t size) const
    {
        while (size > 0)
        {
            const ssize_t sent = send(connection_.fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
            {
                data += sent;
                size -= static_cast<size_t>(sent);
            }
            else if (sent < 0 && errno == EINTR)
                continue;
            else if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(connection_.fd, POLLOUT, timeoutMs_))
                return false;
        }
        return true;
    }

    using Connection = HttpServer::Connection;
    Connection& connection_;
    int timeoutMs_;
    std::string output_;
};

// A stream over a fixed request whose answer is dropped.
class TextStream final : public httplib::Stream
{
public:
    explicit TextStream(std::string text) : text_(std::move(text)) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* data, size_t size) override
    {
        size = std::min(size, text_.size() - offset_);
        std::memcpy(data, text_.data() + offset_, size);
        offset_ += size;
        return static_cast<ssize_t>(size);
    }
    ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string&, int&) const override {}
    void get_local_ip_and_port(std::string&, int&) const override {}
    socket_t socket() const override { return -1; }

private:
    std::string text_;
    std::size_t offset_ = 0;
};

// httplib's accepted sockets go to the server's own pool, which outlives httplib's listening loop.
class PoolQueue final : public httplib::TaskQueue
{
public:
    explicit PoolQueue(httplib::ThreadPool& pool) : pool_(pool) {}
    void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
    void shutdown() override {}

private:
    httplib::ThreadPool& pool_;
};

} // namespace

// Holds connections between requests and while their heads arrive; hands a connection to a worker once
// its head is complete, and closes those whose time is up.
class HttpServer::Waiter
{
public:
    explicit Waiter(HttpServer& server) : server_(server), epoll_(epoll_create1(EPOLL_CLOEXEC)),
                                          wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake_;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
        thread_ = std::thread([this] { Loop(); });
    }

    ~Waiter()
    {
        Stop();
        close(wake_);
        close(epoll_);
    }

    void Park(std::unique_ptr<Connection> connection)
    {
        const HttpLimits& limits = server_.limits_;
        connection->ShrinkInput();
        switch (connection->state)
        {
        case Connection::kIdle:
            connection->deadline = Clock::now() + std::chrono::seconds(limits.keepAliveTimeout);
            break;
        case Connection::kHead:
            connection->deadline = connection->headStart + std::chrono::seconds(limits.headerTimeout);
            break;
        case Connection::kLinger:
            connection->deadline = Clock::now() + kLingerTime;
            break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = connection->fd;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, connection->fd, &event) == 0)
            parked_[connection->fd] = std::move(connection);
    }

    // Stops waiting and closes every parked connection; later ones are closed when parked.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            stopping_ = true;
            parked_.clear();
        }
        const uint64_t one = 1;
        (void)write(wake_, &one, sizeof one);
        thread_.join();
    }

private:
    void Loop()
    {
        epoll_event events[64];
        for (;;)
        {
            const int count = epoll_wait(epoll_, events, 64, 50);
            std::vector<std::unique_ptr<Connection>> ready;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    return;
                for (int i = 0; i < count; ++i)
                {
                    if (events[i].data.fd != wake_)
                        Read(events[i].data.fd, ready);
                }
                Sweep();
            }
            for (auto& connection : ready)
            {
                Connection* raw = connection.release();
                server_.pool_->enqueue([this, raw] { server_.Run(std::unique_ptr<Connection>(raw)); });
            }
        }
    }

    void Read(int fd, std::vector<std::unique_ptr<Connection>>& ready)
    {
        const auto found = parked_.find(fd);
        if (found == parked_.end())
            return;
        Connection& connection = *found->second;
        const std::size_t limit = server_.limits_.maxHead;
        connection.ReadAvailable(limit);
        if (connection.state == Connection::kLinger || connection.HeadSize() == 0)
        {
            if (connection.ended)
                Drop(found);
            else if (connection.state != Connection::kLinger && connection.Pending() > limit)
                Close(connection, 431);
            else if (connection.state == Connection::kIdle && connection.Pending() > 0)
            {
                connection.state = Connection::kHead;
                connection.deadline = connection.headStart + std::chrono::seconds(server_.limits_.headerTimeout);
            }
            return;
        }
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        ready.push_back(std::move(found->second));
        parked_.erase(found);
    }

    // Closes what has waited too long: a head that is still incomplete is told so first.
    void Sweep()
    {
        const auto now = Clock::now();
        if (now - lastSweep_ < std::chrono::milliseconds(50))
            return;
        lastSweep_ = now;
        for (auto at = parked_.begin(); at != parked_.end();)
        {
            Connection& connection = *at->second;
            if (connection.deadline > now)
                ++at;
            else if (connection.state == Connection::kHead)
            {
                Close(connection, 408);
                ++at;
            }
            else
                at = Drop(at);
        }
    }

    // Never waits for the client: an answer with no room to be written is left out.
    void Close(Connection& connection, int status)
    {
        WriteStatus(connection.fd, status, 0);
        shutdown(connection.fd, SHUT_WR);
        connection.state = Connection::kLinger;
        connection.input.clear();
        connection.offset = 0;
        connection.deadline = Clock::now() + kLingerTime;
    }

    using Parked = std::unordered_map<int, std::unique_ptr<Connection>>;
    Parked::iterator Drop(Parked::iterator at)
    {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, at->first, nullptr);
        return parked_.erase(at);
    }

    HttpServer& server_;
    const int epoll_;
    const int wake_;
    std::mutex mutex_;
    bool stopping_ = false;
    Parked parked_;
    Clock::time_point lastSweep_;
    std::thread thread_;
};

HttpServer::HttpServer(const HttpLimits& limits, Handler handler) : limits_(limits), handler_(std::move(handler))
{
    if (limits_.threads == 0)
        limits_.threads = std::max(8u, 4 * std::thread::hardware_concurrency());
    {
        // httplib builds its tables at first use, in code the thread checker does not see; building them
        // here, before the workers start, orders that for it. The request is refused before routing.
        TextStream warmUp("GET / HTTP/0.0\r\n\r\n");
        bool closed = false;
        process_request(warmUp, true, closed, [](httplib::Request&) {});
    }
    pool_ = std::make_unique<httplib::ThreadPool>(limits_.threads);
    waiter_ = std::make_unique<Waiter>(*this);
    new_task_queue = [this] { return new PoolQueue(*pool_); };
    // The answer's Keep-Alive header tells the client these.
    set_keep_alive_max_count(limits_.keepAliveMax);
    set_keep_alive_timeout(limits_.keepAliveTimeout);
    set_read_timeout(limits_.readTimeout);
    set_write_timeout(limits_.readTimeout);
    set_payload_max_length(limits_.maxBody);
    set_tcp_nodelay(true); // small answers must not wait for the peer's delayed acknowledgement
    // Without SO_REUSEPORT, which httplib sets by default: a second server on the same port must fail to
    // bind instead of taking half of the connections.
    set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    const auto plain = [this](const httplib::Request& req, httplib::Response& res) { ReadBody(req, res, nullptr); };
    const auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) { ReadBody(req, res, &reader); };
    Get(".*", plain);
    Options(".*", plain);
    Post(".*", withBody);
    Put(".*", withBody);
    Patch(".*", withBody);
    Delete(".*", withBody);
}

HttpServer::~HttpServer()
{
    Finish();
}

void HttpServer::Finish()
{
    waiter_->Stop();
    if (!finished_.exchange(true))
        pool_->shutdown();
}

int HttpServer::Bind(const std::string& host, int port)
{
    errno = 0;
    if (port == 0)
        port = bind_to_any_port(host);
    else if (!bind_to_port(host, port))
        port = -1;
    if (port < 0)
        return -1;
    // httplib listens with a backlog of five, too few for a burst of connections.
    ::listen(svr_sock_, SOMAXCONN);
    return port;
}

void HttpServer::Serve()
{
    listen_after_bind();
    Finish();
}

void HttpServer::Stop()
{
    // httplib's stop() does nothing before its accept loop runs, so a stop asked for during start-up (a
    // signal) was lost; closing the listening socket here ends the loop whether it has started or not.
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET)
    {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    auto connection = std::make_unique<Connection>();
    connection->fd = sock;
    connection->requestsLeft = limits_.keepAliveMax;
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        Address(address, size, connection->remoteAddr, connection->remotePort);
    size = sizeof address;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        Address(address, size, connection->localAddr, connection->localPort);
    Run(std::move(connection));
    return true;
}

// Serves a connection's requests while they come at once; a quiet connection goes back to the waiter.
void HttpServer::Run(std::unique_ptr<Connection> connection)
{
    Connection& c = *connection;
    const auto linger = [&] {
        shutdown(c.fd, SHUT_WR);
        c.state = Connection::kLinger;
        waiter_->Park(std::move(connection));
    };
    for (;;)
    {
        std::size_t headSize = c.HeadSize();
        if (headSize == 0)
        {
            if (WaitFor(c.fd, POLLIN, kWorkerWaitMs))
                c.ReadAvailable(limits_.maxHead);
            headSize = c.HeadSize();
            if (headSize == 0)
            {
                if (c.ended)
                    return;
                if (c.Pending() > limits_.maxHead)
                {
                    WriteStatus(c.fd, 431, kWorkerStatusWaitMs);
                    return linger();
                }
                c.state = c.Pending() > 0 ? Connection::kHead : Connection::kIdle;
                return waiter_->Park(std::move(connection));
            }
        }

        if (headSize > limits_.maxHead) // a whole head can arrive in the read that crosses the limit
        {
            WriteStatus(c.fd, 431, kWorkerStatusWaitMs);
            return linger();
        }
        const char* head = c.input.data() + c.offset;
        const char* space = static_cast<const char*>(std::memchr(head, ' ', headSize));
        const std::size_t methodSize = space ? static_cast<std::size_t>(space - head) : headSize;
        int status = ServedMethod(head, methodSize) ? 0 : 400;
        if (status == 0)
            status = CheckBodyFraming(head, headSize, limits_.maxBody, c.framing);
        if (status != 0)
        {
            WriteStatus(c.fd, status, kWorkerStatusWaitMs);
            return linger();
        }
        // httplib reads no body for the other methods; a framed one ends the connection after the answer.
        const bool closeAfter = c.requestsLeft <= 1 || c.ended ||
                                (c.framing.kind != BodyFraming::kNone && !ReadsBody(head, methodSize));
        c.bodyRead = false;
        c.closeAfter = false;
        const uint64_t start = c.handedOn;
        c.bodyStart = start + headSize;
        c.maxBody = limits_.maxBody;
        c.chunks = ChunkFollower{};
        bool closed = false;
        ConnectionStream stream(c, limits_.readTimeout);
        currentConnection = &c;
        static const std::function<void(httplib::Request&)> noSetup = [](httplib::Request&) {};
        const bool handled = process_request(stream, closeAfter, closed, noSetup);
        const bool written = stream.Flush() && handled;
        currentConnection = nullptr;

        // The next request starts where this one ended only if the reader took exactly its bytes.
        uint64_t expected = headSize;
        if (c.framing.kind == BodyFraming::kLength && c.bodyRead)
            expected += c.framing.length;
        const bool inStep = c.handedOn - start == expected ||
                            (c.framing.kind == BodyFraming::kChunked && c.bodyRead &&
                             c.chunks.state == ChunkFollower::kDone);
        // A framed body left unread (httplib answered before routing, as for a bad Range) is no request.
        const bool bodyLeft = c.framing.kind != BodyFraming::kNone && !c.bodyRead;
        if (!written || closed || closeAfter || c.closeAfter || !inStep || bodyLeft)
            return linger();
        --c.requestsLeft;
        c.Compact();
    }
}

void HttpServer::ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader)
{
    Connection* connection = currentConnection;
    std::string body;
    if (reader && connection && connection->framing.kind != BodyFraming::kNone)
    {
        if (connection->framing.kind == BodyFraming::kLength)
            body.reserve(connection->framing.length);
        bool tooLarge = false;
        const std::size_t limit = limits_.maxBody;
        const bool read = (*reader)([&](const char* data, std::size_t size) {
            if (size > limit - body.size())
            {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        connection->bodyRead = read;
        if (!read)
        {
            res.status = tooLarge || connection->chunks.tooLarge ? 413 : 400;
            res.set_header("Connection", "close");
            connection->closeAfter = true;
            return;
        }
    }
    handler_(req, std::move(body), res);
}

} // namespace StandIn
