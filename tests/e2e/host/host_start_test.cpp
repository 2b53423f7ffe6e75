/*
 * Tests the host executable from outside: its start-up banner, its exit statuses, its behaviour
 * when the port is taken, and the help text of the command-line tools. HostProcess runs a host and
 * captures its banner, while RunCommand runs a program to its end and returns its output and wait
 * status. The wait status must be checked with WIFEXITED before WEXITSTATUS has a meaning.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/host_process.h"

namespace
{

using TestSupport::CommandRun;
using TestSupport::RunCommand;

TEST(HostProcessTest, ServesOnLoopbackAndStopsOnSigterm)
{
    TestSupport::HostProcess host;
    ASSERT_GT(host.Port(), 0);
    EXPECT_NE(host.Banner().find("listening on http://127.0.0.1:"), std::string::npos);

    httplib::Client client("127.0.0.1", host.Port());
    const auto response = client.Get("/no/such/route");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, "");

    const int status = host.Stop();
    // Tells an orderly exit from death by the signal itself, which would make this false.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostProcessTest, StartUpNamesEachAddonAndEndsWithTheListeningLine)
{
    TestSupport::HostProcess quiet;
    const std::string& banner = quiet.Banner();
    const std::size_t listening = banner.find("listening on http://");
    std::size_t lines = 0;
    // Restarts one character after each hit, so the loop moves on and counts each occurrence once.
    for (std::size_t at = banner.find("loaded add-on "); at != std::string::npos; at = banner.find("loaded add-on ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << banner;
    // A missing name gives npos, the largest value, so the less-than check fails for an absent
    // line as well as for one printed too late.
    for (const char* addon : {"loaded add-on ArchiveBrowsing::Addon (", "loaded add-on EndpointBrowsing::Addon (",
                              "loaded add-on VaultManagement::Addon ("})
        EXPECT_LT(banner.find(addon), listening) << banner;
    // The route table belongs to the verbose run below; at the default log level it must be
    // absent.
    EXPECT_EQ(banner.find("routes ("), std::string::npos) << banner;

    TestSupport::HostProcess verbose({"--log-level", "1"});
    EXPECT_NE(verbose.Banner().find("routes ("), std::string::npos);
    EXPECT_LT(verbose.Banner().find("routes ("), verbose.Banner().find("listening on http://"));
}

TEST(HostProcessTest, ASecondHostOnTheSamePortFailsAtOnceAndTheFirstServesEveryRequest)
{
    TestSupport::HostProcess first;
    const std::string token = TestSupport::MintTokenWithTool(first.StateDir(), "--uid u --scope vault_manager:admin");
    ASSERT_FALSE(token.empty());

    // The second host's state folder does not exist yet: it must still not exist afterwards.
    const std::string scratch = TestSupport::MakeTempDir();
    // Only the scratch folder above it is created, which lets the stat call below tell whether the
    // second host made its state folder.
    const std::string state = scratch + "/state";
    const std::string port = std::to_string(first.Port());
    const auto start = std::chrono::steady_clock::now();
    // The timeout command ends a second host that keeps running instead of failing, so the test
    // cannot hang; its own exit status would then not be 1.
    const CommandRun second = RunCommand("timeout 20 " + std::string(ADDON_HOST_PATH) + " --addon " +
                                         ADDON_LIBRARY_PATH + " --port " + port + " --state-dir " + state + " 2>&1");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(second.status));
    EXPECT_EQ(WEXITSTATUS(second.status), 1);
    EXPECT_EQ(second.output, "addon-host: 127.0.0.1:" + port + " is in use\n");
    struct stat info;
    EXPECT_NE(stat(state.c_str(), &info), 0);
    // rmdir removes only an empty folder, so it would leave behind anything written there.
    rmdir(scratch.c_str());

    // Each request on a new connection: every one reaches the first host, whose key signed the token.
    for (int i = 0; i < 10; ++i)
    {
        // A client made inside the loop opens its own connection each time. If a second host
        // shared the port, some connections could reach it, and its key would not fit the token.
        httplib::Client client("127.0.0.1", first.Port());
        const auto response =
            client.Get("/api/ulo/api/vault_manager/v1/vaults", {{"Authorization", "Bearer " + token}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200) << i;
    }
}

TEST(HostProcessTest, EveryToolPrintsItsHelpOnStandardOutputAndSucceeds)
{
    // Each row pairs a program with a text from its help. The token tool's row is there only when
    // the build defines its path.
    const struct
    {
        std::string program;
        const char* mentioned; // a text that only the whole help has
    } tools[] = {
        {ADDON_HOST_PATH, "--keep-alive-timeout S"},
#ifdef ADDON_TOKEN_PATH
        {ADDON_TOKEN_PATH, "vault_manager:admin"},
#endif
        {ADDON_VAULT_PATH, "--owner USER"},
    };
    for (const auto& tool : tools)
    {
        // Standard error is thrown away, so help printed there would leave the output empty and
        // fail the checks.
        const CommandRun run = RunCommand(tool.program + " --help 2>/dev/null");
        ASSERT_TRUE(WIFEXITED(run.status)) << tool.program;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << tool.program;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(run.output.rfind("usage: ", 0), 0u) << tool.program << ": " << run.output;
        EXPECT_NE(run.output.find(tool.mentioned), std::string::npos) << tool.program;
    }
}

} // namespace
