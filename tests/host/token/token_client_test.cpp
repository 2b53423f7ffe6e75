/*
 * Mints tokens, has the token client validate them, and compares the reported scope entries, or
 * the exact error, with what is expected. The fixture makes a key in a fresh directory and puts a
 * client holding that key in a component root, where the tests look it up; tests of the remembered
 * tokens build their own client. Signed makes tokens with claims chosen freely, and Entries turns
 * the client's callbacks into a list of strings. The last tests check the key file and then run
 * the two command-line programs, which share a key through a state directory.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/jwt/jwt_test_util.h"
#include "core/network/jwt/api.h"
#include "enterprise/common/runtime/service_holder.h"
#include "enterprise/rest_api/common/token_validator.h"
#include "services/component_root.h"
#include "services/identity/token_client.h"
#include "support/host_process.h"

namespace
{

using JwtTest::ErrorOf;

int64_t Now()
{
    return static_cast<int64_t>(std::time(nullptr));
}

// A fresh directory, removed with its key files at the end of the test.
struct StateDir
{
    ~StateDir() { std::filesystem::remove_all(path); }
    const std::string path = TestSupport::MakeTempDir();
};

// No lifetime is set, so the token gets the default of 3600 seconds. This is why a token minted
// 7200 seconds ago has expired in the tests below, while one minted 600 seconds ahead is not valid
// yet.
StandIn::TokenRequest Demo()
{
    StandIn::TokenRequest request;
    request.uid = "demo";
    request.tenant = "T";
    request.scopes = {{"generic", "readonly"}, {"vault_manager", "admin"}};
    return request;
}

// The base64url alphabet in its standard order, so a symbol's index here is its six-bit value.
const char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// An HS256 token over the claims, signed with the key.
std::string Signed(const StandIn::TokenKey& key, const std::string& claims)
{
    // The signature covers the encoded header, the dot and the encoded claims exactly as they
    // stand in the token, not the decoded JSON.
    const std::string input = JwtTest::Base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + JwtTest::Base64Url(claims);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
         input.size(), mac, &length);
    // The buffer has room for the largest digest, but HMAC sets length to the 32 bytes of SHA-256,
    // and just those go into the token.
    return input + "." + JwtTest::Base64Url(std::vector<uint8_t>(mac, mac + length));
}

// Joins the fields of each entry with slashes, so an empty field stays visible: tenant T, name
// generic, no third field and role readonly give "T/generic//readonly". Answering true asks for
// the next entry, and the outcome goes to result, replacing what was there.
std::vector<std::string> Entries(QuorinClient::Client& client, const std::string& token, Common::Error& result)
{
    std::vector<std::string> entries;
    result = client.ValidateToken(token, [&](const std::string& tid, const std::string& ns, const std::string& rp,
                                             const std::string& role) {
        entries.push_back(tid + "/" + ns + "/" + rp + "/" + role);
        return true;
    });
    return entries;
}

class TokenClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The key must exist before the client is made, because the client is given the key itself
        // and not the directory.
        key = StandIn::EnsureTokenKey(stateDir.path);
        components.Add(StandIn::kQuorinClientComponent, std::make_shared<StandIn::QuorinTokenClient>(key));
    }

    // The client as the add-on finds it: component 722 cast by its type key.
    QuorinClient::Client* Client()
    {
        // The string is the mangled name of the type "pointer to QuorinClient::Client", so it must
        // change if the class or its namespace is renamed.
        return Runtime::ServiceHolder(&components).Get<QuorinClient::Client>(722, "PN12QuorinClient6ClientE");
    }

    StateDir stateDir;
    StandIn::TokenKey key;
    StandIn::ComponentRoot components;
};

TEST_F(TokenClientTest, GoodTokenReportsItsScopeEntries)
{
    Http::QuorinValidator validator(Client());
    Json::Value claims;
    validator.ValidateAndQueryClaims(StandIn::MintToken(key, Demo(), Now()), claims);
    ASSERT_EQ(claims["scope"].size(), 2u);
    EXPECT_EQ(claims["scope"][0]["tid"], "T");
    EXPECT_EQ(claims["scope"][0]["rn"], "generic");
    EXPECT_EQ(claims["scope"][0]["role"], "readonly");
    EXPECT_EQ(claims["scope"][1]["rn"], "vault_manager");
    EXPECT_EQ(claims["scope"][1]["role"], "admin");
    // The claims the validator rebuilt from the callbacks must also be readable by the library's
    // own payload parser.
    EXPECT_EQ(Network::JWT::MakePayload(claims)->scopes.size(), 2u);
}

TEST_F(TokenClientTest, CallbackAnsweringFalseStopsTheReport)
{
    int calls = 0;
    // The callback answers false on its first call, since 1 > 5 is false. The token has two
    // entries, so a client that ignored the answer would reach two calls. Stopping early is not an
    // error.
    const Common::Error result = Client()->ValidateToken(
        StandIn::MintToken(key, Demo(), Now()), [&](auto&, auto&, auto&, auto&) { return ++calls > 5; });
    EXPECT_FALSE(result.Failed());
    EXPECT_EQ(calls, 1);
}

TEST_F(TokenClientTest, InvalidTokensAreRefusedWithTheReason)
{
    const std::string good = StandIn::MintToken(key, Demo(), Now());
    // The header and the claims with the dot between them, but without the dot before the
    // signature.
    const std::string body = good.substr(0, good.rfind('.'));
    // A key of the right length, 32 bytes of value 7, so that only its content differs from the
    // real one.
    StandIn::TokenKey otherKey(32, 7);
    const std::string header = JwtTest::Base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const std::string forged = header + "." + JwtTest::Base64Url(R"({"uid":"admin","scope":[]})");
    // The last symbol of a signature (32 bytes) or of a 16-byte header carries unused bits; a lax reader
    // reads the same bytes when one is set.
    const auto respell = [](std::string text) {
        // 32 bytes are 256 bits: 42 symbols carry 252, and the last carries 4 with 2 bits unused.
        // For the 16-byte header the last symbol carries 2 bits with 4 unused. Setting the lowest
        // bit thus changes the text but not the bytes, as when E (4) becomes F (5).
        text.back() = kSymbols[std::string(kSymbols).find(text.back()) | 1u];
        return text;
    };
    // The messages show which check refused a token, and so the order of the checks. A bad header
    // is reported although the signature no longer fits either, and the swapped payload is
    // reported for its signature although it also has no "exp". Cases about the claims must
    // therefore be signed with the right key.
    const struct
    {
        const char* name;
        std::string token;
        const char16_t* message;
    } cases[] = {
        // The reader throws past its nesting limit; it stays usable for the tokens that follow.
        {"header nested too deeply",
         JwtTest::Base64Url(std::string(5000, '[') + std::string(5000, ']')) + "." + good.substr(good.find('.') + 1),
         u"the token header is not a JSON object in base64url"},
        {"other key", StandIn::MintToken(otherKey, Demo(), Now()), u"the token signature does not verify"},
        {"payload swapped", forged + good.substr(good.rfind('.')), u"the token signature does not verify"},
        {"signature cut", body + "." + good.substr(good.rfind('.') + 1, 20),
         u"the token signature does not verify"},
        {"no signature", body + ".", u"the token signature does not verify"},
        {"expired", StandIn::MintToken(key, Demo(), Now() - 7200), u"the token has expired"},
        {"not yet valid", StandIn::MintToken(key, Demo(), Now() + 600), u"the token is not valid yet"},
        {"alg none", JwtTest::Token(R"({"alg":"none"})", R"({"uid":"admin"})"),
         u"the token is not signed with HS256"},
        {"two parts", body, u"the token is not a compact JSON Web Token"},
        {"empty", "", u"the token is not a compact JSON Web Token"},
        {"header not JSON", JwtTest::Base64Url("not json") + "." + good.substr(good.find('.') + 1),
         u"the token header is not a JSON object in base64url"},
        {"signature with unused bits set", respell(good), u"the token signature does not verify"},
        {"header with unused bits set", respell(JwtTest::Base64Url(R"({"alg":"HS256"} )")) + good.substr(good.find('.')),
         u"the token header is not a JSON object in base64url"},
        {"no exp", Signed(key, R"({"uid":"demo","scope":[]})"), u"the token has no \"exp\""},
        {"exp not a number", Signed(key, R"({"uid":"demo","exp":"soon"})"),
         u"the token's \"exp\" is not a number of seconds"},
    };
    Http::QuorinValidator validator(Client());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Json::Value claims;
        // The validator reports a refusal by throwing, and ErrorOf turns that into an error that
        // can be compared.
        const Common::Error error = ErrorOf([&] { validator.ValidateAndQueryClaims(c.token, claims); });
        EXPECT_EQ(error.Code(), StandIn::kTokenRejectedCode);
        EXPECT_EQ(error.Message(), c.message);
        // A refused token must leave the caller's claims as they were, here null, so that nothing
        // from it can be used by mistake.
        EXPECT_TRUE(claims.isNull());
    }
}

TEST_F(TokenClientTest, OnlyAListOfScopeEntriesIsReported)
{
    // The expiry lies ahead and is put into the JSON as a bare number, so these tokens are valid
    // apart from their odd scopes.
    const std::string exp = std::to_string(Now() + 600);
    Common::Error result;
    // The object gives one entry with its missing fields empty, and the number 7 beside it is
    // passed over.
    EXPECT_EQ(Entries(*Client(), Signed(key, R"({"uid":"d","exp":)" + exp + R"(,"scope":[{"rn":"x"},7]})"), result),
              std::vector<std::string>{"/x//"});
    EXPECT_TRUE(Entries(*Client(), Signed(key, R"({"uid":"d","exp":)" + exp + R"(,"scope":{"a":{"rn":"x"}}})"), result)
                    .empty());
    // A scope that is not a list leaves the token valid; it just grants nothing.
    EXPECT_FALSE(result.Failed());
}

TEST_F(TokenClientTest, ARememberedTokenGivesItsEntriesAndStillExpires)
{
    // The cache has room for two tokens, so both tokens used here can stay remembered.
    StandIn::QuorinTokenClient client(key, 2);
    StandIn::TokenRequest request = Demo();
    request.ttlSeconds = 1;
    const int64_t minted = Now();
    const std::string shortLived = StandIn::MintToken(key, request, minted);
    const std::string other = StandIn::MintToken(key, Demo(), Now());
    const std::vector<std::string> expected = {"T/generic//readonly", "T/vault_manager//admin"};
    Common::Error result;
    // The first round verifies the tokens and the second finds them already known. Both rounds
    // must give the same entries.
    for (int use = 0; use < 2; ++use)
    {
        EXPECT_EQ(Entries(client, shortLived, result), expected);
        EXPECT_FALSE(result.Failed());
        EXPECT_EQ(Entries(client, other, result), expected);
    }
    // The same claims under another signature are not the remembered token.
    EXPECT_TRUE(Entries(client, other.substr(0, other.rfind('.') + 1) + "AAAA", result).empty());
    // Had the client looked up the claims without the signature, it would have answered from the
    // cache here.
    EXPECT_EQ(result.Message(), u"the token signature does not verify");

    // The token expires in the second minted + 1, and it counts as expired from that second on.
    // The wait ends as soon as the clock reaches it.
    while (Now() < minted + 1)
        usleep(50 * 1000);
    EXPECT_TRUE(Entries(client, shortLived, result).empty());
    EXPECT_EQ(result.Message(), u"the token has expired");
    // The expiry of one remembered token does not affect the other.
    EXPECT_EQ(Entries(client, other, result), expected);
}

// Threads verifying, remembering and evicting at once (a cache of two for four tokens); the thread
// sanitizer run sees any access to the cache outside its lock.
TEST_F(TokenClientTest, ConcurrentUsesOfTheRememberedTokensAgree)
{
    StandIn::QuorinTokenClient client(key, 2);
    std::vector<std::string> tokens;
    for (const char* uid : {"a", "b", "c", "d"})
    {
        StandIn::TokenRequest request = Demo();
        request.uid = uid;
        tokens.push_back(StandIn::MintToken(key, request, Now()));
    }
    const std::vector<std::string> expected = {"T/generic//readonly", "T/vault_manager//admin"};
    // The threads only count their mismatches, and the test thread checks the sum once after
    // joining them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int use = 0; use < 300; ++use)
            {
                Common::Error result;
                // Each thread starts at a different place and steps through the four tokens in
                // turn. As two fit in the cache, tokens are evicted and verified again throughout
                // the run.
                if (Entries(client, tokens[static_cast<std::size_t>(t + use) % tokens.size()], result) != expected ||
                    result.Failed())
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(TokenClientTest, MintedTokensAreStandardHs256)
{
    // The library's own decoder, given the same raw key bytes as an HMAC key, checks the token
    // independently of the client. EVP_PKEY_free is passed along to release the key object.
    const Network::JWT::Key libraryKey(
        EVP_PKEY_new_mac_key(EVP_PKEY_HMAC, nullptr, key.data(), static_cast<int>(key.size())),
        EVP_PKEY_free);
    StandIn::TokenRequest request = Demo();
    request.sub = "subject";
    const auto payload = Network::JWT::Decode(StandIn::MintToken(key, request, Now()), libraryKey, {});
    EXPECT_EQ(payload->userId, u"demo");
    EXPECT_EQ(payload->subject, u"subject");
    EXPECT_EQ(payload->expiresAt.Seconds() - payload->notBefore.Seconds(), 3600);
    ASSERT_EQ(payload->scopes.size(), 2u);
    EXPECT_EQ(payload->scopes[1].tid, u"T");
}

TEST(TokenKey, CreatedOnceWithOwnerOnlyPermissions)
{
    const StateDir temp;
    const std::string& dir = temp.path;
    // Reading does not create a key: without a file it throws, and EnsureTokenKey is the call that
    // makes one.
    EXPECT_ANY_THROW(StandIn::ReadTokenKey(dir));
    const StandIn::TokenKey key = StandIn::EnsureTokenKey(dir);
    EXPECT_EQ(key.size(), 32u);
    struct stat info;
    ASSERT_EQ(stat(StandIn::TokenKeyPath(dir).c_str(), &info), 0);
    // The mask drops the file type from the mode, leaving the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second call must return the existing key. A new one would make the tokens already minted
    // fail their check.
    EXPECT_EQ(StandIn::EnsureTokenKey(dir), key);
    EXPECT_EQ(StandIn::ReadTokenKey(dir), key);
    // Another directory gets another key. The temporary StateDir lives until the end of this
    // statement, so its directory exists during the call.
    EXPECT_NE(StandIn::EnsureTokenKey(StateDir().path), key);

    // The unnamed stream is closed at the end of the statement, so the five bytes are in the file
    // before it is read. A key of the wrong length is refused, not used.
    std::ofstream(StandIn::TokenKeyPath(dir), std::ios::trunc) << "short";
    EXPECT_ANY_THROW(StandIn::ReadTokenKey(dir));
}

// Runs a command and answers its standard output and exit status.
std::pair<std::string, int> RunCommand(const std::string& command)
{
    const TestSupport::CommandRun run = TestSupport::RunCommand(command);
    // The raw status also holds how the process ended, and WEXITSTATUS takes out the exit code,
    // which has a meaning when the command ended by itself.
    return {run.output, WEXITSTATUS(run.status)};
}

TEST(AddonToken, MintsWithTheKeyTheHostCreated)
{
    const StateDir temp;
    const std::string dir = temp.path + "/state";
    // The directory has no key yet. The tool must exit with 1 and print nothing on standard
    // output, where a script would look for the token.
    EXPECT_EQ(RunCommand(std::string(ADDON_TOKEN_PATH) + " --state-dir " + dir +
                         " --uid u --scope a:b 2>/dev/null"),
              std::make_pair(std::string(), 1));
    // The host creates the key and ends. The rest of the test needs that key, so a failure stops
    // it here.
    ASSERT_EQ(RunCommand(std::string(ADDON_HOST_PATH) + " --init-only --state-dir " + dir).second, 0);

    const auto [out, status] =
        RunCommand(std::string(ADDON_TOKEN_PATH) + " --state-dir " + dir +
                   " --uid u7 --scope generic:readonly --scope :agent --tenant T9 --ttl 60");
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.find('\n'), out.size() - 1); // the token alone on one line
    const std::string token = out.substr(0, out.size() - 1);

    // The key is read from the file the host wrote, so the token is checked with what both
    // programs share.
    StandIn::QuorinTokenClient client(StandIn::ReadTokenKey(dir));
    std::vector<std::string> entries;
    const Common::Error result = client.ValidateToken(
        token,
        [&](const std::string& tid, const std::string& ns, const std::string&, const std::string& role)
        {
            entries.push_back(tid + "/" + ns + "/" + role);
            return true;
        });
    EXPECT_FALSE(result.Failed());
    // The scope ":agent" has nothing before the colon, so its name is empty and its entry reads
    // "T9//agent".
    EXPECT_EQ(entries, (std::vector<std::string>{"T9/generic/readonly", "T9//agent"}));
    // No key is given because this call just reads the claims; the client has already checked the
    // signature above.
    const auto payload = Network::JWT::Decode(token, nullptr, {});
    EXPECT_EQ(payload->userId, u"u7");
    EXPECT_EQ(payload->expiresAt.Seconds() - payload->issuedAt.Seconds(), 60);
}

} // namespace
