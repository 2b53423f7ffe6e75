/*
 * Drives the vault routes of a running host over HTTP and checks statuses, bodies and what is left
 * after a restart. Each test seeds its own state directory and starts a Host on it, so no change
 * reaches another test. The expected counts rest on the two vaults of the demo state: a list has
 * two entries until a create succeeds, then three.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "services/store/demo_seed.h"
#include "vault_fixture.h"

namespace
{

using namespace VaultE2e;

const std::string kLocal = std::string("/vaults/") + StandIn::Demo::kLocalVault;
// Valid for an admin, so where this body is refused the cause is the role or an injected fault,
// not its content.
const std::string kCreate = R"({"action":"create","config":{"name":"Third","settings":{"storage_uri":"third"}}})";

TEST(VaultRoutesOverHttp, ReadsOfTheDemoVaults)
{
    Host host(SeededStateDir());
    const std::string reader = host.Reader();

    Answer list = host.Send("GET", "/vaults", reader);
    ASSERT_EQ(list.status, 200) << list.body;
    ASSERT_EQ(list.json["items"].size(), 2u);
    // Paging is left out unless the query asks for it with count=true, as the next request does.
    EXPECT_FALSE(list.json.isMember("paging"));
    list = host.Send("GET", "/vaults?count=true&order=desc(name)", reader);
    EXPECT_EQ(list.json["paging"]["total_count"].asUInt(), 2u);
    EXPECT_EQ(list.json["items"][0]["name"].asString(), "USB drive");

    Answer vault = host.Send("GET", kLocal, reader);
    ASSERT_EQ(vault.status, 200) << vault.body;
    // The answer spells the id in lower case, so the constant goes through Lower before the
    // comparison.
    EXPECT_EQ(vault.json["id"].asString(), Lower(StandIn::Demo::kLocalVault));
    EXPECT_EQ(vault.json["storage_uri"].asString(), "local");
    EXPECT_FALSE(vault.json.isMember("actions"));
    vault = host.Send("GET", kLocal + "?includeActions=true", reader);
    EXPECT_EQ(vault.json["actions"][0].asString(), "delete");

    const Answer stats = host.Send("GET", kLocal + "/stats", reader);
    ASSERT_EQ(stats.status, 200) << stats.body;
    // The exact member count makes an added or dropped statistic fail here, which the single
    // checks below would not notice.
    EXPECT_EQ(stats.json.size(), 14u);
    EXPECT_EQ(stats.json["archive_count"].asUInt(), 3u);
    EXPECT_EQ(stats.json["backup_count"].asUInt(), 6u);
    EXPECT_GT(stats.json["total_space"].asUInt64(), 0u);
    EXPECT_GT(stats.json["occupied_data_size"].asUInt64(), 0u); // the archives' files on disk
    EXPECT_TRUE(stats.json["online_account_stats"].isNull());

    const Answer unknown = host.Send("GET", "/vaults/7A0170CA-0000-4000-8000-0000000000FF", reader);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json["serCode"].asString(), "0x009a0002");
    const Answer badLimit = host.Send("GET", "/vaults?limit=0", reader);
    EXPECT_EQ(badLimit.status, 400);
    EXPECT_EQ(badLimit.json["message"].asString(), "Invalid parameter: 0\nDetails: limit must be a positive integer\n");
}

TEST(VaultRoutesOverHttp, RolesOfTheReadAndAdminRoutes)
{
    Host host(SeededStateDir());
    const std::string reader = host.Reader();
    // An empty token gets 401, while a minted one with an unrelated scope gets 403.
    EXPECT_EQ(host.Send("GET", "/vaults", "").status, 401);
    EXPECT_EQ(host.Send("GET", "/vaults", host.Token({{"generic", "readonly"}})).status, 403);
    for (const auto& [method, path, body] :
         {std::tuple{"POST", std::string("/vaults"), kCreate},
          std::tuple{"DELETE", kLocal, std::string(R"({"action":"delete"})")}})
    {
        const Answer refused = host.Send(method, path, reader, body);
        EXPECT_EQ(refused.status, 403) << method;
        EXPECT_EQ(refused.body, "Forbidden");
    }
    // The refused create and delete must leave no trace: a count of 3 or 1 would show that one
    // took effect before the role was checked.
    EXPECT_EQ(host.Send("GET", "/vaults", reader).json["items"].size(), 2u);
}

TEST(VaultRoutesOverHttp, CreateDeleteAndARestart)
{
    Host host(SeededStateDir());
    const std::string admin = host.Admin();

    const Answer created = host.Send("POST", "/vaults", admin, kCreate);
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string id = created.json["id"].asString();
    EXPECT_EQ(created.json["completionResult"].asString(), "No error.");
    // Repeating a create is not an error: the answer is 200 instead of 201 and names the existing
    // vault, so the list further down holds three vaults and not four.
    const Answer again = host.Send("POST", "/vaults", admin, kCreate);
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json["id"].asString(), id);

    // A relative storage uri stays below the vault root.
    for (const char* escape : {"../outside", "a/../../outside"})
    {
        // The second uri goes down into "a" before it climbs out, so looking only for a leading
        // ".." would not catch it. It also shows whether "a" gets created on the way.
        const Answer refused = host.Send(
            "POST", "/vaults", admin,
            std::string(R"({"action":"create","config":{"name":"x","settings":{"storage_uri":")") + escape + "\"}}}");
        EXPECT_EQ(refused.status, 400) << escape;
        EXPECT_EQ(refused.json["serCode"].asString(), "0x00040014") << refused.body;
    }
    EXPECT_FALSE(std::filesystem::exists(host.StateDir() + "/vaults/a")) << "a refused uri creates nothing";

    // The new process knows only what is on disk. The token minted before the restart still works,
    // because its key lives in the state directory too.
    host.Restart();
    EXPECT_EQ(host.Send("GET", "/vaults/" + id, admin).status, 200);
    EXPECT_EQ(host.Send("GET", "/vaults", admin).json["items"].size(), 3u);

    const Answer deleted = host.Send("DELETE", "/vaults/" + id, admin, R"({"action":"delete"})");
    EXPECT_EQ(deleted.status, 204);
    EXPECT_EQ(deleted.body, "");
    EXPECT_EQ(host.Send("GET", "/vaults/" + id, admin).status, 404);
    // Unlike a repeated create, a repeated delete is an error.
    EXPECT_EQ(host.Send("DELETE", "/vaults/" + id, admin, R"({"action":"delete"})").status, 404);
}

TEST(VaultRoutesOverHttp, AFailedRegistryWriteChangesNothing)
{
    const std::string state = SeededStateDir();
    // Seeding has already run without the fault file, so the demo vaults are written normally and
    // the fault meets only the registry writes of this host.
    Host host(state, FaultArgs(state, R"({"faults":[{"point":"registry.write","error":"0x7f00154"}]})"));
    const std::string admin = host.Admin();
    const Answer created = host.Send("POST", "/vaults", admin, kCreate);
    EXPECT_EQ(created.status, 500) << created.body;
    EXPECT_FALSE(created.json.isMember("id"));
    EXPECT_EQ(host.Send("DELETE", kLocal, admin, R"({"action":"delete"})").status, 500);
    // The first count covers what the running host believes after both failures. The restart then
    // drops the fault and reads the registry again, so the second count covers what reached the
    // disk.
    EXPECT_EQ(host.Send("GET", "/vaults", admin).json["items"].size(), 2u);
    host.Restart();
    EXPECT_EQ(host.Send("GET", "/vaults", admin).json["items"].size(), 2u);
    EXPECT_EQ(host.Send("GET", kLocal, admin).status, 200);
}

} // namespace
