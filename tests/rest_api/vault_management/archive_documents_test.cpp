/*
 * Pins the JSON documents made for archives, backups and paging, mostly as whole texts, so that an
 * added, renamed or dropped member fails a test. Two builders supply fully filled records, and the
 * tests change single fields of a copy to reach the other branches. Numbers and names outside the
 * known tables must raise an error instead of giving a partly right document. Paging is checked as
 * a table of offset, limit and item count.
 */
#include <gtest/gtest.h>

#include "vault_fixture.h"

#include <stdexcept>
#include <string>

#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/vault_management/json_io.h"
#include "support/error_capture.h"

namespace
{

using namespace VaultTest;

using ArchiveManagement::ArchiveInfo;
using ArchiveManagement::SliceInfo;


// The four sizes all differ, so a swapped pair shows in the document. Ids are given in capitals
// because the document writes them in lower case, while the copy of plan-id inside attributes
// keeps its spelling.
ArchiveInfo SqlArchive()
{
    ArchiveInfo archive;
    archive.sourceKey = u"key-1";
    archive.archiveType = 7;
    archive.created = 1714558830;
    archive.ownerId = u"alice";
    archive.ownerName = u"Alice";
    archive.agentId = u"AB12CD34-0000-4000-8000-00000000ABCD";
    archive.agentName = u"host1";
    archive.resourceId = u"RES-A";
    archive.size = 300;
    archive.dataSize = 200;
    archive.name = u"Daily";
    archive.description = u"d";
    archive.protectedByPassword = true;
    // archive3format is "0" here and "1" in secondAttributes. The document must show
    // "archive3":"1" and format "12", which proves that the second map decides.
    archive.attributes = {{u"plan-id", u"PLAN-X"}, {u"display-name", u"Shown"},
                          {u"resource-type", u"ulo::mssql::instance"}, {u"archive3format", u"0"}};
    archive.encryption = 1;
    archive.encryptionAlgorithm = 0;
    // One second later than created, so the document tells them apart: created ends in 10:20:30,
    // while last_backup_created, last_seen and updated all end in 10:20:31.
    archive.lastBackupTime = 1714558831;
    archive.originalDataSize = 400;
    archive.secondAttributes = {{u"archive3format", u"1"}, {u"{EC4C7738-9F4B-4F1C-9ED0-E29CD70C3AED}", u"y"}};
    archive.compressedDataSize = 100;
    archive.archiveId = Id("11111111-2222-4333-8444-555555555555");
    archive.vaultId = Id("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    return archive;
}

TEST(ArchiveDocument, EveryMember)
{
    Json::Value document;
    VaultManagement::ArchiveToJson(document, SqlArchive());
    // The count is checked apart from the text, so a missing or extra member is named by a number
    // before the long comparison is read.
    EXPECT_EQ(document.size(), 39u);
    EXPECT_EQ(RestApi::WriteJson(document),
              "{\"actions\":[\"refresh\",\"deleteByAgent\"],\"agent_id\":\"ab12cd34-0000-4000-8000-00000000abcd\","
              "\"agent_name\":\"host1\",\"attributes\":{\"archive3\":\"1\",\"display-name\":\"Shown\",\"lsr\":\"y\","
              "\"plan-id\":\"PLAN-X\",\"resource-type\":\"ulo::mssql::instance\"},\"backup_plan_id\":\"plan-x\","
              "\"backup_plan_name\":\"\",\"cataloged_status\":\"notIndexed\",\"centralized_plan_id\":\"\","
              "\"compressed_data_size\":100,\"consistent\":true,\"created\":\"2024-05-01T10:20:30.000Z\","
              "\"data_size\":200,\"deleted\":false,\"deleted_immutable\":false,\"description\":\"d\","
              "\"display_name\":\"Shown\",\"encryption_algorithm\":\"aes_128\",\"file_name\":\"\",\"format\":\"12\","
              "\"id\":\"11111111-2222-4333-8444-555555555555\",\"last_backup_created\":\"2024-05-01T10:20:31.000Z\","
              "\"last_seen\":\"2024-05-01T10:20:31.000Z\",\"legacy_id\":\"key-1\",\"marked_for_deletion\":false,"
              "\"name\":\"Daily\",\"original_data_size\":400,\"owner_id\":\"alice\",\"owner_name\":\"Alice\","
              "\"protected_by_password\":true,\"resource_id\":\"res-a\",\"resource_name\":\"\","
              "\"resource_type\":\"mssql_instance\",\"size\":300,\"source_key\":\"key-1\","
              "\"tenant_id\":\"00000000-0000-0000-0000-000000000000\","
              "\"tenant_locator\":\"/00000000-0000-0000-0000-000000000000/\",\"type\":\"mssql\","
              "\"updated\":\"2024-05-01T10:20:31.000Z\",\"vault_id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\"}\n");
}

TEST(ArchiveDocument, FormatActionsResourceTypeAndEncryption)
{
    // The always-incremental attribute wins whenever it is "1", whatever archive3 says. Otherwise
    // archive3 "1" gives "12", and anything else, such as "2" or no attribute, gives "11".
    const struct
    {
        const char16_t* alwaysIncremental; // null: absent
        const char16_t* archive3;
        const char* format;
    } formats[] = {{u"1", u"1", "alwaysIncremental"}, {u"1", nullptr, "alwaysIncremental"},
                   {u"0", u"1", "12"}, {nullptr, u"2", "11"}, {nullptr, nullptr, "11"}};
    for (const auto& c : formats)
    {
        ArchiveInfo archive;
        // A null leaves the key out of the map altogether, which is a different case from storing
        // "0".
        if (c.alwaysIncremental)
            archive.secondAttributes[u"{E284F591-A633-4FB9-844C-8D9DB2B4F863}"] = c.alwaysIncremental;
        if (c.archive3)
            archive.secondAttributes[u"archive3format"] = c.archive3;
        EXPECT_EQ(VaultManagement::ArchiveFormat(archive), c.format);
    }

    // Type 2 adds convertToVM to the two actions of the SQL archive, and algorithm 3 changes
    // aes_128 to aes_256. A resource type without a mapping, my::own, is passed on as it is,
    // unlike ulo::mssql::instance, which becomes mssql_instance.
    ArchiveInfo image = SqlArchive();
    image.archiveType = 2;
    image.encryptionAlgorithm = 3;
    image.attributes[u"resource-type"] = u"my::own";
    image.deletedImmutable = true;
    Json::Value document;
    VaultManagement::ArchiveToJson(document, image);
    EXPECT_EQ(RestApi::WriteJson(document["actions"]), "[\"refresh\",\"deleteByAgent\",\"convertToVM\"]\n");
    EXPECT_EQ(document["type"].asString(), "image");
    EXPECT_EQ(document["encryption_algorithm"].asString(), "aes_256");
    EXPECT_EQ(document["resource_type"].asString(), "my::own");
    EXPECT_TRUE(document["deleted_immutable"].asBool());
    // Without the attribute the resource type is an empty string, not an error.
    image.attributes.erase(u"resource-type");
    EXPECT_EQ(VaultManagement::ArchiveResourceType(image.attributes), "");
}

TEST(ArchiveDocument, OutOfTableNumbersFailTheDocument)
{
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and the list could not be deduced. Each change breaks one field of an
    // otherwise valid archive.
    for (auto change : {+[](ArchiveInfo& a) { a.archiveType = 13; }, +[](ArchiveInfo& a) { a.encryption = 5; }})
    {
        ArchiveInfo archive = SqlArchive();
        change(archive);
        Json::Value document;
        try
        {
            VaultManagement::ArchiveToJson(document, archive);
            // Reached only when nothing was thrown; without it a document that wrongly succeeds
            // would pass the test.
            ADD_FAILURE() << "no error";
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(error.Code(), 0x2900003u);
        }
    }
    EXPECT_EQ(ArchiveNameToType("sdk"), 12u);
    try
    {
        // Names are matched case-sensitively: the document writes type 2 as "image", and the
        // capitalised form is unknown. The message is compared in full because it names the
        // parameter at fault.
        ArchiveNameToType("Image");
        ADD_FAILURE() << "no error";
    }
    catch (const Common::Error& error)
    {
        EXPECT_EQ(RestTest::MessageOf(error), "Invalid parameter: type\nDetails: Unknown archive type\n");
    }
}

// Sizes run 10, 9, 8, 7 and counters 1, 2, 3, so every number in the document points to one field.
// Type 3 is written as "unknown", and user-profile-list does not appear in the document at all.
SliceInfo Backup()
{
    SliceInfo backup;
    backup.sourceKey = u"src";
    backup.backupType = 3;
    backup.created = 1714558830;
    backup.size = 10;
    backup.deduplicatedSize = 9;
    backup.backedUpDataSize = 8;
    backup.originalDataSize = 7;
    backup.attributes = {{"slice-id", u"S-1"}, {"user-profile-list", u"[]"}};
    backup.tapes = {u"t1", u"t2"};
    backup.itemCounters = {1, 2, 3};
    backup.id = Id("CCCCCCCC-0000-4000-8000-000000000001");
    backup.archiveId = Id("11111111-2222-4333-8444-555555555555");
    backup.vaultId = Id("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    return backup;
}

TEST(BackupDocument, SixteenMembersOrSeventeenWithTriggeredBy)
{
    Json::Value document;
    VaultManagement::BackupToJson(document, Backup());
    EXPECT_EQ(RestApi::WriteJson(document),
              "{\"actions\":[\"export\",\"validate\",\"delete\"],\"archive_id\":\"11111111-2222-4333-8444-555555555555\","
              "\"backed_up_data_size\":8,\"backup_id\":\"S-1\",\"created\":\"2024-05-01T10:20:30.000Z\","
              "\"deduplicated_size\":9,\"deleted\":false,\"id\":\"cccccccc-0000-4000-8000-000000000001\","
              "\"item_counters\":{\"items_added\":1,\"items_changed\":2,\"items_removed\":3},"
              "\"original_data_size\":7,\"size\":10,\"source_key\":\"src\",\"tapes\":[\"t1\",\"t2\"],"
              "\"tapes_for_restore\":[],\"type\":\"unknown\",\"vault_id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\"}\n");
    EXPECT_EQ(document.size(), 16u);

    // triggered_by is present only when the attribute is, which makes the seventeenth member. Type
    // 4 is written as "cdp".
    SliceInfo triggered = Backup();
    triggered.attributes["slice-triggered-by"] = u"schedule";
    triggered.backupType = 4;
    Json::Value full;
    VaultManagement::BackupToJson(full, triggered);
    EXPECT_EQ(full.size(), 17u);
    EXPECT_EQ(full["triggered_by"].asString(), "schedule");
    EXPECT_EQ(full["type"].asString(), "cdp");

    // slice-id supplies backup_id and is required. Its absence surfaces as a standard exception,
    // not as a Common::Error, so callers that catch only the latter do not see it.
    SliceInfo anonymous = Backup();
    anonymous.attributes.erase("slice-id");
    Json::Value failed;
    EXPECT_THROW(VaultManagement::BackupToJson(failed, anonymous), std::out_of_range);
}

TEST(PagingObject, CursorsOnlyForAPositiveLimit)
{
    // A full page, count equal to limit, gets "after" as offset + limit: 30 and 10 give "40". An
    // offset above the limit gets "before" as offset - limit: 25 and 10 give "15", while 10 and 10
    // give none. Cursors are strings, and a page with neither is an empty object, not null.
    const struct
    {
        uint64_t offset, limit, count;
        const char* paging;
    } cases[] = {
        {0, 10, 10, "{\"after\":\"10\"}\n"},
        {0, 10, 9, "{}\n"},
        {10, 10, 10, "{\"after\":\"20\"}\n"},
        {25, 10, 3, "{\"before\":\"15\"}\n"},
        {30, 10, 10, "{\"after\":\"40\",\"before\":\"20\"}\n"},
        {30, 0, 0, "{}\n"}, // a cursor would name this page again
        {0, 0, 0, "{}\n"},
    };
    for (const auto& c : cases)
    {
        Json::Value paging;
        VaultManagement::PagingToJson(paging, {c.offset, c.limit}, c.count);
        EXPECT_EQ(RestApi::WriteJson(paging), c.paging) << c.offset << " " << c.limit << " " << c.count;
    }
}

} // namespace
