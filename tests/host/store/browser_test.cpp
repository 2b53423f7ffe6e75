/*
 * Builds a store on disk and opens backups from it, checking passwords, vault credentials,
 * injected faults and concurrent use. The fixture prepares an archive with a password, one
 * without, and a second vault that asks for credentials, so that each test only picks ids. Opening
 * reports through an error object and fills a slice pointer, from which the root directory and the
 * volumes are then read. The last test builds a store of its own and reads it from several threads
 * during constant refreshes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/strings/strings.h"
#include "support/store_builder.h"

namespace
{

class Browser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandIn::ArchiveEntry archive;
        archive.info.name = u"protected";
        // The ids returned here and filled in by AddBackup are what the tests use later to name a
        // slice.
        locked = store.AddArchive(archive, "pässword");
        open = store.AddArchive(StandIn::ArchiveEntry{});
        store.AddBackup(locked, StandIn::BackupEntry{}, &lockedBackup);
        store.AddBackup(open, StandIn::BackupEntry{}, &openBackup);

        // A second vault whose backups need the vault's credentials.
        StandIn::VaultRecord vault;
        Common::Guid::Generate(vault.id);
        vault.folder = store.StateDir() + "/vaults/guarded";
        vault.credentialUser = "keeper";
        // The vault record gets a verifier derived from the password, not the password itself; a
        // later test searches the state files for the plain text.
        vault.credentialVerifier = StandIn::MakeVerifier("vault-pw", 16);
        // A fatal failure in SetUp keeps the test body from running on a half-built store.
        ASSERT_FALSE(store.Store()->AddVault(vault).Failed());
        guardedVault = vault.id;
        StandIn::ArchiveEntry guardedArchive;
        // This archive is written straight to the vault's folder, so its id is generated here
        // instead of coming from AddArchive. The backup must carry the same archive id to belong
        // to it.
        Common::Guid::Generate(guardedArchive.info.archiveId);
        StandIn::WriteArchive(vault.folder, guardedArchive);
        StandIn::BackupEntry backup;
        Common::Guid::Generate(backup.info.id);
        backup.info.archiveId = guardedArchive.info.archiveId;
        StandIn::WriteBackup(vault.folder, backup);
        // The refresh comes after both writes because they go to the folder directly and not
        // through the store.
        ASSERT_FALSE(store.Store()->RefreshVault(vault.id).Failed());
        guarded.vaultId = vault.id;
        guarded.archiveId = guardedArchive.info.archiveId;
        guarded.id = backup.info.id;
    }

    // Names the builder's own vault in each result. Neither id is checked, so a test can pair a
    // backup with the wrong archive on purpose.
    ArchiveManagement::SliceInfo Slice(const Common::Guid& archive, const Common::Guid& backup)
    {
        ArchiveManagement::SliceInfo info;
        info.vaultId = store.VaultId();
        info.archiveId = archive;
        info.id = backup;
        return info;
    }

    TestSupport::StoreBuilder store;
    Common::Guid locked{}, open{}, lockedBackup{}, openBackup{}, guardedVault{};
    ArchiveManagement::SliceInfo guarded;
};

TEST_F(Browser, OpenChecksArchivePasswordAndVaultCredentials)
{
    struct Case
    {
        const char* what;
        ArchiveManagement::SliceInfo slice;
        Common::String password;
        ArchiveManagement::Credentials vault;
        // Zero means success and also decides whether a slice is expected.
        uint32_t code;
    };
    // The wrong secrets differ from the right ones only in letter case, so the comparison must be
    // exact. An archive without a password ignores the one given. A backup id under the wrong
    // archive is not found, even with the password of its real archive. The unknown vault is given
    // an archive's id, a well-formed id that no vault has.
    const Case cases[] = {
        {"password right", Slice(locked, lockedBackup), u"pässword", {}, 0},
        {"password wrong", Slice(locked, lockedBackup), u"Pässword", {}, StandIn::kPasswordRequired},
        {"password missing", Slice(locked, lockedBackup), u"", {}, StandIn::kPasswordRequired},
        {"no password needed", Slice(open, openBackup), u"anything", {}, 0},
        {"vault credentials right", guarded, u"", {u"keeper", u"vault-pw"}, 0},
        {"vault password wrong", guarded, u"", {u"keeper", u"vault-PW"}, StandIn::kPasswordRequired},
        {"vault user wrong", guarded, u"", {u"other", u"vault-pw"}, StandIn::kPasswordRequired},
        {"vault credentials missing", guarded, u"", {}, StandIn::kPasswordRequired},
        {"vault password missing", guarded, u"", {u"keeper", u""}, StandIn::kPasswordRequired},
        {"backup of another archive", Slice(open, lockedBackup), u"pässword", {}, File::kNotFound},
        {"unknown vault", [this] { auto s = Slice(open, openBackup); s.vaultId = open; return s; }(), u"", {},
         File::kNotFound},
    };
    StandIn::StoreArchiveComponent browser(store.Store());
    for (const auto& c : cases)
    {
        // New for each case, so that neither an error nor a slice carries over from the one
        // before.
        Common::Error error;
        std::unique_ptr<ArchiveManagement::Slice> slice;
        browser.Open(error, c.slice, c.password, c.vault, slice);
        EXPECT_EQ(error.Code(), c.code) << c.what;
        EXPECT_EQ(slice != nullptr, c.code == 0) << c.what;
        const std::string message = Strings::ConvertToUtf8(error.Message());
        for (const Common::String& secret : {c.password, c.vault.second})
        {
            // An empty secret has to be skipped: searching for an empty string succeeds at
            // position 0 and would fail the check for every message.
            if (!secret.empty())
            {
                EXPECT_EQ(message.find(Strings::ConvertToUtf8(secret)), std::string::npos) << c.what << ": " << message;
            }
        }
    }
    // No file of the state holds a secret in the clear.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(store.StateDir()))
    {
        if (!entry.is_regular_file())
            continue;
        // Opened in binary mode so that the bytes are compared exactly as stored.
        std::ifstream file(entry.path(), std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The letter is spelled out as its two UTF-8 bytes, so the search does not depend on the
        // encoding of the source file.
        EXPECT_EQ(content.find("p\xc3\xa4ssword"), std::string::npos) << entry.path();
        EXPECT_EQ(content.find("vault-pw"), std::string::npos) << entry.path();
    }
}

TEST_F(Browser, FaultPointsFailOpeningAndTheOpenedBackup)
{
    // Each rule fires on the first pass through its point, so every operation below is tried
    // twice: the first call must fail with the listed code and the second must succeed.
    store.Faults()->AddRules(R"({"faults": [{"point": "browser.open", "pass": 1, "error": "0x4002F"},
                                            {"point": "slice.root", "pass": 1, "error": "0x40014"},
                                            {"point": "slice.volumes", "pass": 1, "error": "0x40011"}]})");
    StandIn::StoreArchiveComponent browser(store.Store());
    Common::Error error;
    std::unique_ptr<ArchiveManagement::Slice> slice;
    browser.Open(error, Slice(open, openBackup), u"", {}, slice);
    EXPECT_EQ(error.Code(), 0x4002Fu);
    EXPECT_EQ(slice, nullptr);
    // The opening rule is used up by the first call, so the same arguments now give a slice.
    browser.Open(error, Slice(open, openBackup), u"", {}, slice);
    ASSERT_NE(slice, nullptr);

    ri_dir* root = nullptr;
    slice->OpenRootDirectory(error, root);
    EXPECT_EQ(error.Code(), 0x40014u);
    EXPECT_EQ(root, nullptr);
    // The error object still holds the earlier failure; the check after this call shows that a
    // successful call clears it.
    slice->OpenRootDirectory(error, root);
    EXPECT_FALSE(error.Failed());
    ASSERT_NE(root, nullptr);
    // The opened directory belongs to the caller, who has to give it back.
    root->Release();

    std::vector<ArchiveManagement::SliceVolumeInfo> volumes;
    slice->GetVolumes(error, volumes);
    EXPECT_EQ(error.Code(), 0x40011u);
    slice->GetVolumes(error, volumes);
    EXPECT_FALSE(error.Failed());
}

} // namespace

namespace
{

TEST(StoreThreads, QueriesOpensAndRefreshesRunTogether)
{
    TestSupport::StoreBuilder store;
    const Common::Guid archive = store.AddArchive(StandIn::ArchiveEntry{});
    Common::Guid backup{};
    // AddBackup returns the place to write to, and the file gives the root directory at least one
    // entry for the readers to find.
    TestSupport::StoreBuilder::WriteFile(store.AddBackup(archive, StandIn::BackupEntry{}, &backup), "a/b.txt", "x");
    ArchiveManagement::SliceInfo info;
    info.vaultId = store.VaultId();
    info.archiveId = archive;
    info.id = backup;
    StandIn::StoreArchiveComponent component(store.Store());
    StandIn::StoreLocationManager locations(store.Store());
    std::atomic<bool> stop{false};
    // Refreshes without a pause until told to stop, so that the readers' queries and opens fall
    // into every stage of a refresh.
    std::thread refresher([&] {
        while (!stop)
            store.Store()->RefreshVault(store.VaultId());
    });
    std::vector<std::thread> readers;
    std::atomic<int> listed{0};
    for (int t = 0; t < 3; ++t)
    {
        readers.emplace_back([&] {
            for (int i = 0; i < 30; ++i)
            {
                // Exactly one slice must be listed at any moment; a list emptied or doubled
                // halfway through a refresh would fail here.
                EXPECT_EQ(component.GetSlices({}).size(), 1u);
                std::vector<LocationManagement::LocationInfo> vaults;
                LocationManagement::GetLocationsOptions options;
                options.includeStats = true;
                EXPECT_FALSE(locations.GetLocations(options, vaults).Failed());
                Common::Error error;
                std::unique_ptr<ArchiveManagement::Slice> slice;
                component.Open(error, info, u"", {}, slice);
                // A fatal assertion returns from this lambda alone. That reader would then stop
                // early and the total would fall short.
                ASSERT_NE(slice, nullptr);
                ri_dir* root = nullptr;
                slice->OpenRootDirectory(error, root);
                ASSERT_NE(root, nullptr);
                std::unique_ptr<ri_dir> held(root);
                // Declared after the directory it walks, so it is destroyed before it.
                std::unique_ptr<i_dir::iterator> it(held->NewIterator());
                // A zero code means that the iterator stands on an entry, so the round counts as
                // one successful listing.
                if (it->Get().Code() == 0)
                    ++listed;
            }
        });
    }
    // The readers are joined before the stop flag is set, which keeps the refresher running for as
    // long as they read.
    for (auto& reader : readers)
        reader.join();
    stop = true;
    refresher.join();
    // Three readers with 30 rounds each make 90, so not one listing may have failed.
    EXPECT_EQ(listed, 90);
}

} // namespace
