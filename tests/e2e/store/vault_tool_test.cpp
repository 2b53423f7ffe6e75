/*
 * Runs the addon-vault and addon-host programs as child processes over temporary state directories
 * and judges them by exit status, printed text and the files they leave. The backup test goes
 * further: it has the host set up a state, adds a backup with the tool, then reads that backup
 * back in this process through VaultStore and CredentialsFile. The other tests give the programs
 * incomplete arguments or broken state files and expect a distinct message or exit code.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/strings/strings.h"
#include "services/identity/credentials_file.h"
#include "services/store/demo_seed.h"
#include "services/store/json_file.h"
#include "services/store/vault_store.h"
#include "support/host_process.h"

namespace
{

using TestSupport::CommandRun;

// Runs a command line, standard error included in the output.
CommandRun RunCommand(const std::string& command)
{
    return TestSupport::RunCommand(command + " 2>&1");
}

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk, so a comparison shows any change; a file
    // that cannot be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

Common::Guid Id(const std::string& text)
{
    Common::Guid id{};
    Common::Guid::Parse(id, text.c_str());
    return id;
}

TEST(VaultTool, BackupOfAFolderIsListedAfterARestartAndItsViewListsTheFolder)
{
    const std::string state = TestSupport::MakeTempDir();
    const std::string source = std::string(SOURCE_ROOT) + "/scripts";
    // This run has to finish before the tool starts, because it puts in place the demo vault and
    // archive that --vault and --archive name below.
    const CommandRun init = RunCommand(std::string(ADDON_HOST_PATH) + " --init-only --state-dir " + state);
    ASSERT_EQ(init.status, 0) << init.output;
    const CommandRun added = RunCommand(std::string(ADDON_VAULT_PATH) + " --state-dir " + state + " --vault " +
                                 StandIn::Demo::kLocalVault + " --archive " + StandIn::Demo::kArchive +
                                 " --owner carol " + source);
    ASSERT_EQ(added.status, 0) << added.output;
    // The tool prints the new backup's id on its first line. Standard error is merged into the
    // output, so a warning printed earlier would be taken for the id.
    const std::string backupText = added.output.substr(0, added.output.find('\n'));
    const Common::Guid backup = Id(backupText);
    ASSERT_NE(backup, Common::Guid{}) << added.output;

    // A new store over the state directory is what addon-host builds at its next start.
    StandIn::VaultStore store(state);
    store.Load();
    ArchiveManagement::SliceSelectionParameters query;
    query.sliceIds = {Strings::StringFromUtf8(backupText.c_str())};
    const auto slices = store.Catalogue().GetSlices(query);
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0].archiveId, Id(StandIn::Demo::kArchive));
    EXPECT_EQ(slices[0].attributes.at("user-profile-list"), u"[{\"UserID\":\"carol\"}]");
    ArchiveManagement::SliceSelectionParameters all;
    EXPECT_EQ(store.Catalogue().GetSlices(all).size(), 7u) << "beside the demo's six backups";

    // The demo archive's password is the stored credential; nothing else holds it.
    StandIn::CredentialsFile credentials(state);
    CredentialsStore::Credential credential;
    Common::Error error;
    credentials.CreateStore(u"ulo")->GetCredential(error, StandIn::Demo::kArchiveCredential, 1, credential, 0);
    ASSERT_FALSE(error.Failed()) << Strings::ConvertToUtf8(error.Message());
    ASSERT_TRUE(credential.secret.HasValue());
    const std::string secret = credential.secret.value;
    ASSERT_FALSE(secret.empty());
    // Grep prints the path of each file that holds the secret, so the output must be exactly one
    // path and a newline; a second copy under the state directory would add a line. -F takes the
    // secret literally, and -- lets it begin with a dash.
    EXPECT_EQ(RunCommand("grep -rl -F -- '" + secret + "' " + state).output,
              StandIn::CredentialsFile::FilePath(state) + "\n");

    std::unique_ptr<ArchiveManagement::Slice> slice;
    Common::Error openError;
    store.Open(openError, slices[0], Strings::StringFromUtf8(secret.c_str()), {}, slice);
    ASSERT_NE(slice, nullptr) << Strings::ConvertToUtf8(openError.Message());
    ri_dir* opened = nullptr;
    slice->OpenRootDirectory(openError, opened);
    ASSERT_NE(opened, nullptr);
    // The raw pointer is owned from here. Locals are destroyed in reverse order: the iterator,
    // then root, then the slice that root came from.
    std::unique_ptr<ri_dir> root(opened);
    std::set<std::string> listed, expected;
    std::unique_ptr<i_dir::iterator> it(root->NewIterator());
    // Any nonzero code ends the loop, an error as well as the end; after an error the names not
    // reached are lacking in the comparison below.
    for (; it->Get().Code() == 0; it->Next())
        listed.insert(Strings::ConvertToUtf8(it->GetName()));
    for (const auto& entry : std::filesystem::directory_iterator(source))
        expected.insert(entry.path().filename().string());
    EXPECT_EQ(listed, expected);
    std::filesystem::remove_all(state);
}

TEST(VaultTool, AMissingArgumentIsNamed)
{
    const std::string id = " 7A0170CA-0000-4000-8000-000000000001";
    const struct
    {
        std::string arguments;
        const char* missing;
    } cases[] = {
        {"--archive" + id + " --owner u /tmp", "--vault"},
        {"--vault" + id + " --owner u /tmp", "--archive"},
        {"--vault" + id + " --archive" + id + " /tmp", "--owner"},
        {"--vault" + id + " --archive" + id + " --owner u", "SOURCE"},
    };
    for (const auto& c : cases)
    {
        const CommandRun run = RunCommand(std::string(ADDON_VAULT_PATH) + " " + c.arguments);
        EXPECT_EQ(WEXITSTATUS(run.status), 2) << c.missing;
        // Searching back from position 0 matches only at the start, so more text may follow the
        // line, such as "addon-vault: --vault is required".
        EXPECT_EQ(run.output.rfind(std::string("addon-vault: ") + c.missing + " is required\n", 0), 0u) << run.output;
    }
}

TEST(VaultTool, HostRefusesToStartOnUnusableStateAndLeavesItAsItWas)
{
    struct Case
    {
        const char* what;
        // A null registry or faults means that the file is not written, so each case spoils just
        // one of the two.
        const char* registry;
        const char* faults;
        int exit;
    };
    const Case cases[] = {
        {"registry not JSON", "{\"vaults\": [", nullptr, 1},
        {"registry with a vault without id", "{\"vaults\": [{\"folder\": \"/v\"}]}", nullptr, 1},
        {"faults file not JSON", nullptr, "[", 2},
        {"fault without a point", nullptr, "{\"faults\": [{\"error\": 5}]}", 2},
    };
    for (const auto& c : cases)
    {
        const std::string state = TestSupport::MakeTempDir();
        std::string arguments = " --addon " + std::string(ADDON_LIBRARY_PATH) + " --port 0 --state-dir " + state;
        if (c.registry)
            std::ofstream(state + "/vaults.json") << c.registry;
        if (c.faults)
        {
            std::ofstream(state + "/faults.json") << c.faults;
            arguments += " --faults " + state + "/faults.json";
        }
        // A host that starts after all is ended after 20 seconds, and timeout then exits with 124,
        // which is neither expected code: the test fails instead of hanging.
        const CommandRun run = RunCommand(std::string("timeout 20 ") + ADDON_HOST_PATH + arguments);
        ASSERT_TRUE(WIFEXITED(run.status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(run.status), c.exit) << c.what << ": " << run.output;
        EXPECT_EQ(run.output.find("listening"), std::string::npos) << c.what;
        if (c.registry)
        {
            EXPECT_EQ(ReadAll(state + "/vaults.json"), c.registry) << c.what;
        }
        std::filesystem::remove_all(state);
    }
}

} // namespace
