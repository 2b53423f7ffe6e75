/*
 * Runs addon-host against a prepared backup and checks, over HTTP, the sizes it reports for files
 * and folders in that backup. The fixture fills the store, writes the fault file and then starts
 * the host, which is given both on its command line. Body and Items build a request, and Post
 * sends it with one user's token. An answer carries a session id, which later requests send back
 * to ask again about a folder that was still being counted. The slow folder is held by a gate file
 * until a test writes that file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <json/writer.h>

#include "core/common/guid.h"
#include "support/host_process.h"
#include "support/http_client.h"
#include "support/store_builder.h"

namespace
{

const std::string kStats = "/api/archive_browser/v1/stats";

std::string Lower(const Common::Guid& id)
{
    std::string text = Common::Guid::ToString(id);
    // tolower takes an int that must fit an unsigned char, so a negative char has to be converted
    // before the call.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A backup with a 10-byte file, a folder of a file and a link, a folder the fixture slows down, and a user
// profile list; addon-host over the store with tokens of two users and a self-service caller.
class StatsOverHttp : public testing::Test
{
protected:
    StatsOverHttp()
    {
        StandIn::ArchiveEntry archive;
        archiveId_ = store_.AddArchive(archive);
        StandIn::BackupEntry backup;
        // JSON reads the doubled backslash as one, so carol's home is home\carol, the folder that
        // receives c.txt below.
        backup.info.attributes["user-profile-list"] = uR"([{"UserID":"carol","HomeDir":"home\\carol"}])";
        const std::string content = store_.AddBackup(archiveId_, backup, &backupId_);
        TestSupport::StoreBuilder::WriteFile(content, "top/ten.bin", "0123456789");
        TestSupport::StoreBuilder::WriteFile(content, "docs/a.txt", "abcde");
        // The link counts with the length of its target text, so "a.txt" adds 5 bytes to the 5 of
        // the file itself.
        symlink("a.txt", (content + "/docs/link").c_str());
        TestSupport::StoreBuilder::WriteFile(content, "slow/x", "12");
        TestSupport::StoreBuilder::WriteFile(content, "home/carol/c.txt", "123");

        const std::string faults = store_.StateDir() + "/faults.json";
        gateFile_ = store_.StateDir() + "/go";
        // The raw string keeps both backslashes and JSON reads them as one, so the subject is
        // slow\x. The temporary stream closes at the end of the statement, which makes the file
        // complete before the host starts. The timeout of 60000 ms is far above the 5 s or so for
        // which the first test polls.
        std::ofstream(faults) << R"({"faults":[{"point":"view.entry","subject":"slow\\x","gate":"slow",)"
                              << R"("gate_file":")" << gateFile_ << R"(","gate_timeout_ms":60000}]})";
        // The host is built here and not in an initializer because the store and the fault file
        // must be filled first. It is declared after store_, so it is also destroyed before it.
        host_ = std::make_unique<TestSupport::HostProcess>(
            std::vector<std::string>{"--state-dir", store_.StateDir(), "--faults", faults});
        alice_ = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid alice --scope archive-browser:readonly");
        bob_ = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid bob --scope archive-browser:readonly");
        carol_ = TestSupport::MintTokenWithTool(
            store_.StateDir(), "--uid carol --scope archive-browser:readonly --scope protection:recovery_user");
    }

    Json::Value Body(const Json::Value& items, const std::string& session = std::string()) const
    {
        Json::Value body(Json::objectValue);
        body["vault_id"] = Common::Guid::ToString(store_.VaultId());
        body["archive_id"] = Common::Guid::ToString(archiveId_);
        body["backup_id"] = Common::Guid::ToString(backupId_);
        // A null value leaves the member out, while an empty array is still sent; the first test
        // uses both forms.
        if (!items.isNull())
            body["items"] = items;
        if (!session.empty())
            body["session_id"] = session;
        return body;
    }

    TestSupport::HttpAnswer Post(const Json::Value& body, const std::string& token, const std::string& query = "")
    {
        const std::string text = Json::FastWriter().write(body);
        return TestSupport::SendJson(host_->Port(), "POST", kStats + query, token, &text);
    }

    static Json::Value Items(std::initializer_list<const char*> paths)
    {
        Json::Value items(Json::arrayValue);
        for (const char* path : paths)
            items.append(path);
        return items;
    }

    TestSupport::StoreBuilder store_;
    Common::Guid archiveId_{}, backupId_{};
    std::string gateFile_;
    std::unique_ptr<TestSupport::HostProcess> host_;
    std::string alice_, bob_, carol_;
};

TEST_F(StatsOverHttp, SizesOfFilesAndFoldersAndSlowFoldersLater)
{
    // A missing item list and an empty one are answered alike: no items, but a session id all the
    // same.
    for (const Json::Value& items : {Json::Value(), Json::Value(Json::arrayValue)})
    {
        const TestSupport::HttpAnswer empty = Post(Body(items), alice_);
        EXPECT_EQ(empty.status, 200) << empty.body;
        EXPECT_EQ(empty.json["items"], Json::Value(Json::arrayValue));
        Common::Guid id{};
        EXPECT_TRUE(Common::Guid::Parse(id, empty.json["session_id"].asCString()));
        // Parsing the id and printing it again in lower case must give the same text, which pins
        // both its form and its letter case.
        EXPECT_EQ(empty.json["session_id"], Lower(id));
    }

    // Of the five names three are in the backup, so three items come back, in the order of the
    // request: ten.bin, docs, top.
    const TestSupport::HttpAnswer sizes =
        Post(Body(Items({"top\\ten.bin", "docs\\", "top\\missing.txt", "top", "nope"})), alice_);
    ASSERT_EQ(sizes.status, 200) << sizes.body;
    const std::string session = sizes.json["session_id"].asString();
    ASSERT_EQ(sizes.json["items"].size(), 3u) << sizes.body;
    // A top-level item is that item, not the backup's root; a name not in the backup is left out.
    const Json::Value& top = sizes.json["items"][2];
    EXPECT_EQ(top["name"], "top");
    // The path of a folder ends in a backslash even when the request named it without one.
    EXPECT_EQ(top["path"], "top\\");
    EXPECT_EQ(top["size"], 10);
    const Json::Value& file = sizes.json["items"][0];
    EXPECT_EQ(file["fileType"], "regular");
    EXPECT_EQ(file["meta"]["isNotarized"], "false");
    EXPECT_EQ(file["name"], "ten.bin");
    EXPECT_EQ(file["size"], 10);
    EXPECT_EQ(file["type"], "archive");
    EXPECT_FALSE(file.isMember("lastChange"));
    const Json::Value& folder = sizes.json["items"][1];
    EXPECT_EQ(folder["fileType"], "directory");
    EXPECT_EQ(folder["size"], 5 + 5) << "the file and the link";
    EXPECT_EQ(folder["path"].asString().back(), '\\');

    // The walk is held at slow\x while the gate file does not exist, so the answer is 202 with no
    // items and the same session id to ask again with.
    const TestSupport::HttpAnswer slow = Post(Body(Items({"slow\\"}), session), alice_);
    EXPECT_EQ(slow.status, 202) << slow.body;
    EXPECT_EQ(slow.json["items"], Json::Value(Json::arrayValue));
    EXPECT_EQ(slow.json["session_id"], session);

    // The session is tied to the user who opened it: bob's token has the same scope as alice's,
    // but knowing the id does not let him in.
    const TestSupport::HttpAnswer stranger = Post(Body(Items({"slow\\"}), session), bob_);
    EXPECT_EQ(stranger.status, 403) << stranger.body;

    std::ofstream(gateFile_) << "go";
    TestSupport::HttpAnswer done;
    // The gate is seen by the walk a moment after it opens: poll for a bounded while.
    for (int i = 0; i < 100; ++i)
    {
        // Each try asks the same session again. 100 tries with 50 ms between them give about 5 s,
        // after which the status check below fails with the last answer. ten.bin is asked for as
        // well, so the finished answer must hold both items, the slow folder first.
        done = Post(Body(Items({"slow\\", "top\\ten.bin"}), session), alice_);
        if (done.status == 200)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(done.status, 200) << done.body;
    ASSERT_EQ(done.json["items"].size(), 2u) << done.body;
    EXPECT_EQ(done.json["items"][0]["size"], 2);
}

TEST_F(StatsOverHttp, RefusalsAndSessionObjectNames)
{
    // The refused "slice_ptr" calculation walks the whole backup; a walk held in the slow folder's gate
    // cannot see its stop flag, so the gate is open from the start here.
    std::ofstream(gateFile_) << "go";
    // The item itself exists, so the refusal comes from the order expression.
    const TestSupport::HttpAnswer order = Post(Body(Items({"top\\ten.bin"})), alice_, "?order=asc(foo)");
    EXPECT_EQ(order.status, 400) << order.body;
    Json::Value mixed = Items({"docs\\a.txt"});
    // One number among the paths fails the whole request, and JsonCpp's own conversion message
    // reaches the caller.
    mixed.append(5);
    const TestSupport::HttpAnswer number = Post(Body(mixed), alice_);
    EXPECT_EQ(number.status, 500) << number.body;
    EXPECT_NE(number.body.find("Type is not convertible to string"), std::string::npos) << number.body;

    // The first path lies in carol's home but docs does not, and one path outside refuses the
    // whole request. The first path alone passes below.
    const TestSupport::HttpAnswer outside = Post(Body(Items({"home\\carol\\c.txt", "docs\\"})), carol_);
    EXPECT_EQ(outside.status, 400) << outside.body;
    EXPECT_NE(outside.body.find("In self-service recovery mode 'path' parameter"), std::string::npos);
    const TestSupport::HttpAnswer inside = Post(Body(Items({"home\\carol\\c.txt"})), carol_);
    EXPECT_EQ(inside.status, 200) << inside.body;

    // The all-zero id is the endpoint area's shared session, which a folder listing there has opened:
    // statistics never use it.
    const std::string lister = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid alice --scope filesystem:readonly");
    const std::string folder = R"({"path": ")" + store_.StateDir() + R"("})";
    const TestSupport::HttpAnswer listed =
        TestSupport::SendJson(host_->Port(), "POST", "/api/endpoint_browser/v1/files/list?limit=1", lister, &folder);
    ASSERT_EQ(listed.status, 200) << listed.body;
    // Naming the shared id is no error: the request succeeds, but the answer must carry another
    // id.
    const TestSupport::HttpAnswer named =
        Post(Body(Items({"slice_ptr"}), "00000000-0000-0000-0000-000000000000"), alice_);
    EXPECT_EQ(named.status, 200) << named.body;
    EXPECT_NE(named.json["session_id"], "00000000-0000-0000-0000-000000000000");
    // The session from that answer must also serve a plain listing. A null keeps "items" out of
    // the body and the folder goes into "item"; docs holds a.txt and the link, hence two entries.
    Json::Value listing = Body(Json::Value(), named.json["session_id"].asString());
    listing["item"] = "docs";
    const std::string text = Json::FastWriter().write(listing);
    const TestSupport::HttpAnswer page =
        TestSupport::SendJson(host_->Port(), "POST", "/api/archive_browser/v1/browse_sessions", alice_, &text);
    EXPECT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.json["items"].size(), 2u) << page.body;
}

} // namespace
