/*
 * Checks how the archive browser's routes refuse callers: an unknown session, a token with another
 * scope, and a connection from a different loopback address. A test starts its own host process
 * and mints tokens from that host's state folder. Ordinary requests go through httplib, while the
 * address test writes raw HTTP to a socket so that it can choose the source address.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/common/guid.h"
#include "support/host_process.h"

namespace
{

const std::string kPrefix = "/api/archive_browser/v1";

// A fresh random id on each call, so the path names no session the host knows.
std::string NewSessionPath()
{
    Common::Guid id{};
    Common::Guid::Generate(id);
    return kPrefix + "/browse_sessions/" + Common::Guid::ToString(id);
}

TEST(ArchiveBrowserOverHttp, UnknownSessionAnswersNotFound)
{
    TestSupport::HostProcess host;
    const std::string token = TestSupport::MintTokenWithTool(host.StateDir(), "--uid alice --scope archive-browser:readonly");
    ASSERT_FALSE(token.empty());
    httplib::Client client("127.0.0.1", host.Port());
    httplib::Headers headers;
    headers.emplace("Authorization", "Bearer " + token);

    const auto closed = client.Delete(NewSessionPath(), headers);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, 404);
    // The body is JSON for an empty string followed by a line break, so it is not empty.
    EXPECT_EQ(closed->body, "\"\"\n");

    const auto result = client.Get(NewSessionPath(), headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(result->body.rfind("{\"error\":", 0), 0u) << result->body;
    EXPECT_NE(result->body.find("\"status\":\"failure\"}"), std::string::npos) << result->body;

    // This token is for the same user with another scope. The answer is 403 and not the 404 above,
    // so the scope decides before the unknown session does.
    httplib::Headers recovery;
    recovery.emplace("Authorization", "Bearer " + TestSupport::MintTokenWithTool(
                                                      host.StateDir(), "--uid alice --scope protection:recovery_user"));
    const auto refused = client.Get(NewSessionPath(), recovery);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, "Forbidden");
}

// One raw request from the given source address to the host; the answer's status and body.
std::pair<int, std::string> SendFrom(const char* source, const char* target, int port, const std::string& request)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system pick a free one when the address is bound.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, target, &to.sin_addr);
    // Binding before connecting is what fixes the source address. The write must take the whole
    // request at once; a short write counts as failure and gives status 0.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
    {
        if (fd >= 0)
            close(fd);
        return {0, "cannot talk to " + std::string(target)};
    }
    std::string text;
    char buffer[4096];
    // Reads until the host closes the connection, so the request has to carry "Connection: close"
    // or the loop would keep waiting.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    const std::size_t split = text.find("\r\n\r\n");
    // "HTTP/1.1 " is nine characters, and atoi stops at the next space: "HTTP/1.1 403 Forbidden"
    // gives 403. Any other start gives 0.
    const int status = text.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(text.c_str() + 9) : 0;
    return {status, split == std::string::npos ? text : text.substr(split + 4)};
}

TEST(ArchiveBrowserOverHttp, CallerFromAnotherLoopbackAddressIsRefused)
{
    TestSupport::HostProcess host({"--listen", "127.0.0.2"});
    const std::string token = TestSupport::MintTokenWithTool(host.StateDir(), "--uid alice --scope archive-browser:readonly");
    ASSERT_FALSE(token.empty());
    for (const std::string& line : {"POST " + kPrefix + "/stats", "DELETE " + NewSessionPath()})
    {
        // The content length of 2 matches the body "{}".
        const auto [status, body] =
            SendFrom("127.0.0.2", "127.0.0.2", host.Port(),
                     line + " HTTP/1.1\r\nHost: 127.0.0.2\r\nConnection: close\r\nContent-Length: 2\r\n"
                            "Authorization: Bearer " + token + "\r\n\r\n{}");
        EXPECT_EQ(status, 403) << line << ": " << body;
        // The body is empty here, unlike the "Forbidden" of a scope refusal.
        EXPECT_EQ(body, "") << line;
    }
}

} // namespace
