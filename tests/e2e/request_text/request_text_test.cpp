/*
 * Sends requests with bad text to a running host process and checks that each is refused with a
 * client error and leaves the data untouched. The fixture first writes a store, a share and a
 * credentials file, then starts the host over them and mints one token per scope. Each test keeps
 * its requests in a table and sends them in a loop, putting bad text or ids in place of '@' where
 * a row or template has one. Snapshots of the directory trees, taken before and after a loop, show
 * whether a refused request still changed something.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/guid.h"
#include "support/host_process.h"
#include "support/http_client.h"
#include "services/identity/credentials_file.h"
#include "support/store_builder.h"

namespace
{

namespace fs = std::filesystem;

const std::string kEndpoint = "/api/ulo/api/endpoint_browser/v1";
const std::string kArchive = "/api/archive_browser/v1";
const std::string kVault = "/api/ulo/api/vault_manager/v1";
const char kCredential[] = "C4ED0000-0000-4000-8000-00000000000A";

// Every path, name and type of a tree with each file's bytes.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    {
        const std::string relative = fs::relative(entry.path(), root).string();
        // Only a stderr.log directly under the root is left out. A log that grows between two
        // snapshots would make them differ although no request changed any data.
        if (relative == "stderr.log")
            continue;
        // The prefixes keep kinds apart that would otherwise look alike: an empty file is "file:"
        // and a directory "folder", while top/ten in the share becomes "file:0123456789". Links
        // are tested first because is_regular_file follows them, so a link to a file would be
        // recorded as that file's bytes.
        std::string& value = entries[relative];
        if (entry.is_symlink())
            value = "link:" + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
        {
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            // Inserting an empty buffer sets the stream's fail bit, but str() still returns an
            // empty string, so empty files need no special case.
            bytes << file.rdbuf();
            value = "file:" + bytes.str();
        }
        else
            value = "folder";
    }
    return entries;
}

// A store with one backup, a share for the NFS root, and addon-host over both.
class RequestTextOverHttp : public testing::Test
{
protected:
    // The steps are in order: the share, archives, backups and credentials are on disk before the
    // host starts, so no test depends on the host noticing later changes.
    RequestTextOverHttp() : share_(TestSupport::MakeTempDir())
    {
        mkdir((share_ + "/top").c_str(), 0700);
        mkdir((share_ + "/top/a").c_str(), 0700);
        std::ofstream(share_ + "/top/a/keep") << "kept";
        std::ofstream(share_ + "/top/ten") << "0123456789";
        StandIn::ArchiveEntry archive;
        archiveId_ = store_.AddArchive(archive);
        // AddBackup returns the folder for the backup's content and hands the new id back through
        // its last argument.
        const std::string content = store_.AddBackup(archiveId_, StandIn::BackupEntry{}, &backupId_);
        TestSupport::StoreBuilder::WriteFile(content, "docs/a.txt", "x");
        // This archive's password must equal the one in the credentials file below, or the browse
        // that is expected to succeed would fail.
        lockedId_ = store_.AddArchive(StandIn::ArchiveEntry{}, "pw");
        TestSupport::StoreBuilder::WriteFile(store_.AddBackup(lockedId_, StandIn::BackupEntry{}, &lockedBackupId_),
                                             "docs/b.txt", "y");
        const std::string credentials = StandIn::CredentialsFile::FilePath(store_.StateDir());
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before chmod and before the host can read it.
        std::ofstream(credentials) << R"({"ulo":{")" << kCredential << R"(":{"user":"","password":"pw"}}})";
        chmod(credentials.c_str(), 0600);
        host_ = std::make_unique<TestSupport::HostProcess>(
            std::vector<std::string>{"--state-dir", store_.StateDir(), "--nfs-root", share_}, store_.StateDir(), true);
        // Each token carries one scope. The tables pair a route with the token it needs, so a
        // refusal comes from the request's text and not from missing rights.
        files_ = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid tester --scope filesystem:readwrite");
        browser_ = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid tester --scope archive-browser:readonly");
        admin_ = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid tester --scope vault_manager:admin");
    }
    ~RequestTextOverHttp() override
    {
        // Members are destroyed only after this body, so without the reset the host object would
        // outlive the share it was started over.
        host_.reset();
        fs::remove_all(share_);
    }

    std::string share_;
    TestSupport::StoreBuilder store_;
    Common::Guid archiveId_{};
    Common::Guid backupId_{};
    Common::Guid lockedId_{};
    Common::Guid lockedBackupId_{};
    std::unique_ptr<TestSupport::HostProcess> host_;
    std::string files_;
    std::string browser_;
    std::string admin_;
};

// Puts the value in place of the first '@' and returns text without one unchanged, so "top/@" with
// "docs" gives "top/docs". Callers may therefore pass both target and body and only the one
// holding the mark changes. A second '@' would stay as it is.
std::string Replace(std::string text, const std::string& value)
{
    const size_t at = text.find('@');
    return at == std::string::npos ? text : text.replace(at, 1, value);
}

TEST_F(RequestTextOverHttp, ShortenedOrMalformedTextIsRefusedNamingItsMemberAndChangesNothing)
{
    // The same bad text as it is written in a JSON string and in a URI.
    const struct
    {
        const char* label;
        // The zero is written as a JSON escape, so the body itself holds no zero byte until it is
        // parsed. C0 80 and C0 AE are two-byte forms of characters that fit in one: the low six
        // bits of AE are 2E, a dot. The literals are split before "b" because a hex escape would
        // take that letter as another digit.
        std::string json;
        // Percent escapes that decode to the same bytes as the JSON form.
        std::string uri;
    } values[] = {
        {"zero inside", "a\\u0000b", "a%00b"},
        {"zero at the end", "a\\u0000", "a%00"},
        {"overlong zero", "a\xC0\x80" "b", "a%C0%80b"},
        {"overlong dots", "\xC0\xAE\xC0\xAE", "%C0%AE%C0%AE"},
        {"lone continuation", "a\x80" "b", "a%80b"},
    };
    const std::string vault = Common::Guid::ToString(store_.VaultId());
    const std::string ids = R"("vault_id":")" + vault + R"(","archive_id":")" + Common::Guid::ToString(archiveId_) +
                            R"(","backup_id":")" + Common::Guid::ToString(backupId_) + R"(")";
    const std::string browse = "{" + ids + R"(,"item":"@"})";
    // A valid item, so that in the search row the query is the only bad text.
    const std::string goodBrowse = Replace(browse, "docs");
    const struct
    {
        const char* method;
        std::string target; // '@' takes the URI form
        // Text cut at its zero byte could name something real: "top/@/.." would become "top/a", a
        // folder the fixture made. A DELETE that accepted it would then show up in the snapshot of
        // the share.
        std::string body;   // '@' takes the JSON form; empty: no body
        const std::string& token;
        // The name the message must carry. For a nested member it is the innermost one, so
        // parent.path is reported as "path".
        const char* member;
    } routes[] = {
        {"POST", kEndpoint + "/files/list", R"({"root":"nfs","path":"top/@"})", files_, "path"},
        {"POST", kEndpoint + "/files/list", R"({"root":"@","path":""})", files_, "root"},
        {"POST", kEndpoint + "/files/stat", R"({"root":"nfs","path":"top/@"})", files_, "path"},
        {"POST", kEndpoint + "/files/stat", R"([{"root":"nfs","path":"top/@"}])", files_, "path"},
        {"POST", kEndpoint + "/files", R"({"parent":{"root":"nfs","path":"top"},"name":"@"})", files_, "name"},
        {"POST", kEndpoint + "/files", R"({"parent":{"root":"nfs","path":"top/@"},"name":"n"})", files_, "path"},
        {"PUT", kEndpoint + "/files", R"({"parent":{"root":"nfs","path":"top"},"from":"a@","to":"b"})", files_, "from"},
        {"PUT", kEndpoint + "/files", R"({"parent":{"root":"nfs","path":"top"},"from":"ten","to":"@"})", files_, "to"},
        {"DELETE", kEndpoint + "/files", R"({"root":"nfs","path":"top/a@/keep"})", files_, "path"},
        {"DELETE", kEndpoint + "/files", R"({"root":"nfs","path":"top/@/.."})", files_, "path"},
        {"POST", kEndpoint + "/disks/@/volumes", "{}", files_, "uri"},
        {"POST", kEndpoint + "/volumes/info", R"({"path":"/@"})", files_, "path"},
        {"POST", kArchive + "/browse_sessions", browse, browser_, "item"},
        {"POST", kArchive + "/browse_sessions?search=@", goodBrowse, browser_, "search"},
        {"POST", kArchive + "/stats", "{" + ids + R"(,"vault_cred_id":"@"})", browser_, "vault_cred_id"},
        {"POST", kVault + "/vaults", R"({"action":"create","config":{"name":"@","settings":{"storage_uri":"n"}}})",
         admin_, "name"},
        {"POST", kVault + "/vaults", R"({"action":"create","config":{"name":"n","settings":{"storage_uri":"@"}}})",
         admin_, "storage_uri"},
        {"GET", kVault + "/archives?vaultId=@", "", admin_, "vaultId"},
        {"DELETE", kVault + "/archives?archiveId=" + Common::Guid::ToString(archiveId_) + "@", "", admin_,
         "archiveId"},
        {"GET", kVault + "/backups?archiveId=@", "", admin_, "archiveId"},
    };
    // Taken once the host is running and the tokens are minted, so files made by those steps are
    // on both sides of the comparison.
    const auto shareBefore = Snapshot(share_);
    const auto storeBefore = Snapshot(store_.StateDir());
    for (const auto& route : routes)
    {
        // Twenty routes with five values make a hundred requests. The checks inside do not stop
        // the loop, so one run reports all failing pairs.
        for (const auto& value : values)
        {
            const std::string target = Replace(route.target, value.uri);
            const std::string body = Replace(route.body, value.json);
            // A null body sends none at all, which is how the GET rows and the query-only DELETE
            // are meant.
            const TestSupport::HttpAnswer answer = TestSupport::SendJson(
                host_->Port(), route.method, target, route.token, route.body.empty() ? nullptr : &body);
            const std::string label = std::string(route.method) + " " + target + " " + value.label;
            EXPECT_EQ(answer.status, 400) << label << ": " << answer.body;
            // Searching from position 0 backwards makes this a test for a prefix. The line break
            // after the member's name keeps a longer name that starts the same way from passing.
            EXPECT_EQ(answer.json["message"].asString().rfind("Invalid parameter: " + std::string(route.member) + "\n", 0),
                      0u)
                << label << ": " << answer.body;
        }
    }
    EXPECT_EQ(Snapshot(share_), shareBefore);
    EXPECT_EQ(Snapshot(store_.StateDir()), storeBefore);
}

TEST_F(RequestTextOverHttp, RepeatedMemberIsABodyThatDoesNotParseOnEveryRouteWithABody)
{
    const std::string vault = Common::Guid::ToString(store_.VaultId());
    const std::string archive = Common::Guid::ToString(archiveId_);
    const std::string backup = Common::Guid::ToString(backupId_);
    const struct
    {
        const char* method;
        std::string target;
        // In most rows the two values differ and either could be acted on: top/ten and top/a both
        // exist, so a parser that kept the first or the last would delete something. The rows for
        // volumes/info and stats repeat an equal value, which is refused as well.
        std::string body;
        const std::string& token;
    } routes[] = {
        {"POST", kEndpoint + "/files/list", R"({"root":"nfs","path":"top","path":"top/a"})", files_},
        {"POST", kEndpoint + "/files/stat", R"([{"root":"nfs","path":"top","root":"smb"}])", files_},
        {"POST", kEndpoint + "/volumes/info", R"({"path":"/","path":"/"})", files_},
        {"POST", kEndpoint + "/files", R"({"parent":{"root":"nfs","path":"top","path":"/"},"name":"n"})", files_},
        {"PUT", kEndpoint + "/files", R"({"parent":{"root":"nfs","path":"top"},"from":"a","from":"ten","to":"b"})",
         files_},
        {"DELETE", kEndpoint + "/files", R"({"root":"nfs","path":"top/ten","path":"top/a"})", files_},
        {"POST", kArchive + "/browse_sessions",
         R"({"vault_id":")" + vault + R"(","archive_id":")" + archive + R"(","backup_id":")" + backup +
             R"(","item":"docs","item":"/"})",
         browser_},
        {"POST", kArchive + "/stats", R"({"vault_id":")" + vault + R"(","vault_id":")" + vault + R"("})", browser_},
        {"POST", kVault + "/vaults",
         R"({"action":"create","config":{"name":"n","settings":{"storage_uri":"n","storage_uri":"m"}}})", admin_},
        {"POST", kVault + "/vaults/refresh", R"({"vault_ids":[],"vault_ids":[")" + vault + R"("]})", admin_},
        {"DELETE", kVault + "/vaults/" + vault, R"({"action":"x","action":"delete"})", admin_},
        {"POST", kVault + "/vaults/" + vault + "/archives/" + archive + "/backups/delete",
         R"({"backupIds":[],"backupIds":[")" + backup + R"("]})", admin_},
    };
    const auto shareBefore = Snapshot(share_);
    const auto storeBefore = Snapshot(store_.StateDir());
    for (const auto& route : routes)
    {
        const TestSupport::HttpAnswer answer =
            TestSupport::SendJson(host_->Port(), route.method, route.target, route.token, &route.body);
        EXPECT_EQ(answer.status, 400) << route.method << " " << route.target << ": " << answer.body;
        // Only the fixed start is compared, since the parser's own explanation follows it. It
        // differs from the message for a bad parameter, which shows that the body was refused as a
        // whole.
        EXPECT_EQ(answer.json["message"].asString().rfind("Failed to parse request json: ", 0), 0u)
            << route.method << " " << route.target << ": " << answer.body;
    }
    EXPECT_EQ(Snapshot(share_), shareBefore);
    EXPECT_EQ(Snapshot(store_.StateDir()), storeBefore);
}

// Mistakes the stand-in finds itself are the client's: answered 4xx, never 500.
TEST_F(RequestTextOverHttp, StandInClientMistakesAreAnswered4xx)
{
    // Names the archive that has a password, with the credential's id left open as '@'.
    const std::string locked = R"({"vault_id":")" + Common::Guid::ToString(store_.VaultId()) + R"(","archive_id":")" +
                               Common::Guid::ToString(lockedId_) + R"(","backup_id":")" +
                               Common::Guid::ToString(lockedBackupId_) + R"(","item":"docs","archive_cred_id":"@"})";
    std::string lower = kCredential;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The credential is stored in upper case and named in lower case.
    const std::string named = Replace(locked, lower);
    // This request must succeed first: it shows that the template is right, so the same body with
    // another id below fails because of that id alone.
    const TestSupport::HttpAnswer found =
        TestSupport::SendJson(host_->Port(), "POST", kArchive + "/browse_sessions", browser_, &named);
    EXPECT_EQ(found.status, 200) << found.body;
    EXPECT_NE(found.body.find("b.txt"), std::string::npos) << found.body;

    const struct
    {
        const char* method;
        std::string target;
        // The first id ends in FF, while the credentials file holds only the one ending in 0A. A
        // name of 300 bytes is longer than the 255 that common Linux file systems allow, so the
        // failure comes from the system call or an earlier check.
        std::string body;
        const std::string& token;
    } cases[] = {
        {"POST", kArchive + "/browse_sessions", Replace(locked, "C4ED0000-0000-4000-8000-0000000000FF"), browser_},
        {"POST", kEndpoint + "/files", R"({"parent":{"root":"nfs","path":"top"},"name":"x/y"})", files_},
        {"POST", kEndpoint + "/files", R"({"parent":{"root":"nfs","path":"top"},"name":")" + std::string(300, 'n') + "\"}",
         files_},
        {"POST", kEndpoint + "/files/list", R"({"root":"nfs","path":"top/)" + std::string(300, 'n') + "\"}", files_},
    };
    const auto shareBefore = Snapshot(share_);
    for (const auto& c : cases)
    {
        const TestSupport::HttpAnswer answer = TestSupport::SendJson(host_->Port(), c.method, c.target, c.token, &c.body);
        // Any 4xx will do here, because the rule under test is whose mistake it is and not the
        // exact code.
        EXPECT_GE(answer.status, 400) << c.target << " " << c.body << ": " << answer.body;
        EXPECT_LT(answer.status, 500) << c.target << " " << c.body << ": " << answer.body;
    }
    EXPECT_EQ(Snapshot(share_), shareBefore);
}

} // namespace
