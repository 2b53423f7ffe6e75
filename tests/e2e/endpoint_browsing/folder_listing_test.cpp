/*
 * Lists folders through addon-host and checks paging, the pages kept between requests, and the
 * errors. A first request with a limit returns one page and the number of the next, and later
 * requests fetch the other pages by number until the session is closed. The first fixture serves
 * an open folder that can be reached through two roots. The second serves one that needs stored
 * credentials and checks that saved pages are bound to them.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "services/identity/credentials_file.h"
#include "services/identity/token_client.h"
#include "support/host_process.h"
#include "support/http_client.h"

namespace
{

// Both prefixes lead to the same sessions: a listing begun under one is continued under the other
// below.
const char* const kPrefixes[] = {"/api/endpoint_browser/v1", "/api/ulo/api/endpoint_browser/v1"};

// addon-host with an NFS root over a temporary folder; the same folder is reached from the local root.
class FolderListingOverHttp : public testing::Test
{
protected:
    // share_ is declared before host_, so the folder is filled by the time the host starts with
    // it.
    FolderListingOverHttp() : share_(MakeShare()), host_({"--nfs-root", share_}) {}
    ~FolderListingOverHttp() override { std::filesystem::remove_all(share_); }

    static std::string MakeShare()
    {
        const std::string share = TestSupport::MakeTempDir();
        for (const char* folder : {"/top", "/top/d1", "/top/d2", "/top/d3"})
            mkdir((share + folder).c_str(), 0700);
        std::ofstream(share + "/top/f1") << "1";
        std::ofstream(share + "/top/f2") << "22";
        return share;
    }

    std::string Token(const char* nameSpace, const char* role) const
    {
        StandIn::TokenRequest request;
        request.uid = "tester";
        request.scopes = {{nameSpace, role}};
        return StandIn::MintToken(StandIn::ReadTokenKey(host_.StateDir()), request, std::time(nullptr));
    }

    using Answer = TestSupport::HttpAnswer;

    Answer Send(const std::string& method, const std::string& path, const char* body, const std::string& token)
    {
        const std::string content = body ? body : "";
        // A null body sends no body at all, which differs from sending an empty object; the test
        // of a missing body depends on this.
        return TestSupport::SendJson(host_.Port(), method, path, token, body ? &content : nullptr);
    }

    Answer List(const char* prefix, const char* body, const std::string& query = "")
    {
        return Send("POST", std::string(prefix) + "/files/list" + (query.empty() ? "" : "?" + query), body, reader_);
    }

    std::string share_;
    TestSupport::HostProcess host_;
    // Token reads the key from the host's state folder, so this member must stay declared after
    // host_.
    std::string reader_ = Token("filesystem", "readonly");
};

TEST_F(FolderListingOverHttp, RootsBodyAndFilterChecks)
{
    for (const char* prefix : kPrefixes)
    {
        const Answer roots = List(prefix, "{}");
        EXPECT_EQ(roots.status, 200);
        // An empty object names no folder, and the answer is the list of roots, which has no
        // paging.
        EXPECT_EQ(roots.json["items"].size(), 4u);
        EXPECT_FALSE(roots.json.isMember("paging"));
        const Answer noBody = List(prefix, nullptr);
        EXPECT_EQ(noBody.status, 400);
        // rfind with position 0 tests for a prefix; what follows it is the parser's own wording
        // and is left open.
        EXPECT_EQ(noBody.json["message"].asString().rfind("Failed to parse request json: ", 0), 0u)
            << noBody.body;
        const Answer badFilter = List(prefix, "{}", "file_type=files");
        EXPECT_EQ(badFilter.status, 400);
        EXPECT_EQ(badFilter.json["message"], "Invalid parameter: file_type\nDetails: Invalid value\n");
    }
}

TEST_F(FolderListingOverHttp, PagesOfAFolderUntilTheSessionIsClosed)
{
    // No root is named, so the path is taken from the local root, as the key "local:" in the last
    // message shows.
    const std::string body = R"({"path": ")" + share_ + R"(/top"})";
    const Answer first = List(kPrefixes[1], body.c_str(), "limit=4");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json["items"].size(), 4u);
    // Pages count from 0. The folder has 5 entries, so with a limit of 4 page 0 holds four and
    // page 1 the one that is left.
    EXPECT_EQ(first.json["paging"]["after"], "1");
    const Answer second = List(kPrefixes[0], body.c_str(), "limit=4&after=1");
    EXPECT_EQ(second.json["items"].size(), 1u);
    EXPECT_EQ(second.json["paging"]["before"], "0");
    const Answer whole = List(kPrefixes[0], R"({"root": "nfs", "path": "top"})");
    EXPECT_EQ(whole.json["items"].size(), 5u);
    EXPECT_TRUE(whole.json["paging"].isNull());
    // Through the NFS root the paths begin at the share, and a folder, d1 to d3, comes before the
    // files f1 and f2.
    EXPECT_EQ(whole.json["items"][0]["path"].asString().rfind("/top/d", 0), 0u);

    // The whole NFS listing fitted on one page, so no page 1 was saved for it. The pages saved for
    // the same folder under the local root do not count, because the key holds the root and the
    // path as they were sent.
    const Answer unsaved = List(kPrefixes[0], R"({"root": "nfs", "path": "top"})", "after=1");
    EXPECT_EQ(unsaved.status, 400);
    EXPECT_EQ(unsaved.json["message"], "Argument 'nfs:top:3' is missing");

    // Closing the session drops its saved pages: the request that returned page 1 above now fails.
    const Answer closed = Send("DELETE", std::string(kPrefixes[0]) + "/browse_sessions/00000000-0000-0000-0000-000000000000",
                               nullptr, reader_);
    EXPECT_EQ(closed.status, 204);
    const Answer dropped = List(kPrefixes[0], body.c_str(), "limit=4&after=1");
    EXPECT_EQ(dropped.status, 400);
    EXPECT_EQ(dropped.json["message"], "Argument 'local:" + share_ + "/top:3' is missing");
}

TEST_F(FolderListingOverHttp, FailuresOfTheListingTask)
{
    // A file and a missing folder get the same code when listed. A path that leaves the root is
    // denied, and "smb" fails because this host was started without an SMB root.
    const struct
    {
        std::string body;
        int status;
        const char* member;
        std::string expected;
    } cases[] = {
        {R"({"root": "Local"})", 400, "message", "\"root\": \"Local\"."},
        {R"({"path": 7})", 500, "message", "Type is not convertible to string"},
        {R"({"root": "nfs", "path": "top/f1"})", 400, "serCode", "0x00040011"},
        {R"({"root": "nfs", "path": "missing"})", 400, "serCode", "0x00040011"},
        {R"({"root": "nfs", "path": "../"})", 401, "serCode", "0x00040014"},
        {R"({"root": "smb"})", 500, "serCode", "0x00040007"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        const Answer answer = List(kPrefixes[0], c.body.c_str());
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.json[c.member].asString(), c.expected) << answer.body;
    }
    // The token is valid and has a high role, but in another namespace than "filesystem", so it is
    // refused.
    const Answer refused = Send("POST", std::string(kPrefixes[0]) + "/files/list", "{}", Token("vault_manager", "admin"));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "Forbidden");
}

// addon-host whose SMB root, a temporary folder, needs the credentials stored under "right".
class ProtectedFolderOverHttp : public testing::Test
{
protected:
    // state_ is made before host_ and passed to it as its state folder, so the stored credentials
    // are in place when the host starts.
    ProtectedFolderOverHttp()
        : share_(MakeShare()), state_(MakeState()),
          host_({"--smb-root", share_, "--smb-credentials", state_ + "/smb.secret"}, state_)
    {
    }
    ~ProtectedFolderOverHttp() override { std::filesystem::remove_all(share_); }

    static std::string MakeShare()
    {
        const std::string share = TestSupport::MakeTempDir();
        mkdir((share + "/top").c_str(), 0700);
        for (const char* file : {"/top/f1", "/top/f2", "/top/f3"})
            std::ofstream(share + file) << "x";
        return share;
    }

    static std::string MakeState()
    {
        const std::string state = TestSupport::MakeTempDir();
        const auto secret = [](const std::string& path, const std::string& text) {
            std::ofstream(path) << text;
            chmod(path.c_str(), 0600);
        };
        // The root's own file has the user and the password on separate lines. The entry "wrong"
        // names the same user and differs in the password alone.
        secret(state + "/smb.secret", "alice\npw\n");
        secret(StandIn::CredentialsFile::FilePath(state),
               R"({"ulo": {"right": {"user": "alice", "password": "pw"}, "wrong": {"user": "alice", "password": "pv"}}})");
        return state;
    }

    TestSupport::HttpAnswer List(const char* credentials, const char* query)
    {
        StandIn::TokenRequest request;
        request.uid = "tester";
        request.scopes = {{"filesystem", "readonly"}};
        const std::string token =
            StandIn::MintToken(StandIn::ReadTokenKey(host_.StateDir()), request, std::time(nullptr));
        // The credentials argument is a piece of JSON that brings its own leading comma, so an
        // empty string gives a valid body without "creds_id".
        const std::string body =
            std::string(R"({"root": "smb", "path": "top")") + credentials + "}";
        return TestSupport::SendJson(host_.Port(), "POST", std::string(kPrefixes[0]) + "/files/list?" + query, token,
                                     &body);
    }

    std::string share_;
    std::string state_;
    TestSupport::HostProcess host_;
};

TEST_F(ProtectedFolderOverHttp, SavedPagesAreServedOnlyWithTheCredentialsTheyWereOpenedWith)
{
    const char right[] = R"(, "creds_id": "right")";
    const TestSupport::HttpAnswer first = List(right, "limit=2");
    // Three files with a limit of 2 leave a second page saved in the session, which the other
    // callers then try to reach.
    ASSERT_EQ(first.status, 200) << first.body;
    ASSERT_EQ(first.json["paging"]["after"], "1") << first.body;

    const struct
    {
        const char* credentials;
        int status;
        const char* serCode;
    } others[] = {
        {"", 400, "0x0004002f"},                        // the root asks for credentials
        {R"(, "creds_id": "wrong")", 401, "0x00040014"}, // the root refuses these
    };
    for (const auto& other : others)
    {
        SCOPED_TRACE(other.credentials);
        // A new listing, the saved next page and the way back to the first page must all be
        // refused alike. Otherwise a saved page would reach a caller whom the root itself turns
        // away.
        for (const char* query : {"limit=2", "limit=2&after=1", "before=0"})
        {
            const TestSupport::HttpAnswer refused = List(other.credentials, query);
            EXPECT_EQ(refused.status, other.status) << query << " " << refused.body;
            EXPECT_EQ(refused.json["serCode"], other.serCode) << query << " " << refused.body;
            EXPECT_FALSE(refused.json.isMember("items")) << query;
        }
    }
    // The refused requests in between must not have disturbed the saved pages: the third file is
    // still there, and going back gives the same first page.
    const TestSupport::HttpAnswer second = List(right, "limit=2&after=1");
    ASSERT_EQ(second.status, 200) << second.body;
    ASSERT_EQ(second.json["items"].size(), 1u) << second.body;
    EXPECT_EQ(second.json["paging"]["before"], "0");
    EXPECT_EQ(List(right, "before=0").json["items"], first.json["items"]);
}

} // namespace
