/*
 * Exercises the routes that measure, create, rename and remove files, and checks both the answers
 * and the folders on disk. The fixture makes one temporary folder for the NFS root and one for the
 * SMB root and starts addon-host over them. Send signs each request with a token of the wanted
 * role, read-write unless a test says otherwise. Since the tests see the same folders as the host,
 * they can confirm that a refused request changed nothing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/identity/token_client.h"
#include "support/host_process.h"
#include "support/http_client.h"

namespace
{

namespace fs = std::filesystem;

const char kPrefix[] = "/api/ulo/api/endpoint_browser/v1";

// addon-host with an SMB and an NFS root over temporary folders.
class FileRoutesOverHttp : public testing::Test
{
protected:
    // Both folders must exist before the host starts with them as roots, so share_ and other_ have
    // to stay declared before host_.
    FileRoutesOverHttp()
        : share_(MakeShare()), other_(TestSupport::MakeTempDir()),
          host_({"--nfs-root", share_, "--smb-root", other_})
    {
    }
    ~FileRoutesOverHttp() override
    {
        fs::remove_all(share_);
        fs::remove_all(other_);
    }

    static std::string MakeShare()
    {
        const std::string share = TestSupport::MakeTempDir();
        mkdir((share + "/top").c_str(), 0700);
        mkdir((share + "/top/sub").c_str(), 0700);
        std::ofstream(share + "/top/ten") << "0123456789";
        std::ofstream(share + "/top/sub/five") << "12345";
        // The link counts with the 3 characters of its target text in the size of "top".
        symlink("ten", (share + "/top/sub/link").c_str());
        // This link lies outside "top" and does not count there; it serves the removal case
        // "sublink/." below.
        symlink("top/sub", (share + "/sublink").c_str());
        return share;
    }

    std::string Token(const char* role) const
    {
        StandIn::TokenRequest request;
        request.uid = "tester";
        request.scopes = {{"filesystem", role}};
        return StandIn::MintToken(StandIn::ReadTokenKey(host_.StateDir()), request, std::time(nullptr));
    }

    TestSupport::HttpAnswer Send(const char* method, const char* route, const std::string& body,
                                 const std::string& role = "readwrite")
    {
        return TestSupport::SendJson(host_.Port(), method, std::string(kPrefix) + route, Token(role.c_str()), &body);
    }

    std::string share_;
    std::string other_;
    TestSupport::HostProcess host_;
};

TEST_F(FileRoutesOverHttp, StatisticsOfOneEntryOrAList)
{
    const auto folder = Send("POST", "/files/stat", R"({"root": "nfs", "path": "top"})", "readonly");
    EXPECT_EQ(folder.status, 200);
    // 18 is 10 for "ten", 5 for "sub/five" and 3 for the text of the link. The body is compared as
    // text, so the member order, the slash that closes a folder's path and the final newline are
    // all fixed.
    EXPECT_EQ(folder.body, R"({"fileType":"directory","name":"top","path":"/top/","size":18,"type":"nfs"})"
                           "\n");
    // A single object is answered with the entry itself, a list with an "items" array in the order
    // asked. An empty path stands for the root, reported as "/".
    const auto list = Send("POST", "/files/stat",
                           R"([{"root": "nfs", "path": "top/ten"}, {"root": "smb", "path": ""}])", "readonly");
    ASSERT_EQ(list.status, 200) << list.body;
    ASSERT_EQ(list.json["items"].size(), 2u);
    EXPECT_EQ(list.json["items"][0]["meta"]["isNotarized"], "false");
    EXPECT_EQ(list.json["items"][0]["size"], 10);
    EXPECT_EQ(list.json["items"][1]["type"], "smb");
    EXPECT_EQ(list.json["items"][1]["path"], "/");
    // An empty object and an empty list give the same message. In the last case the first entry
    // exists, yet the missing second one fails the request as a whole and no partial list comes
    // back.
    const struct
    {
        const char* body;
        const char* member;
        const char* expected;
    } failures[] = {
        {"{}", "message", "Invalid parameter: \nDetails: Unexpected empty parameter.\n"},
        {"[]", "message", "Invalid parameter: \nDetails: Unexpected empty parameter.\n"},
        {"[5]", "message", "Required parameter 'root' is not found."},
        {R"([{"root": "nfs", "path": "top"}, {"root": "nfs", "path": "top/none"}])", "serCode", "0x00040011"},
    };
    for (const auto& f : failures)
    {
        const auto answer = Send("POST", "/files/stat", f.body, "readonly");
        EXPECT_EQ(answer.status, 400) << f.body;
        EXPECT_EQ(answer.json[f.member].asString(), f.expected) << answer.body;
        EXPECT_FALSE(answer.json.isMember("items"));
    }
}

TEST_F(FileRoutesOverHttp, CreateRenameRemove)
{
    const auto created = Send("POST", "/files", R"({"parent": {"root": "nfs", "path": "top"}, "name": "new"})");
    EXPECT_EQ(created.body, "{\"status\":\"created\"}\n");
    EXPECT_TRUE(fs::is_directory(share_ + "/top/new"));
    // Creating a folder that exists is an error, not a silent success.
    const auto again = Send("POST", "/files", R"({"parent": {"root": "nfs", "path": "top"}, "name": "new"})");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json["serCode"], "0x00040013");

    const auto renamed = Send("PUT", "/files", R"({"parent": {"root": "nfs", "path": "top"}, "from": "new", "to": "old"})");
    EXPECT_EQ(renamed.body, "{\"status\":\"renamed\"}\n");
    EXPECT_TRUE(fs::is_directory(share_ + "/top/old"));
    // Renaming onto a taken name is refused with the same code as creating one, and the existing
    // file stays.
    const auto onto = Send("PUT", "/files", R"({"parent": {"root": "nfs", "path": "top"}, "from": "old", "to": "ten"})");
    EXPECT_EQ(onto.json["serCode"], "0x00040013");
    EXPECT_TRUE(fs::exists(share_ + "/top/ten"));

    // The folder is removed together with what it holds, a file and a link.
    const auto removed = Send("DELETE", "/files", R"({"root": "nfs", "path": "top/sub"})");
    EXPECT_EQ(removed.body, "{\"status\":\"removed\"}\n");
    EXPECT_FALSE(fs::exists(share_ + "/top/sub"));
    EXPECT_TRUE(fs::exists(share_ + "/top/ten")); // the removed link's target
}

TEST_F(FileRoutesOverHttp, MissingMembersRootsAndRoles)
{
    // Each body lacks or spoils one thing, so the message shows which check answered. The fourth
    // has a bad root and no name, and the root is reported first. The DELETE paths cover the root
    // itself, written as "", "/" or "top/..", and endings in "." or "..", which would name a
    // folder by a detour: "top/sub/.." is "top". The last one hides a zero character after "..",
    // where a C string would end.
    const struct
    {
        const char* method;
        const char* body;
        const char* message;
    } cases[] = {
        {"POST", R"({"name": "x"})", "Required parameter 'parent' is not found."},
        {"POST", R"({"parent": {"root": "nfs"}, "name": "x"})", "Required parameter 'path' is not found."},
        {"POST", R"({"parent": {"root": "nfs", "path": "top"}})", "Required parameter 'name' is not found."},
        {"POST", R"({"parent": {"root": "NFS", "path": "top"}})", "\"root\": \"NFS\"."},
        {"PUT", R"({"parent": {"root": "nfs", "path": "top"}})", "Required parameter 'from' is not found."},
        {"PUT", R"({"parent": {"root": "nfs", "path": "top"}, "from": "ten"})", "Required parameter 'to' is not found."},
        {"DELETE", R"({"root": "nfs"})", "Required parameter 'path' is not found."},
        {"DELETE", R"({"root": "nfs", "path": ""})", "Invalid parameter: path\nDetails: Invalid value\n"},
        {"DELETE", R"({"root": "nfs", "path": "/"})", "Invalid parameter: path\nDetails: Invalid value\n"},
        {"DELETE", R"({"root": "nfs", "path": "top/.."})", "Invalid parameter: path\nDetails: Invalid value\n"},
        {"DELETE", R"({"root": "nfs", "path": "top/sub/.."})", "Invalid parameter: path\nDetails: Invalid value\n"},
        {"DELETE", R"({"root": "nfs", "path": "top/sub/./"})", "Invalid parameter: path\nDetails: Invalid value\n"},
        {"DELETE", R"({"root": "nfs", "path": "sublink/."})", "Invalid parameter: path\nDetails: Invalid value\n"},
        {"DELETE", R"({"root": "nfs", "path": "top/sub/..\u0000x"})",
         "Invalid parameter: path\nDetails: The text holds a zero character or is not well-formed UTF-8.\n"},
    };
    for (const auto& c : cases)
    {
        const auto answer = Send(c.method, "/files", c.body);
        EXPECT_EQ(answer.status, 400) << c.body;
        EXPECT_EQ(answer.json["message"].asString(), c.message) << c.body << " " << answer.body;
    }
    // All the cases share one tree, so these two files show that none of the refused deletes took
    // effect.
    EXPECT_TRUE(fs::exists(share_ + "/top/sub/five"));
    EXPECT_TRUE(fs::exists(share_ + "/top/ten"));
    // For POST and PUT this body would also fail for its missing "parent"; getting 403 and not 400
    // shows that the role is checked before the body.
    for (const char* method : {"POST", "PUT", "DELETE"})
    {
        const auto refused = Send(method, "/files", R"({"root": "nfs", "path": "top"})", "readonly");
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.body, "Forbidden");
    }
    EXPECT_TRUE(fs::exists(share_ + "/top"));
}

} // namespace
