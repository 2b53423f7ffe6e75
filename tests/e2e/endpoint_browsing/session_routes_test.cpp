/*
 * Checks that the browse_sessions routes are registered for GET and DELETE under both prefixes,
 * and which callers they let in. One test reads the route table from the host's start-up banner;
 * the other sends real requests with tokens of different scopes. Session ids are freshly
 * generated, so a caller who passes the access check is answered 404, which sets it apart from the
 * 401 and 403 refusals.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>
#include <string>

#include "core/common/guid.h"
#include "services/identity/token_client.h"
#include "support/host_process.h"

namespace
{

const char* const kPrefixes[] = {"/api/endpoint_browser/v1", "/api/ulo/api/endpoint_browser/v1"};

class SessionRoutesOverHttp : public testing::Test
{
protected:
    std::string Token(const char* nameSpace, const char* role) const
    {
        StandIn::TokenRequest request;
        request.uid = "tester";
        request.scopes = {{nameSpace, role}};
        return StandIn::MintToken(StandIn::ReadTokenKey(host_.StateDir()), request, std::time(nullptr));
    }

    httplib::Result Send(const std::string& method, const std::string& path, const std::string& token)
    {
        httplib::Client client("127.0.0.1", host_.Port());
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        // Any method other than "GET" is sent as DELETE.
        return method == "GET" ? client.Get(path, headers) : client.Delete(path, headers);
    }

    // The id is well formed, so it fits the route's pattern, but random, so no session has it.
    static std::string SessionPath(const char* prefix)
    {
        Common::Guid id{};
        Common::Guid::Generate(id);
        return std::string(prefix) + "/browse_sessions/" + Common::Guid::ToString(id);
    }

    // At log level 1 the host prints its route table.
    TestSupport::HostProcess host_{{"--log-level", "1"}};
};

TEST_F(SessionRoutesOverHttp, HostListsBothSessionRoutesUnderBothPrefixes)
{
    for (const char* prefix : kPrefixes)
    {
        // This is searched for as plain text in the banner, not run as a regular expression, so it
        // must equal the registered pattern character for character.
        const std::string pattern =
            std::string(prefix) + "/browse_sessions/([0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12})$";
        for (const char* method : {"GET", "DELETE"})
        {
            // Pads the method to the table's eight columns: GET gets 4 + 1 spaces, DELETE 1 + 1.
            const std::string line =
                std::string(method) + std::string(7 - std::strlen(method), ' ') + " " + pattern;
            EXPECT_NE(host_.Banner().find(line), std::string::npos) << line;
        }
    }
}

TEST_F(SessionRoutesOverHttp, ReadRoleReachesTheSessionRoutesOthersAreRefused)
{
    const std::string reader = Token("generic", "readonly");
    const std::string stranger = Token("vault_manager", "admin");
    for (const char* prefix : kPrefixes)
    {
        const auto status = Send("GET", SessionPath(prefix), reader);
        // A failed connection gives an empty result, and dereferencing it below would be invalid,
        // so the test stops here.
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status, 404);
        EXPECT_NE(status->body.find("\"status\":\"failure\""), std::string::npos) << status->body;

        const auto close = Send("DELETE", SessionPath(prefix), reader);
        ASSERT_TRUE(close);
        EXPECT_EQ(close->status, 404);
        EXPECT_EQ(close->body, "\"\"\n");

        for (const char* method : {"GET", "DELETE"})
        {
            // The token is valid but its scope is for another namespace, hence 403; the call
            // without a token below gets 401.
            const auto refused = Send(method, SessionPath(prefix), stranger);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->status, 403);
            EXPECT_EQ(refused->body, "Forbidden");
            const auto anonymous = Send(method, SessionPath(prefix), "");
            ASSERT_TRUE(anonymous);
            EXPECT_EQ(anonymous->status, 401);
        }
    }
}

} // namespace
