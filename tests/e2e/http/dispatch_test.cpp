/*
 * Tests how the host turns raw HTTP requests into handler calls, using the echo add-on, whose
 * answers list what its handler received. Requests are written by hand to a socket, so that header
 * spelling, repeated headers and encoded queries go out exactly as given. Send depends on the
 * server closing the connection, which is why the requests carry "Connection: close".
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/host_process.h"

namespace
{

struct Answer
{
    // Stays 0 when the connection fails or the answer does not start with "HTTP/1.1 ".
    int status = 0;
    std::string head;
    std::string body;
};

// Sends one raw request to the loopback port and reads the answer until the server closes.
Answer Send(int port, const std::string& request)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Answer answer;
    // The request must go out in one write; a partial write counts as failure, like a failed
    // connection.
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
    {
        ADD_FAILURE() << "cannot talk to port " << port;
        if (fd >= 0)
            close(fd);
        return answer;
    }
    std::string text;
    char buffer[4096];
    // Reads until the server closes (0) or an error (-1); without a close this would wait on.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    // The first blank line ends the head. If there is none, the whole text becomes the head and
    // the body stays empty.
    const std::size_t split = text.find("\r\n\r\n");
    answer.head = text.substr(0, split);
    answer.body = split == std::string::npos ? std::string() : text.substr(split + 4);
    // The prefix is 9 characters long, so in "HTTP/1.1 404 Not Found" the number starts at offset
    // 9.
    if (text.compare(0, 9, "HTTP/1.1 ") == 0)
        answer.status = std::atoi(text.c_str() + 9);
    return answer;
}

// Each extra header must bring its own line end, because the blank line that closes the head
// follows directly.
std::string Get(const std::string& target, const std::string& headers = "")
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n";
}

class HttpDispatch : public ::testing::Test
{
protected:
    // At log level 1 the host prints its route table.
    TestSupport::HostProcess host{{"--addon", ECHO_ADDON_PATH, "--log-level", "1"}};
};

TEST_F(HttpDispatch, AClientSentRemoteAddressNeverReachesTheHandler)
{
    // The header is sent in two spellings with different values, so that neither a case-sensitive
    // filter nor one that drops only the first would pass.
    const Answer answer = Send(host.Port(), Get("/echo", "X-Remote-IP: 10.9.9.9\r\nx-remote-ip: ::1\r\n"
                                                         "authorization: Bearer abc\r\n"));
    ASSERT_EQ(200, answer.status) << answer.head;
    // The newlines on both sides make this match a whole line, with the exact name and the
    // socket's real peer address.
    EXPECT_NE(std::string::npos, answer.body.find("\nX-Remote-IP: 127.0.0.1\n")) << answer.body;
    EXPECT_EQ(std::string::npos, answer.body.find("10.9.9.9")) << answer.body;
    EXPECT_EQ(std::string::npos, answer.body.find("::1")) << answer.body;
    EXPECT_EQ(std::string::npos, answer.body.find("x-remote-ip")) << answer.body;
    EXPECT_EQ(std::string::npos, answer.body.find("REMOTE_ADDR")) << "the server's own notes stay out";
    // The name was sent in lower case, yet the handler sees it capitalised.
    EXPECT_NE(std::string::npos, answer.body.find("\nAuthorization: Bearer abc\n")) << answer.body;
}

TEST_F(HttpDispatch, PatternRouteGetsItsCaptureAndTheDecodedQueryInOrder)
{
    // %2F decodes to a slash and + to a space, so a becomes "/x y". The repeated z must appear
    // twice, around a, in the order sent.
    const Answer answer = Send(host.Port(), Get("/echo/items/A1B2?z=1&a=%2Fx+y&z=2"));
    ASSERT_EQ(200, answer.status) << answer.head;
    EXPECT_EQ(0u, answer.body.find("path /echo/items/A1B2\ncapture A1B2\nbody 0\n"
                                   "query z=1\nquery a=/x y\nquery z=2\n"))
        << answer.body;
    EXPECT_NE(std::string::npos, answer.head.find("Content-Type: text/plain")) << answer.head;
}

TEST_F(HttpDispatch, UnmatchedRequestsGet404WithAnEmptyBody)
{
    // Content-Length is 3 for "abc", which the handler reports as "body 3".
    const std::string post =
        "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc";
    EXPECT_EQ(200, Send(host.Port(), post).status);
    EXPECT_NE(std::string::npos, Send(host.Port(), post).body.find("body 3\n"));

    // In turn: an unknown path, a trailing slash, a capture that would have to span a slash, which
    // [^/]+ cannot, and a method not registered for a known path.
    for (const std::string& request :
         {Get("/nowhere"), Get("/echo/"), Get("/echo/items/a/b"),
          std::string("PUT /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")})
    {
        SCOPED_TRACE(request);
        const Answer answer = Send(host.Port(), request);
        EXPECT_EQ(404, answer.status) << answer.head;
        EXPECT_EQ("", answer.body);
    }
}

TEST_F(HttpDispatch, PrintsTheRouteTableBeforeListeningWhenVerbose)
{
    // The count, the column widths and the order are part of the expected text, so a change to the
    // echo add-on's routes must be made here too.
    EXPECT_NE(std::string::npos, host.Banner().find("routes (3):\n"
                                                    "  GET     /echo\n"
                                                    "  POST    /echo\n"
                                                    "  GET     /echo/items/([^/]+)  (pattern)\n"))
        << host.Banner();
}

} // namespace
