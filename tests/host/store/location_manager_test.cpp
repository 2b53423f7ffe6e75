/*
 * Tests the manager that creates, lists and deletes vaults, against a store with one vault,
 * "local", already registered. Creation touches both the disk and the registry, so the tests
 * compare folder listings taken before and after to show that a refused or failed creation leaves
 * nothing behind. Deletion works the other way round: it takes a vault out of the registry and the
 * catalogue but leaves its folder alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "core/strings/strings.h"
#include "support/store_builder.h"

namespace
{

using LocationManagement::GetLocationsOptions;
using LocationManagement::LocationInfo;

class Locations : public ::testing::Test
{
protected:
    // Each location is created with a secret, so a reloaded one can be checked for not having kept
    // it.
    Common::Error Create(const Common::String& name, const Common::String& uri, LocationInfo& out)
    {
        LocationManagement::LocationSettings settings;
        settings.name = name;
        settings.storageUri = uri;
        settings.credentialsSecret = u"never kept";
        return manager.CreateLocation(settings, u"", out);
    }

    // Also fails the test if the query itself fails. The names stay in result order, so callers
    // check sorting with the same comparison.
    std::vector<std::string> Names(const GetLocationsOptions& options)
    {
        std::vector<LocationInfo> found;
        EXPECT_FALSE(manager.GetLocations(options, found).Failed());
        std::vector<std::string> names;
        for (const auto& info : found)
            names.push_back(Strings::ConvertToUtf8(info.settings.name));
        return names;
    }

    TestSupport::StoreBuilder store;
    // Declared after store because its initialiser uses it; members are built in declaration
    // order.
    StandIn::StoreLocationManager manager{store.Store()};
};

TEST_F(Locations, CreatedVaultsLieUnderTheVaultRootAndSurviveARestart)
{
    LocationInfo created;
    ASSERT_FALSE(Create(u"second", u"nested/second", created).Failed());
    EXPECT_NE(created.id, Common::Guid{});
    // A relative uri is placed under the vaults folder of the state directory, and missing parents
    // such as "nested" are created with it.
    const std::string folder = store.StateDir() + "/vaults/nested/second";
    EXPECT_EQ(created.uri, Strings::StringFromUtf8(folder.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/archives"));

    LocationInfo again;
    // A second creation on the same folder is an error, yet it fills the output with the vault
    // registered first, and the new name is ignored.
    EXPECT_EQ(Create(u"other name", u"nested/second", again).Code(), StandIn::kLocationExists);
    EXPECT_EQ(again.id, created.id) << "the registered vault comes back";

    store.Reload();
    // A new manager over the reloaded store, so what it finds can only have come from the registry
    // on disk.
    StandIn::StoreLocationManager reloaded(store.Store());
    GetLocationsOptions options;
    options.ids = {created.id};
    std::vector<LocationInfo> found;
    ASSERT_FALSE(reloaded.GetLocations(options, found).Failed());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].settings.name, u"second");
    EXPECT_TRUE(found[0].settings.credentialsSecret.empty());
}

TEST_F(Locations, CreationRefusesFoldersOutsideTheVaultRootAndChangesNothing)
{
    std::filesystem::create_directories(store.StateDir() + "/elsewhere");
    // The link lies inside the vault root but leads out of it, so comparing the text of the path
    // alone would let "link/inside" through.
    symlink((store.StateDir() + "/elsewhere").c_str(), (store.StateDir() + "/vaults/link").c_str());
    TestSupport::StoreBuilder::WriteFile(store.StateDir(), "vaults/plain-file", "");
    auto rootNames = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(store.StateDir() + "/vaults"))
            found.insert(entry.path().filename().string());
        return found;
    };
    const std::set<std::string> before = rootNames();
    // File systems on Linux commonly limit a name to 255 bytes, so the second part cannot be
    // created. The "ok" part before it could be, and the listing below would show it if it were
    // left over.
    const Common::String tooLong = u"ok/" + Common::String(300, u'x');
    for (const Common::String& uri : {Common::String(u"../escape"), Common::String(u"a/../../escape"),
                                      Common::String(u"link/inside"), Common::String(u"."),
                                      Common::String(u"plain-file/x"), tooLong})
    {
        LocationInfo out;
        EXPECT_EQ(Create(u"bad", uri, out).Code(), File::kAccessDenied) << Strings::ConvertToUtf8(uri);
    }
    // Both "../escape" and "a/../../escape" lead to this path: the second goes down one level and
    // up two.
    EXPECT_FALSE(std::filesystem::exists(store.StateDir() + "/escape"));
    EXPECT_FALSE(std::filesystem::exists(store.StateDir() + "/elsewhere/inside"));
    EXPECT_EQ(rootNames(), before) << "a refused uri makes no folder on its way";

    // Without a pass number each registry write fails, so both creations below get past the folder
    // checks and are stopped at registration.
    store.Faults()->AddRules(R"({"faults": [{"point": "registry.write", "error": "0x9a0099"}]})");
    // An absolute uri may lie outside the vault root: it ends with the registry's error, not with
    // access denied.
    const std::string absolute = store.StateDir() + "/elsewhere/new/vault";
    for (const Common::String& uri : {Common::String(u"unwritten/deeper"), Strings::StringFromUtf8(absolute.c_str())})
    {
        LocationInfo out;
        EXPECT_EQ(Create(u"unwritten", uri, out).Code(), 0x9a0099u) << Strings::ConvertToUtf8(uri);
    }
    EXPECT_EQ(Names({}), (std::vector<std::string>{"local"}));
    EXPECT_EQ(rootNames(), before) << "an unregistered vault leaves no folder";
    // Only the new folders "new" and "vault" are taken back. The "elsewhere" folder was there
    // before and has to stay.
    EXPECT_TRUE(std::filesystem::is_empty(store.StateDir() + "/elsewhere"));
}

TEST_F(Locations, OneFolderHoldsOneVaultWhateverItsSpelling)
{
    LocationInfo first;
    ASSERT_FALSE(Create(u"first", u"shared", first).Failed());
    const std::string folder = Strings::ConvertToUtf8(first.uri);
    const std::string vaults = store.StateDir() + "/vaults";
    ASSERT_EQ(symlink(folder.c_str(), (store.StateDir() + "/to-shared").c_str()), 0);
    auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(store.StateDir()))
            found.insert(entry.path().string());
        return found;
    };
    const std::set<std::string> before = names();
    // Each spelling leads to the folder of the first vault, through extra slashes, dots, or a
    // symbolic link from outside the root. "missing" does not exist, so the ".." after it has to
    // be worked out from the text, and the listing below shows that the folder was not created on
    // the way.
    for (const std::string& uri : {std::string("./shared/"), std::string("shared//"), std::string("./shared/."),
                                   folder + "/", vaults + "//shared", vaults + "/./shared",
                                   vaults + "/missing/../shared", store.StateDir() + "/to-shared",
                                   store.StateDir() + "/to-shared/"})
    {
        LocationInfo again;
        EXPECT_EQ(Create(u"second", Strings::StringFromUtf8(uri.c_str()), again).Code(), StandIn::kLocationExists)
            << uri;
        EXPECT_EQ(again.id, first.id) << uri;
    }
    EXPECT_EQ(names(), before) << "a refused spelling makes no folder";
    EXPECT_EQ(Names({}), (std::vector<std::string>{"local", "first"}));
}

TEST_F(Locations, AFailedCreationTakesBackEveryFolderItMade)
{
    // Deeper than a path can spell: the archives folder cannot be made below it.
    std::u16string deep;
    // 400 parts of 11 characters make 4400, more than the 4096 that Linux allows for a path, while
    // each part is short enough by itself. The failure therefore comes from the depth and not from
    // a bad name.
    for (int i = 0; i < 400; ++i)
        deep += u"dddddddddd/";
    LocationInfo out;
    EXPECT_EQ(Create(u"deep", deep, out).Code(), File::kAccessDenied);
    // The other parts lie below this one, so checking the topmost folder is enough.
    EXPECT_FALSE(std::filesystem::exists(store.StateDir() + "/vaults/dddddddddd"));
    EXPECT_EQ(Names({}), (std::vector<std::string>{"local"}));
}

TEST_F(Locations, QueriesSelectSortAndPage)
{
    LocationInfo out;
    ASSERT_FALSE(Create(u"b", u"b", out).Failed());
    ASSERT_FALSE(Create(u"a", u"a", out).Failed());
    // out was filled by both calls, so it now holds the vault created last, "a".
    const Common::Guid a = out.id;

    GetLocationsOptions byId;
    byId.ids = {a};
    EXPECT_EQ(Names(byId), (std::vector<std::string>{"a"}));
    GetLocationsOptions sorted;
    sorted.sorting = GetLocationsOptions::Sorting{0, false};
    EXPECT_EQ(Names(sorted), (std::vector<std::string>{"local", "b", "a"}));
    // Vaults that tie on the field (all are local) keep their registered order, either way.
    for (const bool ascending : {true, false})
    {
        // In descending order a plain reversal of the ascending list would give a, b, local; ties
        // must not be turned round that way.
        GetLocationsOptions byType;
        byType.sorting = GetLocationsOptions::Sorting{3, ascending};
        EXPECT_EQ(Names(byType), (std::vector<std::string>{"local", "b", "a"})) << "ascending " << ascending;
    }
    // The page is cut from the sorted list local, b, a, and its one entry is the second.
    GetLocationsOptions paged = sorted;
    paged.paging = GetLocationsOptions::Paging{1, "", "1"};
    EXPECT_EQ(Names(paged), (std::vector<std::string>{"b"}));
    GetLocationsOptions removable;
    removable.storageTypes = {LocationManagement::kStorageTypeRemovableDrive};
    // A filter that matches nothing is a success with an empty list, unlike an unknown id below.
    EXPECT_EQ(Names(removable), (std::vector<std::string>{}));

    GetLocationsOptions unknown;
    // Two of the three ids are known, but the nil one is not, and a single unknown id fails the
    // whole query without a partial result.
    unknown.ids = {a, store.VaultId(), Common::Guid{}};
    std::vector<LocationInfo> found;
    EXPECT_EQ(manager.GetLocations(unknown, found).Code(), StandIn::kLocationNotFound);
    EXPECT_TRUE(found.empty());
}

TEST_F(Locations, StatisticsCountTheCataloguedArchivesAndBackups)
{
    const Common::Guid archive = store.AddArchive(StandIn::ArchiveEntry{});
    StandIn::BackupEntry backup;
    backup.info.size = 40;
    store.AddBackup(archive, backup);
    // The same entry is added twice without an id, and the totals below count two backups of 40
    // bytes each, 80 together.
    const std::string content = store.AddBackup(archive, backup);
    GetLocationsOptions options;
    options.ids = {store.VaultId()};
    std::vector<LocationInfo> plain, withStats;
    ASSERT_FALSE(manager.GetLocations(options, plain).Failed());
    // Statistics are filled in only on request; otherwise the values are absent, not zero.
    EXPECT_FALSE(plain[0].statistics.archiveCount.HasValue());
    options.includeStats = true;
    ASSERT_FALSE(manager.GetLocations(options, withStats).Failed());
    // A copy, because withStats is cleared and filled again below while these figures are still
    // needed for comparison.
    const auto stats = withStats[0].statistics;
    EXPECT_EQ(stats.archiveCount.Get(), 1u);
    EXPECT_EQ(stats.backupCount.Get(), 2u);
    EXPECT_EQ(stats.backedUpDataSize.Get(), 80u);
    EXPECT_GT(stats.totalSpace.Get(), 0u);
    EXPECT_FALSE(stats.dataToIndexSize.HasValue());

    // The occupied size is what the vault's files take on disk.
    TestSupport::StoreBuilder::WriteFile(content, "C:/big.bin", std::string(1 << 16, 'x'));
    withStats.clear();
    ASSERT_FALSE(manager.GetLocations(options, withStats).Failed());
    // The file was written after the first query with no refresh in between, so its 65536 bytes
    // can only be found by looking at the disk.
    EXPECT_GE(withStats[0].statistics.occupiedDataSize.Get(), stats.occupiedDataSize.Get() + (1u << 16));
}

TEST_F(Locations, DeletionUnregistersAndKeepsTheFolder)
{
    store.AddArchive(StandIn::ArchiveEntry{});
    LocationInfo out;
    ASSERT_FALSE(Create(u"b", u"b", out).Failed());
    // The first uri is valid and the second is not, so the uris have to be checked before anything
    // is removed.
    EXPECT_EQ(manager.DeleteLocations({out.uri, u"/no/such/vault"}).Code(), StandIn::kLocationNotFound);
    EXPECT_EQ(Names({}), (std::vector<std::string>{"local", "b"})) << "an unknown uri removes nothing";

    const Common::String localUri = Strings::StringFromUtf8(store.VaultFolder().c_str());
    std::vector<std::string> problems;
    // Scanned while the vault is still registered, to stand for a refresh that started before the
    // deletion and finishes after it.
    const auto scannedBefore =
        std::make_shared<StandIn::VaultIndex>(StandIn::ScanVault(store.VaultId(), store.VaultFolder(), problems));
    ASSERT_FALSE(manager.DeleteLocations({localUri}).Failed());
    EXPECT_EQ(Names({}), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(std::filesystem::is_directory(store.VaultFolder() + "/archives"));
    EXPECT_TRUE(store.Store()->Catalogue().GetArchives({}, {}).empty());
    // The late result belongs to a vault that is no longer registered, so the catalogue must drop
    // it.
    store.Store()->Catalogue().Replace(scannedBefore);
    EXPECT_TRUE(store.Store()->Catalogue().GetArchives({}, {}).empty())
        << "a refresh that ran beside the deletion does not bring the vault back";
    store.Reload();
    // Only "b" is left after reading the registry again, so the deletion had reached the disk.
    EXPECT_EQ(store.Store()->Registry().Vaults().size(), 1u);
}

} // namespace
