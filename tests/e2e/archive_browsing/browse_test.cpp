/*
 * Runs the addon host as a separate process over a store built on disk and browses its archives
 * through HTTP as two users. The fixture writes the store and the faults file, then starts the
 * host, then mints the tokens; tests build a JSON body, post it and compare status and answer. The
 * session id is chosen by the client, and the same id in a later request continues that session. A
 * gate file, absent at first, holds back the listing of the "slow" folder until a test creates it.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include <json/reader.h>
#include <json/writer.h>

#include "core/common/guid.h"
#include "services/identity/token_client.h"
#include "support/host_process.h"
#include "support/http_client.h"
#include "support/store_builder.h"

namespace
{

const std::string kBrowse = "/api/archive_browser/v1/browse_sessions";
const char kCredential[] = "5E5E5E5E-0000-4000-8000-000000000002";

// Request bodies, URL paths and expected answers use this one spelling of an id, so they can be
// compared as plain text.
std::string Upper(const Common::Guid& id)
{
    return Common::Guid::ToString(id);
}

// A store with an open archive (a folder "docs" of five entries and a file), a password-protected one, and
// addon-host over it with the faults file; tokens for two users.
class BrowseOverHttp : public testing::Test
{
protected:
    BrowseOverHttp()
    {
        StandIn::ArchiveEntry open;
        archiveId_ = store_.AddArchive(open);
        StandIn::BackupEntry backup;
        // Returns the folder that holds the backup's content and fills in the backup id through
        // the pointer. Files written below that folder become the entries to browse.
        const std::string content = store_.AddBackup(archiveId_, backup, &backupId_);
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            TestSupport::StoreBuilder::WriteFile(content, std::string("docs/") + name, "0123456789");
        // The file is there only to make "sub" exist as a folder, the fifth entry of "docs".
        TestSupport::StoreBuilder::WriteFile(content, "docs/sub/x", "");
        TestSupport::StoreBuilder::WriteFile(content, "slow/x", "");
        StandIn::ArchiveEntry locked;
        lockedId_ = store_.AddArchive(locked, "pw");
        store_.AddBackup(lockedId_, StandIn::BackupEntry{}, &lockedBackupId_);

        faultsFile_ = store_.StateDir() + "/faults.json";
        gateFile_ = store_.StateDir() + "/go";
        // The raw string keeps both backslashes, which JSON reads as one, so the subject is slow\x
        // with the separator that item paths use. The stream is a temporary, closed at the end of
        // the statement, so the file is complete before the host starts.
        std::ofstream(faultsFile_) << R"({"faults":[{"point":"view.entry","subject":"slow\\x","gate":"slow",)"
                                   << R"("gate_file":")" << gateFile_ << R"(","gate_timeout_ms":120000}]})";
        host_ = std::make_unique<TestSupport::HostProcess>(
            std::vector<std::string>{"--state-dir", store_.StateDir(), "--faults", faultsFile_});
        alice_ = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid alice --scope archive-browser:readonly");
        bob_ = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid bob --scope archive-browser:readonly");
    }

    // Without a session pointer the body has no "session_id" member at all.
    Json::Value Body(const std::string& item, const Common::Guid* session = nullptr) const
    {
        Json::Value body(Json::objectValue);
        body["vault_id"] = Upper(store_.VaultId());
        body["archive_id"] = Upper(archiveId_);
        body["backup_id"] = Upper(backupId_);
        body["item"] = item;
        if (session)
            body["session_id"] = Upper(*session);
        return body;
    }

    // Sends the text as it is, which lets the refusal cases post broken JSON such as "{". The
    // overload below serialises a value and ends up here.
    TestSupport::HttpAnswer Post(const std::string& query, const std::string& body, const std::string& token)
    {
        return TestSupport::SendJson(host_->Port(), "POST", kBrowse + query, token, &body, 90);
    }
    TestSupport::HttpAnswer Post(const std::string& query, const Json::Value& body, const std::string& token)
    {
        return Post(query, Json::FastWriter().write(body), token);
    }

    // Declared before the host so that it is destroyed after it: members go in reverse order, and
    // the host works on this store's folder.
    TestSupport::StoreBuilder store_;
    Common::Guid archiveId_{}, backupId_{}, lockedId_{}, lockedBackupId_{};
    std::string faultsFile_, gateFile_;
    // A pointer, because the host can start only once the constructor body has written the store
    // and the faults file.
    std::unique_ptr<TestSupport::HostProcess> host_;
    std::string alice_, bob_;
};

TEST_F(BrowseOverHttp, PagesOfAFolderInASessionTheClientNames)
{
    Common::Guid session{};
    Common::Guid::Generate(session);
    // Two of the five entries are asked for, so a second page has to follow.
    const TestSupport::HttpAnswer first = Post("?limit=2", Body("docs", &session), alice_);
    ASSERT_EQ(first.status, 200) << first.body;
    // JsonCpp returns member names sorted, so this checks the exact set of members and not their
    // order in the answer.
    EXPECT_EQ(first.json.getMemberNames(), (std::vector<std::string>{"items", "paging"}));
    // The cursor counts the entries passed so far: "2" after the first page of two, and "4" once
    // after=2 has returned two more.
    EXPECT_EQ(first.json["paging"]["cursors"]["after"], "2");
    ASSERT_EQ(first.json["items"].size(), 2u);
    // The checks branch on the name, not the position, so they hold whichever page "sub" lands on.
    for (const Json::Value& item : first.json["items"])
    {
        const std::string name = item["name"].asString();
        EXPECT_EQ(item["path"], "docs\\" + name);
        EXPECT_EQ(item["type"], "archive");
        EXPECT_TRUE(item["lastChange"].isUInt64());
        if (name == "sub")
        {
            EXPECT_EQ(item["fileType"], "directory");
            EXPECT_FALSE(item.isMember("meta"));
        }
        else
        {
            EXPECT_EQ(item["fileType"], "regular");
            // The length of "0123456789", the content given to the four files.
            EXPECT_EQ(item["size"], 10);
            // The flag is compared as the string "false", not as a JSON boolean.
            EXPECT_EQ(item["meta"]["isNotarized"], "false");
        }
    }
    const TestSupport::HttpAnswer second = Post("?limit=2&after=2", Body("docs", &session), alice_);
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(second.json["paging"]["cursors"]["after"], "4");
    ASSERT_EQ(second.json["items"].size(), 2u);
    // The first entry of the second page must differ from both entries of the first, so a page
    // that overlaps there or starts over fails.
    EXPECT_NE(second.json["items"][0]["name"], first.json["items"][0]["name"]);
    EXPECT_NE(second.json["items"][0]["name"], first.json["items"][1]["name"]);

    // Bob's token has the same scope as Alice's, so what refuses him is the owner of the session.
    const TestSupport::HttpAnswer stranger = Post("?limit=2", Body("docs", &session), bob_);
    EXPECT_EQ(stranger.status, 403) << stranger.body;
    EXPECT_NE(stranger.body.find("Invalid userid='bob'"), std::string::npos) << stranger.body;
}

TEST_F(BrowseOverHttp, RefusalsNameWhatIsWrong)
{
    Json::Value noVault = Body("docs");
    noVault.removeMember("vault_id");
    Json::Value unknown = Body("docs");
    Common::Guid missing{};
    Common::Guid::Generate(missing);
    unknown["backup_id"] = Upper(missing);
    Json::Value locked = Body("");
    // Both ids are replaced, so the request names an existing backup in the protected archive and
    // fails for the missing password, not for an unknown id.
    locked["archive_id"] = Upper(lockedId_);
    locked["backup_id"] = Upper(lockedBackupId_);
    struct Case
    {
        const char* label;
        std::string query;
        std::string body;
        int status;
        std::string text; // found in the answer
    };
    // The texts are searched in the raw answer, where a line break inside a JSON string is the two
    // characters \n; hence the doubled backslash here. Field names and file types are
    // case-sensitive: "Name" and "Directory" are refused. A missing vault id is reported like an
    // empty one, as not a GUID.
    const Case cases[] = {
        {"order field case", "?order=asc(Name)", Json::FastWriter().write(Body("docs")), 400,
         "Invalid parameter: Name\\nDetails: Sorting by specified field is unsupported.\\n"},
        {"file type case", "?file_type=Directory", Json::FastWriter().write(Body("docs")), 400,
         "Invalid parameter: file_type\\nDetails: Invalid value\\n"},
        {"mask", "?file_mode_exclude_mask=zz", Json::FastWriter().write(Body("docs")), 400,
         "Details: Invalid hex string: zz\\n"},
        {"both cursors", "?after=1&before=2", Json::FastWriter().write(Body("docs")), 400,
         "'before' and 'after' are mutually exclusive parameters"},
        {"array body", "", "[]", 400, "Body type mismatch."},
        {"broken body", "", "{", 400, "Failed to parse request json: "},
        {"no vault", "", Json::FastWriter().write(noVault), 400, "Invalid parameter: vault_id\\nDetails: Not a GUID: ''\\n"},
        {"unknown backup", "", Json::FastWriter().write(unknown), 404,
         "slice='" + Upper(missing) + "' not found archiveId='" + Upper(archiveId_) + " vaultId='" +
             Upper(store_.VaultId()) + "' "},
        {"file as folder", "", Json::FastWriter().write(Body("docs\\a.txt")), 400, "\"serCode\":\"0x00040011"},
        {"no password", "", Json::FastWriter().write(locked), 400, "passwordRequired"},
    };
    for (const Case& c : cases)
    {
        // The body is a string, so it goes out unchanged and the malformed rows reach the host's
        // parser.
        const TestSupport::HttpAnswer answer = Post(c.query, c.body, alice_);
        EXPECT_EQ(answer.status, c.status) << c.label << ": " << answer.body;
        EXPECT_NE(answer.body.find(c.text), std::string::npos) << c.label << ": " << answer.body;
    }
}

// A zero byte in "uid" refuses the token: "alice\0x" never reads as "alice".
TEST_F(BrowseOverHttp, UidWithAZeroReachesNoOtherUsersSession)
{
    Common::Guid session{};
    Common::Guid::Generate(session);
    // Alice opens the session first, so that there is something another token could wrongly reach.
    const TestSupport::HttpAnswer opened = Post("", Body("docs", &session), alice_);
    ASSERT_EQ(opened.status, 200) << opened.body;
    StandIn::TokenRequest request;
    // The length is needed: without it the string would end at the zero byte and be plain "alice".
    // The seven bytes are the five letters, the zero and "x"; the escape ends at "x" because that
    // is no octal digit.
    request.uid = std::string("alice\0x", 7);
    request.scopes = {{"archive-browser", "readonly"}};
    // Minted in the test because a command-line argument cannot carry a zero byte. The key comes
    // from the host's own state folder.
    const std::string zero = StandIn::MintToken(StandIn::ReadTokenKey(store_.StateDir()), request, std::time(nullptr));

    const std::string target = kBrowse + "/" + Upper(session);
    const TestSupport::HttpAnswer read = Post("", Body("docs", &session), zero);
    const TestSupport::HttpAnswer fetched = TestSupport::SendJson(host_->Port(), "GET", target, zero, nullptr);
    const TestSupport::HttpAnswer closed = TestSupport::SendJson(host_->Port(), "DELETE", target, zero, nullptr);
    for (const TestSupport::HttpAnswer* answer : {&read, &fetched, &closed})
    {
        EXPECT_EQ(answer->json["serCode"], "0x027b0006") << answer->body; // the token's refusal
        EXPECT_EQ(answer->body.find("a.txt"), std::string::npos) << answer->body;
    }
    // The 204 shows that the session survived the refused DELETE and still belongs to Alice.
    EXPECT_EQ(TestSupport::SendJson(host_->Port(), "DELETE", target, alice_, nullptr).status, 204);
}

TEST_F(BrowseOverHttp, SlowListingIsFetchedLaterByItsOwnerOnly)
{
    Common::Guid session{};
    Common::Guid::Generate(session);
    const std::string body = Json::FastWriter().write(Body("slow", &session));
    // Uses httplib directly because the Location and Retry-After headers of the answer are checked
    // as well.
    httplib::Client client("127.0.0.1", host_->Port());
    client.set_read_timeout(90, 0);
    const auto started =
        client.Post(kBrowse.c_str(), {{"Authorization", "Bearer " + alice_}}, body, "application/json");
    ASSERT_TRUE(started);
    // The gate file does not exist yet, so the listing cannot finish and the host answers 202 with
    // the place to fetch the result.
    EXPECT_EQ(started->status, 202) << started->body;
    EXPECT_EQ(started->get_header_value("Location"), kBrowse + "/" + Upper(session));
    EXPECT_EQ(started->get_header_value("Retry-After"), "5");
    EXPECT_EQ(started->body, "{\"session_id\":\"" + Upper(session) + "\"}\n");

    // The same session id again while the listing runs: the second request is refused and does not
    // queue.
    const TestSupport::HttpAnswer again = Post("", body, alice_);
    EXPECT_EQ(again.status, 400);
    EXPECT_NE(again.body.find("A browsing operation is already in progress for the specified session_id"),
              std::string::npos);

    const std::string target = kBrowse + "/" + Upper(session);
    const auto send = [&](const char* method, const std::string& token) {
        return TestSupport::SendJson(host_->Port(), method, target, token, nullptr);
    };
    EXPECT_EQ(send("GET", alice_).body, "{\"status\":\"in_progress\"}\n");
    const TestSupport::HttpAnswer otherGet = send("GET", bob_);
    EXPECT_EQ(otherGet.status, 403) << otherGet.body;
    EXPECT_NE(otherGet.body.find("Invalid userid='bob'"), std::string::npos) << otherGet.body;
    // The refused DELETE must also leave the listing running, which Alice's successful fetch below
    // confirms.
    EXPECT_EQ(send("DELETE", bob_).status, 403);

    // Creating the file opens the gate; the temporary stream closes it at once.
    std::ofstream(gateFile_) << "go";
    TestSupport::HttpAnswer done;
    // Waits up to 400 pauses of 25 ms, about 10 seconds plus request time. If the listing never
    // finishes, the loop ends with the last answer and the checks below fail with its body.
    for (int i = 0; i < 400; ++i)
    {
        done = send("GET", alice_);
        if (done.json["status"] != "in_progress")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json["status"], "success");
    EXPECT_EQ(done.json["result"]["items"][0]["name"], "x");
    EXPECT_EQ(done.json["result"]["paging"]["cursors"]["after"], "1");
    // A finished result is handed out once, so the next GET finds nothing.
    const TestSupport::HttpAnswer gone = send("GET", alice_);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.json["status"], "failure");

    // The session itself outlives its result: closing it still answers 204 and not 404.
    const TestSupport::HttpAnswer closed = send("DELETE", alice_);
    EXPECT_EQ(closed.status, 204);
    EXPECT_EQ(closed.body, "");
}

} // namespace
