/*
 * Exercises the store's catalogue of archives and backups: its queries, its refresh from the vault
 * folder, the publishing of a new backup, injected failures, and the JSON that describes both
 * kinds of record. The fixture fills a store with three archives and three backups, and the two
 * query tests run tables of cases against that one data set, so changing a value in SetUp shifts
 * the expected lists. Queries answer from an index that does not follow the disk: a test that
 * alters folders by hand has to refresh the vault or scan it itself to see the change. The last
 * tests need no store and work on JSON values alone.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "core/strings/strings.h"
#include "support/store_builder.h"

namespace
{

using ArchiveManagement::ArchiveQueryParameters;
using ArchiveManagement::SliceSelectionParameters;

// Nothing here checks how the parse went, so the text has to be a well-formed GUID.
Common::Guid Id(const char* text)
{
    Common::Guid id{};
    Common::Guid::Parse(id, text);
    return id;
}

// The ids ascend in the order SetUp adds the records, so the unsorted expectations below hold by
// id and by insertion alike. Keep the two orders together when adding a record.
const Common::Guid kAlpha = Id("AAAAAAAA-0000-4000-8000-000000000001");
const Common::Guid kBeta = Id("AAAAAAAA-0000-4000-8000-000000000002");
const Common::Guid kGamma = Id("AAAAAAAA-0000-4000-8000-000000000003");
const Common::Guid kB1 = Id("BBBBBBBB-0000-4000-8000-000000000001");
const Common::Guid kB2 = Id("BBBBBBBB-0000-4000-8000-000000000002");
const Common::Guid kB3 = Id("BBBBBBBB-0000-4000-8000-000000000003");

// GoogleTest builds a new fixture object for each test, so a test may remove folders, add faults
// or publish backups without touching what another one sees.
class Catalogue : public ::testing::Test
{
protected:
    // The values are chosen so that different sort fields give different orders. By creation time
    // the archives run alpha, beta, gamma (100, 200, 300), by size gamma, alpha, beta (0, 5 + 7 =
    // 12, 100), and by last backup gamma, beta, alpha (none, 20, 30). Gamma has no agent,
    // resource, attributes or backups, which covers the empty side of each filter.
    void SetUp() override
    {
        AddArchive(kAlpha, u"alpha", 1, 100, u"11111111-0000-4000-8000-00000000000A", u"R-1",
                   {{u"display-name", u"b"}, {u"plan-id", u"CCCCCCCC-0000-4000-8000-000000000001"}});
        AddArchive(kBeta, u"beta", 2, 200, u"22222222-0000-4000-8000-00000000000B", u"R-2", {{u"display-name", u"a"}});
        AddArchive(kGamma, u"gamma", 1, 300, u"", u"", {}, true);
        AddBackup(kAlpha, kB1, 10, 5, false);
        AddBackup(kAlpha, kB2, 30, 7, true);
        AddBackup(kBeta, kB3, 20, 100, false);
    }

    void AddArchive(const Common::Guid& id, const char16_t* name, uint32_t type, int64_t created,
                    const char16_t* agent, const char16_t* resource, ArchiveManagement::AttributeMap attributes,
                    bool deletedImmutable = false)
    {
        StandIn::ArchiveEntry archive;
        archive.info.archiveId = id;
        archive.info.name = name;
        archive.info.archiveType = type;
        archive.info.created = created;
        archive.info.agentId = agent;
        archive.info.resourceId = resource;
        archive.info.attributes = std::move(attributes);
        archive.info.deletedImmutable = deletedImmutable;
        store.AddArchive(archive);
    }

    // The owning archive is passed beside the entry and info.archiveId stays unset, so the archive
    // id a query later reports comes from the store and not from this helper.
    void AddBackup(const Common::Guid& archive, const Common::Guid& id, int64_t created, uint64_t size, bool deleted)
    {
        StandIn::BackupEntry backup;
        backup.info.id = id;
        backup.info.created = created;
        backup.info.size = size;
        backup.info.deleted = deleted;
        store.AddBackup(archive, backup);
    }

    // Returns the names in the order the catalogue gave them, so comparing the vector checks
    // sorting and paging as well as selection. UTF-8 keeps the names readable in a failure
    // message.
    std::vector<std::string> Archives(const ArchiveQueryParameters& query, const std::vector<Common::String>& names = {})
    {
        std::vector<std::string> found;
        for (const auto& a : store.Store()->Catalogue().GetArchives(query, names))
            found.push_back(Strings::ConvertToUtf8(a.name));
        return found;
    }

    // Keeps the result order too, and returns ids because the backups here have no name to tell
    // them apart.
    std::vector<Common::Guid> Slices(const SliceSelectionParameters& query)
    {
        std::vector<Common::Guid> found;
        for (const auto& s : store.Store()->Catalogue().GetSlices(query))
            found.push_back(s.id);
        return found;
    }

    TestSupport::StoreBuilder store;
};

TEST_F(Catalogue, ArchiveQueriesHonourEveryField)
{
    using V = std::vector<std::string>;
    // Each case starts from a default query and lets fill change just the fields it is about, so a
    // field that is not mentioned is tested at its default.
    struct Case
    {
        const char* what;
        std::function<void(ArchiveQueryParameters&)> fill;
        std::vector<Common::String> names;
        V expected;
    };
    // Unknown ids, names and resources in a filter are passed over rather than refused: asking for
    // beta and zeta gives beta. Archives without a display name or a backup sort before those that
    // have one. In Paging the offset comes first and a limit of 0 means no limit, so {1, 0} drops
    // alpha and returns the other two.
    const Case cases[] = {
        {"nothing asked", [](auto&) {}, {}, V{"alpha", "beta", "gamma"}},
        {"this vault", [this](auto& q) { q.vaultId = store.VaultId(); }, {}, V{"alpha", "beta", "gamma"}},
        {"another vault", [](auto& q) { q.vaultId = kB1; }, {}, V{}},
        {"archive ids, repeated", [](auto& q) { q.archiveIds = {kBeta, kBeta}; }, {}, V{"beta"}},
        {"type", [](auto& q) { q.archiveTypes = {1}; }, {}, V{"alpha", "gamma"}},
        {"agent, any case", [](auto& q) { q.agentId = u"22222222-0000-4000-8000-00000000000b"; }, {}, V{"beta"}},
        {"resource ids", [](auto& q) { q.resourceIds = {u"R-1", u"X"}; }, {}, V{"alpha"}},
        {"attribute filter", [](auto& q) { q.attributes.emplace(u"plan-id", u"cccccccc-0000-4000-8000-000000000001"); },
         {}, V{"alpha"}},
        {"attribute filter, every pair", [](auto& q) {
             // Attribute pairs are combined with "and". Alpha has this plan id but the display
             // name b, and beta has the display name a but no plan id, so neither matches both.
             q.attributes.emplace(u"plan-id", u"CCCCCCCC-0000-4000-8000-000000000001");
             q.attributes.emplace(u"display-name", u"a");
         }, {}, V{}},
        {"names", [](auto&) {}, {u"beta", u"zeta"}, V{"beta"}},
        {"created, descending", [](auto& q) { q.sort = ArchiveQueryParameters::Sort{1, false}; }, {},
         V{"gamma", "beta", "alpha"}},
        {"updated", [](auto& q) { q.sort = ArchiveQueryParameters::Sort{2, true}; }, {}, V{"gamma", "beta", "alpha"}},
        {"display name", [](auto& q) { q.sort = ArchiveQueryParameters::Sort{3, true}; }, {}, V{"gamma", "beta", "alpha"}},
        {"size, descending", [](auto& q) { q.sort = ArchiveQueryParameters::Sort{5, false}; }, {},
         V{"beta", "alpha", "gamma"}},
        {"offset and limit", [](auto& q) { q.paging = ArchiveQueryParameters::Paging{1, 1}; }, {}, V{"beta"}},
        {"offset without limit", [](auto& q) { q.paging = ArchiveQueryParameters::Paging{1, 0}; }, {}, V{"beta", "gamma"}},
        {"offset past the end", [](auto& q) { q.paging = ArchiveQueryParameters::Paging{5, 2}; }, {}, V{}},
        {"sorted, then paged", [](auto& q) {
             // Sorting has to come before paging. Descending creation time gives gamma, beta,
             // alpha, and the first two are kept; paging first would have cut gamma off and left
             // beta, alpha.
             q.sort = ArchiveQueryParameters::Sort{1, false};
             q.paging = ArchiveQueryParameters::Paging{0, 2};
         }, {}, V{"gamma", "beta"}},
    };
    for (const auto& c : cases)
    {
        ArchiveQueryParameters query;
        c.fill(query);
        EXPECT_EQ(Archives(query, c.names), c.expected) << c.what;
    }
}

TEST_F(Catalogue, ArchiveRecordsCarryTheirBackupsTotals)
{
    ArchiveQueryParameters query;
    query.archiveIds = {kAlpha, kGamma};
    const auto archives = store.Store()->Catalogue().GetArchives(query, {});
    ASSERT_EQ(archives.size(), 2u);
    EXPECT_EQ(archives[0].vaultId, store.VaultId());
    // 5 + 7: alpha's deleted backup still counts towards the size.
    EXPECT_EQ(archives[0].size, 12u);
    // The latest time also comes from the deleted backup, created at 30; the existing one was
    // created at 10.
    EXPECT_EQ(archives[0].lastBackupTime, 30);
    EXPECT_FALSE(archives[0].deletedImmutable);
    EXPECT_TRUE(archives[1].deletedImmutable) << "deleted archives are the caller's to hide";
}

TEST_F(Catalogue, SliceQueriesHonourEveryField)
{
    using V = std::vector<Common::Guid>;
    struct Case
    {
        const char* what;
        std::function<void(SliceSelectionParameters&)> fill;
        V expected;
    };
    // Deleted backups need showDeleted, and naming one by id does not replace that flag. The vault
    // and archive ids are text here: a nil id selects every vault, while text in braces is not
    // read as an id and selects nothing. The agent filter goes by the owning archive, since the
    // backups carry no agent of their own.
    const Case cases[] = {
        {"nothing asked: deleted ones hidden", [](auto&) {}, V{kB1, kB3}},
        {"deleted shown", [](auto& q) { q.showDeleted = 1; }, V{kB1, kB2, kB3}},
        {"only deleted", [](auto& q) { q.showExisting = 0; q.showDeleted = 1; }, V{kB2}},
        {"archive, lower case", [](auto& q) { q.archiveId = u"aaaaaaaa-0000-4000-8000-000000000001"; }, V{kB1}},
        {"vault", [this](auto& q) { q.vaultId = Common::GuidToString(store.VaultId()); }, V{kB1, kB3}},
        {"nil vault: every vault", [](auto& q) { q.vaultId = Common::GuidToString(Common::Guid{}); }, V{kB1, kB3}},
        {"unreadable vault id", [this](auto& q) { q.vaultId = u"{" + Common::GuidToString(store.VaultId()) + u"}"; }, V{}},
        {"backup ids", [](auto& q) { q.sliceIds = {Common::GuidToString(kB3)}; }, V{kB3}},
        {"a deleted backup by id stays hidden", [](auto& q) { q.sliceIds = {Common::GuidToString(kB2)}; }, V{}},
        {"agent", [](auto& q) { q.agentId = u"22222222-0000-4000-8000-00000000000B"; }, V{kB3}},
        {"created, descending", [](auto& q) {
             // Without this flag kB2 would be missing, and the order by creation time (30, 20, 10)
             // would be tested on two entries only.
             q.showDeleted = 1;
             q.sort = SliceSelectionParameters::Sort{1, 0};
         }, V{kB2, kB3, kB1}},
        {"offset and limit", [](auto& q) { q.paging = SliceSelectionParameters::Paging{1, 1}; }, V{kB3}},
    };
    for (const auto& c : cases)
    {
        SliceSelectionParameters query;
        c.fill(query);
        EXPECT_EQ(Slices(query), c.expected) << c.what;
    }
}

TEST_F(Catalogue, BackupRecordsNameThemselves)
{
    SliceSelectionParameters query;
    query.sliceIds = {Common::GuidToString(kB1)};
    const auto slices = store.Store()->Catalogue().GetSlices(query);
    ASSERT_EQ(slices.size(), 1u);
    // Neither this id nor the vault id and the "slice-id" attribute below were set by the fixture;
    // the store fills them in.
    EXPECT_EQ(slices[0].archiveId, kAlpha);
    EXPECT_EQ(slices[0].vaultId, store.VaultId());
    EXPECT_EQ(slices[0].attributes.at("slice-id"), Common::GuidToString(kB1));
    EXPECT_EQ(slices[0].size, 5u);
}

TEST_F(Catalogue, IndexChangesOnlyWithARefresh)
{
    const std::string folder = StandIn::BackupFolder(store.VaultFolder(), kBeta, kB3);
    // This goes behind the store's back, so the index still holds kB3 until the refresh below.
    std::filesystem::remove_all(folder);
    // The temporary stream closes at the end of the statement, so the broken text is on disk
    // before the refresh reads it.
    std::ofstream(StandIn::ArchiveFolder(store.VaultFolder(), kGamma) + "/archive.json") << "{ broken";
    EXPECT_EQ(Slices({}), (std::vector<Common::Guid>{kB1, kB3})) << "removed by hand, still listed";

    // One unreadable archive does not fail the refresh: it succeeds, and gamma alone drops out of
    // the index.
    ASSERT_FALSE(store.Store()->RefreshVault(store.VaultId()).Failed());
    // kB2 is still in the index but hidden as deleted, so losing kB3 leaves kB1 alone.
    EXPECT_EQ(Slices({}), (std::vector<Common::Guid>{kB1}));
    EXPECT_EQ(Archives({}), (std::vector<std::string>{"alpha", "beta"})) << "an unreadable archive is left out";

    // With the whole folder gone the refresh has nothing to scan and fails, and the lists from the
    // last good refresh must stay.
    std::filesystem::rename(store.VaultFolder(), store.VaultFolder() + ".gone");
    EXPECT_TRUE(store.Store()->RefreshVault(store.VaultId()).Failed());
    EXPECT_EQ(Archives({}), (std::vector<std::string>{"alpha", "beta"})) << "a failed refresh keeps the index";
}

TEST_F(Catalogue, APublishedBackupIsFoundWholeOrNotAtAll)
{
    const std::string backups = StandIn::ArchiveFolder(store.VaultFolder(), kBeta) + "/backups";
    // Lists whatever lies in the folder, so a half-made folder left behind by a failed publish
    // would show up as an extra name.
    auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(backups))
            found.insert(entry.path().filename().string());
        return found;
    };
    // Scans the folder directly instead of asking the catalogue, so it sees what a refresh would
    // find at that moment. It also requires that the scan reports no problem, which means a backup
    // being filled must be invisible to it and not merely skipped as broken.
    auto betaBackups = [&] {
        std::vector<std::string> problems;
        const StandIn::VaultIndex index = StandIn::ScanVault(store.VaultId(), store.VaultFolder(), problems);
        EXPECT_TRUE(problems.empty());
        for (const auto& archive : index.archives)
        {
            if (archive.info.archiveId == kBeta)
                return archive.backups;
        }
        // The type is spelled out because both returns of the lambda must deduce the same one.
        return std::vector<StandIn::BackupEntry>{};
    };
    const std::set<std::string> before = names();
    StandIn::BackupEntry backup;
    backup.info.id = Id("BBBBBBBB-0000-4000-8000-000000000009");
    backup.info.archiveId = kBeta;
    backup.info.created = 40;
    // Runs inside PublishBackup, before the backup may become visible. The scan from in here must
    // still find kB3 alone. The size is written to the entry passed in, not to the outer backup,
    // so finding 5 on disk later shows that the entry is saved after the filling.
    auto fill = [&](const std::string& content, StandIn::BackupEntry& entry) {
        TestSupport::StoreBuilder::WriteFile(content, "C:/file", "12345");
        entry.info.size = 5;
        EXPECT_EQ(betaBackups().size(), 1u) << "seen while it is filled";
    };

    // Only the first pass fails, so the later calls with the same store get through this point.
    store.Faults()->AddRules(R"({"faults": [{"point": "backup.publish", "pass": 1, "error": 5}]})");
    EXPECT_THROW(StandIn::PublishBackup(store.VaultFolder(), backup, fill, *store.Faults()), std::runtime_error);
    EXPECT_EQ(names(), before) << "a failure before the move leaves nothing";
    // Here the filling itself throws; the cleanup has to cover that path as well as the injected
    // one.
    EXPECT_THROW(StandIn::PublishBackup(
                     store.VaultFolder(), backup,
                     [](const std::string&, StandIn::BackupEntry&) { throw std::runtime_error("copy failed"); },
                     *store.Faults()),
                 std::runtime_error);
    EXPECT_EQ(names(), before);

    const std::string folder = StandIn::PublishBackup(store.VaultFolder(), backup, fill, *store.Faults());
    EXPECT_EQ(folder, StandIn::BackupFolder(store.VaultFolder(), kBeta, backup.info.id));
    const auto found = betaBackups();
    ASSERT_EQ(found.size(), 2u);
    // kB3 comes first in the scan and the new backup second.
    EXPECT_EQ(found[1].info.id, backup.info.id);
    EXPECT_EQ(found[1].info.size, 5u) << "backup.json holds what the filling found";
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/content/C:/file"));

    // The same id is published again with a different file. The call must throw, and the check
    // below finds the first content still in place.
    EXPECT_THROW(StandIn::PublishBackup(
                     store.VaultFolder(), backup,
                     [](const std::string& content, StandIn::BackupEntry&) {
                         TestSupport::StoreBuilder::WriteFile(content, "other", "");
                     },
                     *store.Faults()),
                 std::runtime_error)
        << "an existing backup of that id is never replaced";
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/content/C:/file"));
    // Exactly one name more than at the start: the three failed calls left no folder of their own.
    EXPECT_EQ(names().size(), before.size() + 1);
}

TEST_F(Catalogue, FaultPointsFailTheirCallOnTheChosenPass)
{
    // The first rule names a pass and fires on that one alone; the second names none and fires
    // whenever its point is reached.
    store.Faults()->AddRules(R"({"faults": [{"point": "catalogue.get_slices", "pass": 2, "error": "0x40014"},
                                            {"point": "catalogue.list_archives", "error": 7}]})");
    EXPECT_NO_THROW(Slices({}));
    try
    {
        // Second pass of catalogue.get_slices. The error code in the rule is hexadecimal text and
        // must arrive as the same number in the exception.
        Slices({});
        ADD_FAILURE() << "the second pass fails";
    }
    catch (const Common::Error& error)
    {
        EXPECT_EQ(error.Code(), 0x40014u);
    }
    EXPECT_NO_THROW(Slices({}));
    // The point is chosen by the caller through the third argument. Without it this call does not
    // reach catalogue.list_archives, so the rule stays silent; the next line names the point and
    // throws.
    EXPECT_NO_THROW(store.Store()->Catalogue().GetArchives({}, {}));
    EXPECT_THROW(store.Store()->Catalogue().GetArchives({}, {}, "catalogue.list_archives"), Common::Error);
}

} // namespace

namespace
{

// Checks that the text is valid JSON, so that a refusal in the tests below is about the content
// and not about a typing slip in the literal.
Json::Value Parse(const char* text)
{
    Json::Value value;
    std::string errors;
    // newCharReader returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text, text + std::strlen(text), &value, &errors)) << text;
    return value;
}

// Fills the records with distinct values, turns them into JSON, back, and into JSON again.
// Comparing the two JSON values covers all written fields at once, but a field that is never
// written would go unnoticed, so a new field also needs a check of its own.
TEST(CatalogueFiles, ArchiveAndBackupFilesReadBackWhole)
{
    StandIn::ArchiveEntry archive;
    auto& a = archive.info;
    a.archiveType = 2;
    a.name = u"Bänder";
    a.description = u"d";
    a.created = -5;
    a.ownerId = u"o";
    a.ownerName = u"O";
    a.agentId = u"ag";
    a.agentName = u"AG";
    a.resourceId = u"r";
    a.sourceKey = u"key";
    a.attributes = {{u"display-name", u"x"}};
    a.secondAttributes = {{u"archive3format", u"1"}};
    a.encryption = 4;
    a.encryptionAlgorithm = 1;
    a.markedForDeletion = true;
    a.deletedImmutable = true;
    archive.password = StandIn::MakeVerifier("pw", 4);
    const Json::Value archiveJson = StandIn::ArchiveToJson(archive);
    EXPECT_EQ(StandIn::ArchiveToJson(StandIn::ArchiveFromJson(archiveJson)), archiveJson);
    // The flag was never set above; reading derives it from the password entry being there.
    EXPECT_TRUE(StandIn::ArchiveFromJson(archiveJson).info.protectedByPassword);

    StandIn::BackupEntry backup;
    auto& s = backup.info;
    s.sourceKey = u"k";
    s.backupType = 4;
    s.created = 99;
    s.size = 1;
    s.deduplicatedSize = 2;
    s.backedUpDataSize = 3;
    s.originalDataSize = 4;
    s.attributes = {{"slice-triggered-by", u"me"}};
    s.tapes = {u"t1"};
    s.tapesForRestore = {u"t2", u"t3"};
    s.deleted = true;
    s.itemCounters = {5, 6, 7};
    backup.owner = "bob";
    backup.separator = u'/';
    ArchiveManagement::SliceVolumeInfo volume;
    volume.drive = u"C";
    volume.volumeId = "v";
    volume.size = 8;
    volume.fileType = 137;
    volume.fileSystem = u"ext4";
    backup.volumes = {volume};
    const Json::Value backupJson = StandIn::BackupToJson(backup);
    EXPECT_EQ(StandIn::BackupToJson(StandIn::BackupFromJson(backupJson)), backupJson);
}

TEST(CatalogueFiles, UnusableFilesAreRefused)
{
    // Each text is well-formed JSON with unusable content: a wrong root, a number out of range, a
    // value of the wrong type, or a bad password entry. Encryption 4 reads back in the test above,
    // while 5 is refused here.
    for (const char* text : {R"([])", R"({"type": 13})", R"({"type": -1})", R"({"name": 5})",
                             R"({"encryption": 5})", R"({"created": "today"})", R"({"attributes": {"a": 1}})",
                             R"({"password": {"kdf": "pbkdf2-sha256", "iterations": 1, "salt": "zz", "hash": ""}})"})
        EXPECT_THROW(StandIn::ArchiveFromJson(Parse(text)), std::runtime_error) << text;
    // 4294967296 is 2^32, one more than an unsigned 32-bit counter can hold, so it must be refused
    // rather than wrapped to 0.
    for (const char* text : {R"("x")", R"({"separator": "|"})", R"({"volumes": [{"drive": ""}]})",
                             R"({"volumes": [{"drive": "C", "type": 129}]})", R"({"volumes": {}})",
                             R"({"tapes": [1]})", R"({"item_counters": {"added": 4294967296}})"})
        EXPECT_THROW(StandIn::BackupFromJson(Parse(text)), std::runtime_error) << text;
}

} // namespace
