/*
 * Tests the registry file that lists the known vaults. Vaults are added or removed through one
 * registry object and then read through another one on the same folder, which shows what really
 * reached the disk. Further tests make a write fail and feed the loader damaged files; in both
 * cases the file must stay as it was.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/store/vault_registry.h"
#include "support/host_process.h"

namespace
{

// Reads in binary mode for an exact comparison. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Sets nearly everything a record can carry, including text beyond ASCII, so that a lost setting
// shows in the comparison. The id is new on each call, so the result can be added to one registry
// several times; the folder is the same each time.
StandIn::VaultRecord FullVault()
{
    StandIn::VaultRecord vault;
    Common::Guid::Generate(vault.id);
    vault.storageType = 9;
    vault.folder = "/srv/vaults/Bänder";
    auto& s = vault.settings;
    s.name = u"Bänder \u00e9";
    s.description = u"weekly";
    s.storageUri = u"Bänder";
    s.databaseUri = u"db";
    s.credentialsId = u"6F9619FF-8B86-D011-B42D-00CF4FC964FF";
    s.compression = 3;
    s.deduplication = true;
    s.encryption = 3;
    s.isCentralized = true;
    s.version = 3u;
    s.removableSettings.behavior = 1;
    s.removableSettings.assignedDrives = {u"E:", u"F:"};
    s.removableSettings.mediaPool = u"pool";
    s.removableSettings.library = u"lib";
    s.indexDatabaseUri = u"index";
    s.catalogDatabaseUri = u"catalog";
    s.catalogOptions = 7;
    vault.attributes = {{u"Label", u"USB"}, {u"PartitionId", u"p1"}};
    vault.credentialUser = "backup";
    vault.credentialVerifier = StandIn::MakeVerifier("s3cret", 8);
    return vault;
}

TEST(VaultRegistry, WrittenVaultsReadBackWhole)
{
    const std::string dir = TestSupport::MakeTempDir();
    const StandIn::VaultRecord full = FullVault();
    // Only the id and folder are set, to check that defaults also survive being written and read.
    StandIn::VaultRecord plain;
    Common::Guid::Generate(plain.id);
    plain.folder = dir + "/vaults/plain";
    {
        StandIn::VaultRegistry registry(dir);
        registry.Load();
        ASSERT_FALSE(registry.Add(full).Failed());
        ASSERT_FALSE(registry.Add(plain).Failed());
    }
    // The first registry object is gone by now, so this one depends on the file alone.
    StandIn::VaultRegistry reread(dir);
    reread.Load();
    const auto vaults = reread.Vaults();
    ASSERT_EQ(vaults.size(), 2u);
    EXPECT_EQ(StandIn::VaultToJson(vaults[0]), StandIn::VaultToJson(full));
    EXPECT_EQ(StandIn::VaultToJson(vaults[1]), StandIn::VaultToJson(plain));
    EXPECT_TRUE(StandIn::Verify(vaults[0].credentialVerifier, "s3cret"));
    // The password can be verified after reading, but its plain text must not occur anywhere in
    // the file.
    EXPECT_EQ(ReadAll(StandIn::VaultRegistry::FileIn(dir)).find("s3cret"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(StandIn::VaultRegistry::FileIn(dir).c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_FALSE(reread.Remove({full.id}).Failed());
    StandIn::VaultRegistry afterRemove(dir);
    afterRemove.Load();
    ASSERT_EQ(afterRemove.Vaults().size(), 1u);
    EXPECT_EQ(afterRemove.Vaults()[0].id, plain.id);
    std::filesystem::remove_all(dir);
}

TEST(VaultRegistry, FailedWriteKeepsTheOldRegistry)
{
    const std::string dir = TestSupport::MakeTempDir();
    auto faults = std::make_shared<StandIn::FaultFixture>();
    StandIn::VaultRegistry registry(dir, faults);
    registry.Load();
    ASSERT_FALSE(registry.Add(FullVault()).Failed());
    const std::string path = StandIn::VaultRegistry::FileIn(dir);
    const std::string before = ReadAll(path);

    // An injected failure, then a real one (the temporary file's name is taken by a folder).
    faults->AddRules(R"({"faults": [{"point": "registry.write", "pass": 2, "error": "0x9a0042"}]})");
    // The write made before the rule was added does not count towards its pass: this one is the
    // first and succeeds, and the next one fails with the injected code.
    EXPECT_FALSE(registry.Add(FullVault()).Failed()) << "the first write passes";
    const std::string afterFirst = ReadAll(path);
    const Common::Error injected = registry.Add(FullVault());
    EXPECT_EQ(injected.Code(), 0x9a0042u);
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
    const Common::Error real = registry.Remove({registry.Vaults()[0].id});
    EXPECT_EQ(real.Code(), StandIn::kRegistryWriteFailed);

    // Shows that the successful write did change the file, so the equality below is not met by a
    // registry that never writes.
    EXPECT_NE(before, afterFirst);
    EXPECT_EQ(ReadAll(path), afterFirst);
    // The failed Add and the failed Remove must leave the list in memory unchanged too, or it
    // would disagree with the file read next.
    EXPECT_EQ(registry.Vaults().size(), 2u);
    StandIn::VaultRegistry reread(dir);
    reread.Load();
    EXPECT_EQ(reread.Vaults().size(), 2u);

    // A temporary file left behind with a wider mode does not pass it on.
    ASSERT_EQ(rmdir((path + ".tmp").c_str()), 0);
    const int stale = open((path + ".tmp").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(stale, 0);
    // The mode given to open is narrowed by the process's umask, so it is set again to be exactly
    // 0644.
    fchmod(stale, 0644);
    close(stale);
    ASSERT_FALSE(registry.Remove({registry.Vaults()[0].id}).Failed());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::filesystem::remove_all(dir);
}

TEST(VaultRegistry, UnreadableRegistryIsRefusedAndLeftUntouched)
{
    // Each text has one fault: cut-off JSON, a wrong root, vaults that are no list, a missing id,
    // a relative folder, a name that is a number, one id used twice, and an unknown kdf. A bad
    // entry refuses the whole file instead of being skipped.
    const char* const contents[] = {
        "{",
        "[]",
        R"({"vaults": {}})",
        R"({"vaults": [{"folder": "/v"}]})",
        R"({"vaults": [{"id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "folder": "relative"}]})",
        R"({"vaults": [{"id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "folder": "/v", "settings": {"name": 5}}]})",
        R"({"vaults": [{"id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "folder": "/v", "settings": {}},
                       {"id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "folder": "/w", "settings": {}}]})",
        R"({"vaults": [{"id": "6F9619FF-8B86-D011-B42D-00CF4FC964FF", "folder": "/v", "settings": {},
                        "credentials": {"user": "u", "verifier": {"kdf": "md5"}}}]})",
    };
    for (const char* content : contents)
    {
        const std::string dir = TestSupport::MakeTempDir();
        const std::string path = StandIn::VaultRegistry::FileIn(dir);
        std::ofstream(path) << content;
        StandIn::VaultRegistry registry(dir);
        EXPECT_THROW(registry.Load(), std::runtime_error) << content;
        // Loading must not repair or overwrite a file it refuses, so its bytes have to be the same
        // afterwards.
        EXPECT_EQ(ReadAll(path), content);
        std::filesystem::remove_all(dir);
    }
}

} // namespace
