#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace StandIn
{

// What one client can make the server hold, and for how long.
struct HttpLimits
{
    std::size_t maxBody = 4u << 20;  // bytes of one request body
    std::size_t maxHead = 64u << 10; // bytes of one request line and its headers
    std::size_t threads = 0;         // workers; 0: four per core
    std::size_t keepAliveMax = 1000; // requests on one connection
    int readTimeout = 5;             // seconds one read or write of a body or an answer may wait
    int headerTimeout = 5;           // seconds from a request's first byte to the end of its headers
    int keepAliveTimeout = 5;        // seconds an idle connection is kept between requests
};

// How a request head frames its body.
struct BodyFraming
{
    enum Kind
    {
        kNone,
        kLength,
        kChunked,
    } kind = kNone;
    uint64_t length = 0;
};

// Reads the framing of a complete request head (request line, headers, empty line). Returns 0 when the
// framing is sound and within maxBody, else the status to answer before closing the connection.
int CheckBodyFraming(const char* head, std::size_t size, std::size_t maxBody, BodyFraming& framing);

// Follows a chunked body as the request reader takes it, strictly: a size in hex digits with optional
// extensions, each chunk's data ended by CRLF, the last chunk by an empty line (no trailers).
struct ChunkFollower
{
    enum State
    {
        kSize,
        kExtension,
        kSizeEnd,
        kData,
        kDataCR,
        kDataLF,
        kEndCR,
        kEndLF,
        kDone,
        kBad,
    } state = kSize;
    bool digits = false;
    bool tooLarge = false;
    uint64_t left = 0;  // of the size being read, or of the chunk's data
    uint64_t total = 0; // data bytes announced so far

    // False once the bytes break the framing.
    bool Take(const char* data, std::size_t size, uint64_t maxBody);
};

// Makes every allocation of 128 KiB or more (request bodies, large answers) a mapping of its own, given
// back to the system when freed. Left alone, glibc raises that threshold after the first such free and
// keeps the buffers of later large bodies in each worker's arena. Process-wide; call once at start.
void GiveLargeBuffersBack();

// An httplib server whose connections wait for their next request head without holding a worker: a
// waiter thread collects heads, and a worker takes a connection only once a whole head has arrived.
// Bodies are read only when framed and never beyond the limit.
class HttpServer : public httplib::Server
{
public:
    // The request with its body (empty unless the request framed one).
    using Handler = std::function<void(const httplib::Request&, std::string&& body, httplib::Response&)>;

    HttpServer(const HttpLimits& limits, Handler handler);
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds like httplib's bind_to_port / bind_to_any_port (port 0), never sharing the port with another
    // socket; returns the port, or -1 with errno set (EADDRINUSE: the port is taken).
    int Bind(const std::string& host, int port);
    // Serves until Stop; then closes every connection and joins the workers.
    void Serve();
    void Stop();

    const HttpLimits& Limits() const { return limits_; }

    struct Connection;
    class Waiter;

private:
    bool process_and_close_socket(socket_t sock) override;
    void Run(std::unique_ptr<Connection> connection);
    void Finish();
    void ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);

    HttpLimits limits_;
    Handler handler_;
    std::unique_ptr<httplib::ThreadPool> pool_;
    std::unique_ptr<Waiter> waiter_;
    std::atomic<bool> finished_{false};
};

} // namespace StandIn
