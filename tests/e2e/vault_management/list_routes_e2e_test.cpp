/*
 * Asks a running host for its archive and backup lists over HTTP and compares the answers with the
 * seeded demo data: three archives, one of them deleted, and six backups. Walk joins the pages of
 * a list in both directions, so the cursor test can compare whole lists instead of single pages.
 * The remaining tests check filters, ordering, refused parameters and what a self-service user
 * gets to see.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/store/demo_seed.h"
#include "vault_fixture.h"

namespace
{

using namespace VaultE2e;
namespace Demo = StandIn::Demo;

// Follows "after" to the end, then "before" back from the last page; every page is asked with the limit.
std::vector<std::string> Walk(Host& host, const std::string& token, const std::string& path, const char* member,
                              std::vector<std::string>& backwards)
{
    std::vector<std::string> seen;
    // The cursor each page was asked with, empty for the first. Two archives at limit=1 give two
    // entries, the empty one and the "after" of page one.
    std::vector<std::string> starts;
    std::string cursor;
    // The bound stops a host that keeps answering with a cursor; the joined list is then too long
    // and the caller's comparison fails.
    for (int guard = 0; guard < 20; ++guard)
    {
        // The cursor is appended with "&", so path must already carry a query such as "?limit=1".
        const Answer page = host.Send("GET", path + (cursor.empty() ? "" : "&after=" + cursor), token);
        // An ASSERT would not compile here, as it returns without a value.
        EXPECT_EQ(page.status, 200) << page.body;
        starts.push_back(cursor);
        for (const std::string& value : Members(page.json, member))
            seen.push_back(value);
        if (!page.json["paging"].isMember("after"))
            break;
        cursor = page.json["paging"]["after"].asString();
    }
    // Back: from the last page, "before" until there is none, then the first page without a cursor.
    cursor = starts.back();
    for (int guard = 0; guard < 20; ++guard)
    {
        const Answer page = host.Send("GET", path + (cursor.empty() ? "" : "&before=" + cursor), token);
        const std::vector<std::string> values = Members(page.json, member);
        // Each page goes in front of the later ones and keeps its inner order, so the result reads
        // forwards and can be compared with seen directly. Nothing is cleared first; that is left
        // to the caller.
        backwards.insert(backwards.begin(), values.begin(), values.end());
        if (cursor.empty())
            break;
        cursor = page.json["paging"].get("before", "").asString();
    }
    return seen;
}

class ListsOverHttp : public testing::Test
{
protected:
    // GoogleTest builds the fixture anew for each test, so every test has its own host and state.
    Host host_{SeededStateDir()};
};

TEST_F(ListsOverHttp, ArchivesOfAllVaultsAndOfOne)
{
    const std::string reader = host_.Reader();
    Answer list = host_.Send("GET", "/archives", reader);
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(Members(list.json, "name"), (std::vector<std::string>{"Workstation files", "Workstation image"}));
    EXPECT_FALSE(list.json.isMember("paging"));
    EXPECT_FALSE(list.json["items"][0].isMember("vault"));
    EXPECT_EQ(list.json["items"][0]["protected_by_password"].asBool(), true);
    EXPECT_EQ(list.json["items"][1]["actions"].size(), 3u);

    list = host_.Send("GET", "/archives?showDeleted=2&embed=vault", reader);
    EXPECT_EQ(list.json["items"].size(), 3u);
    EXPECT_EQ(list.json["items"][2]["deleted_immutable"].asBool(), true);
    EXPECT_EQ(list.json["items"][2]["vault"]["name"].asString(), "Local vault");

    list = host_.Send("GET", std::string("/vaults/") + Demo::kLocalVault + "/archives?type=image", reader);
    EXPECT_EQ(Members(list.json, "name"), std::vector<std::string>{"Workstation image"});
    // A known vault without archives answers 200 and an empty list, while the unknown vault below
    // is a 404.
    list = host_.Send("GET", std::string("/vaults/") + Demo::kRemovableVault + "/archives", reader);
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.json["items"].size(), 0u);

    const Answer unknown = host_.Send("GET", "/vaults/7A0170CA-0000-4000-8000-0000000000FF/archives", reader);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json["serCode"].asString(), "0x009a0002");
    // Type names are case-sensitive: "image" filtered the list above, "Image" is refused.
    const Answer refused = host_.Send("GET", "/archives?type=Image", reader);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json["message"].asString(), "Invalid parameter: type\nDetails: Unknown archive type\n");
}

TEST_F(ListsOverHttp, BackupsOfTheThreeRoutes)
{
    const std::string reader = host_.Reader();
    const std::string archive = std::string("/archives/") + Demo::kArchive + "/backups";
    Answer list = host_.Send("GET", "/backups", reader);
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(list.json["items"].size(), 6u);
    list = host_.Send("GET", archive, reader);
    EXPECT_EQ(list.json["items"].size(), 2u);
    list = host_.Send("GET", std::string("/vaults/") + Demo::kLocalVault + archive + "?order=desc(created)", reader);
    ASSERT_EQ(list.json["items"].size(), 2u);
    EXPECT_EQ(list.json["items"][0]["backup_id"].asString(), Demo::kBobBackup);
    // The archive exists but lies in the other vault, which gives an empty list and not an error.
    list = host_.Send("GET", std::string("/vaults/") + Demo::kRemovableVault + archive, reader);
    EXPECT_EQ(list.json["items"].size(), 0u);

    const Answer refused = host_.Send("GET", "/backups?limit=0", reader);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json["message"].asString(), "Invalid parameter: 0\nDetails: 'limit' must be a positive integer\n");
    // The path already names the archive, so a second one in the query is refused even though it
    // is the same.
    EXPECT_EQ(host_.Send("GET", archive + "?archiveId=" + Demo::kArchive, reader).status, 400);
}

TEST_F(ListsOverHttp, CursorsVisitEachVisibleItemOnceBothWays)
{
    const std::string reader = host_.Reader();
    std::vector<std::string> back;
    const std::vector<std::string> archives = {"Workstation files", "Workstation image"};
    EXPECT_EQ(Walk(host_, reader, "/archives?limit=1", "name", back), archives);
    EXPECT_EQ(back, archives);

    // A self-service user's pages are filtered: bob sees his three backups, one per page.
    const std::string bob = host_.Token({{"protection", "readonly"}, {"protection", "recovery_user"}}, "bob");
    back.clear();
    const std::vector<std::string> forward = Walk(host_, bob, "/backups?limit=2", "id", back);
    EXPECT_EQ(forward.size(), 3u);
    EXPECT_EQ(back, forward);
}

TEST_F(ListsOverHttp, SelfServiceSeesOnlyTheBackupsNamingItsUid)
{
    // The uid is compared with its case: "Alice" gets a valid but empty list. The counts of alice
    // and bob add up to all six backups.
    for (const auto& [uid, count] : {std::pair{"alice", 3u}, std::pair{"bob", 3u}, std::pair{"Alice", 0u}})
    {
        const std::string token = host_.Token({{"protection", "readonly"}, {"protection", "recovery_user"}}, uid);
        const Answer list = host_.Send("GET", "/backups", token);
        ASSERT_EQ(list.status, 200) << list.body;
        EXPECT_EQ(list.json["items"].size(), count) << uid;
        for (const Json::Value& backup : list.json["items"])
            EXPECT_TRUE(backup["backup_id"].asString().rfind(std::string(uid) == "alice" ? "BAC0A11C" : "BAC0B0B0", 0) == 0);
    }
    // "alice\0x" is not alice: the token is refused.
    const Answer zero = host_.Send(
        "GET", "/backups", host_.Token({{"protection", "readonly"}, {"protection", "recovery_user"}}, std::string("alice\0x", 7)));
    // The length of 7 keeps the zero byte and the "x" in the uid; built from the plain literal,
    // the string would end at "alice" and the token would be hers.
    EXPECT_EQ(zero.json["serCode"], "0x027b0006") << zero.body;
    EXPECT_FALSE(zero.json.isMember("items")) << zero.body;
}

} // namespace
