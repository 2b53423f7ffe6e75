/*
 * Runs the host with the test add-on and follows requests through token checks, routing and
 * handlers to the answer. Tokens are minted from the running host's own state directory, so they
 * are signed with the key it checks against.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <string>

#include "support/host_process.h"

namespace
{

// Mints a token with the host's key through addon-token.
std::string MintToken(const std::string& stateDir, const std::string& scopes)
{
    return TestSupport::MintTokenWithTool(stateDir, "--uid tester " + scopes);
}

class RoadOverHttp : public ::testing::Test
{
protected:
    // The host is declared before the client and so is started first, which the client needs for
    // its port.
    RoadOverHttp() : host({"--addon", ROAD_ADDON_PATH}), client("127.0.0.1", host.Port()) {}

    httplib::Result Get(const std::string& path, const std::string& token)
    {
        httplib::Headers headers;
        // An empty token leaves the header out altogether, which is what the anonymous request
        // relies on.
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        return client.Get(path.c_str(), headers);
    }

    TestSupport::HostProcess host;
    httplib::Client client;
};

TEST_F(RoadOverHttp, TokensFromTheHostKeyAreAuthorisedByScope)
{
    const std::string reader = MintToken(host.StateDir(), "--scope generic:readonly");
    const std::string writer = MintToken(host.StateDir(), "--scope generic:readwrite");
    const std::string other = MintToken(host.StateDir(), "--scope filesystem:readonly");
    // With an empty token Get would send no header, and the later answers would be misleading.
    ASSERT_FALSE(reader.empty());

    auto read = Get("/road/read", reader);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 200);
    EXPECT_EQ(read->body, "\"read\"\n");
    EXPECT_EQ(read->get_header_value("Content-Type"), "application/json");

    // A valid token of another scope gets 403, while a missing or altered one gets 401.
    auto refused = Get("/road/read", other);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, "Forbidden");

    auto anonymous = Get("/road/read", "");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 401);
    EXPECT_EQ(anonymous->body, "Authorization header not found");

    // A changed signature is refused by the host's validation (the last symbol of a part may carry only
    // padding bits, so change one further in).
    std::string forged = reader;
    char& symbol = forged[forged.size() - 8];
    // Choosing between two letters makes sure the symbol really changes, even when it was already
    // 'A'.
    symbol = symbol == 'A' ? 'B' : 'A';
    auto bad = Get("/road/read", forged);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);

    httplib::Headers headers{{"Authorization", "Bearer " + writer}};
    auto item = client.Post("/road/items/abc", headers, "", "application/json");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->status, 201);
    EXPECT_EQ(item->body, "{\"item\":\"abc\"}\n");

    // The reader may call this route, so the 400 comes from the handler's exception and not from
    // authorisation.
    auto failed = Get("/road/fail", reader);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 400);
}

} // namespace
