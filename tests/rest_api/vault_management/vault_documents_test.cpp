/*
 * Pins down the JSON side of vault management with no HTTP involved: vault records and statistics
 * going out through the writer functions, and a create request's config coming in through
 * operator>> into LocationSettings. The outgoing tests fill a Json::Value and compare either the
 * whole serialized text or chosen members. The incoming tests parse raw text, stream it into a
 * settings object, then look at the fields or at the error thrown. Each test builds its own
 * values, so no state is shared and the order of tests does not matter.
 */
#include <gtest/gtest.h>

#include "vault_fixture.h"

#include <json/reader.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/vault_management/json_io.h"
#include "support/error_capture.h"

namespace
{

using namespace VaultTest;

using LocationManagement::LocationInfo;
using LocationManagement::LocationSettings;


// Hands the writer a fresh null value and serializes what it leaves there, so a test can compare a
// whole document as one string. WriteJson ends its text with a newline, which is why the expected
// strings end in \n.
std::string Written(const std::function<void(Json::Value&)>& write)
{
    Json::Value target;
    write(target);
    return RestApi::WriteJson(target);
}

// Storage type 9 is written as removable_drive, and the three attributes supply the label, volume
// and folder members. Version and statistics stay unset so that the expected text shows how absent
// values are written. The next test changes the type but keeps these attributes, so adding or
// removing one affects both tests.
LocationInfo RemovableVault()
{
    LocationInfo location;
    location.uri = u"removable://E/vaults";
    location.storageType = 9;
    location.hostname = u"host1";
    location.consistent = false;
    location.attributes = {{u"Label", u"USB"}, {u"Volume", u"E:"}, {u"Folder", u"vaults"}};
    location.settings.name = u"Stick";
    location.settings.storageUri = u"/media/e/vaults";
    location.settings.compression = 3;
    location.settings.removableSettings.behavior = 1;
    location.settings.removableSettings.assignedDrives = {u"E:", u"F:"};
    location.id = Id("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    return location;
}

TEST(VaultDocument, RemovableVaultWithoutVersionOrStatistics)
{
    // The comparison is on exact text, so it fixes member names, nesting and the sorted key order
    // of JsonCpp objects. Absent statistics appear as null instead of being left out, an unset
    // version becomes the text "undefined" at both levels, and partition_id is an empty string
    // although no attribute supplies it. The upper-case id comes out in lower case.
    EXPECT_EQ(Written([](Json::Value& t) { VaultManagement::LocationToJson(t, RemovableVault()); }),
              "{\"archive_count\":null,\"backed_up_data_size\":null,\"backup_count\":null,"
              "\"compressed_archives_data_size\":null,\"consistent\":false,\"data_to_index_size\":null,"
              "\"deduplicated_archive_size\":null,\"folder\":\"vaults\",\"free_space\":null,"
              "\"hostname\":\"host1\",\"id\":\"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\",\"is_full_config\":true,"
              "\"label\":\"USB\",\"managing_agent_id\":null,\"name\":\"Stick\","
              "\"occupied_data_size\":null,\"occupied_deduplication_db_size\":null,"
              "\"occupied_deduplication_ds_size\":null,\"online_account_stats\":null,"
              "\"original_data_size\":null,\"partition_id\":\"\",\"settings\":{\"catalog_database_uri\":\"\","
              "\"catalog_options\":0,\"compression\":3,\"database_uri\":\"\",\"deduplication\":false,"
              "\"description\":\"\",\"encryption\":0,\"index_database_uri\":\"\",\"is_centralized\":false,"
              "\"name\":\"Stick\",\"removable_settings\":{\"assigned_drives\":[\"E:\",\"F:\"],\"behavior\":1,"
              "\"library\":\"\",\"media_pool\":\"\"},\"storage_uri\":\"/media/e/vaults\","
              "\"version\":\"undefined\"},\"storage_type\":\"removable_drive\","
              "\"storage_uri\":\"/media/e/vaults\",\"total_space\":null,\"uncompressed_data_store_size\":null,"
              "\"uri\":\"removable://E/vaults\",\"version\":\"undefined\",\"volume\":\"E:\"}\n");
}

TEST(VaultDocument, OtherStorageTypesHaveNoDriveMembers)
{
    // Type 1 has a name while 3 and 13 have none. The attributes are still filled in, so the
    // missing drive members show that the storage type decides about them, not the presence of
    // attributes.
    for (uint32_t type : {1u, 3u, 13u})
    {
        LocationInfo location = RemovableVault();
        location.storageType = type;
        // The version is set only in the settings, yet it must appear both there and at the top
        // level: 3 is written as LOCATION_VERSION_QEL12 in both places.
        location.settings.version = Common::Optional<uint32_t>(3);
        Json::Value document;
        VaultManagement::LocationToJson(document, location);
        EXPECT_EQ(document["storage_type"].asString(), type == 1 ? "local_folder" : "unknown");
        EXPECT_EQ(document["version"].asString(), "LOCATION_VERSION_QEL12");
        EXPECT_EQ(document["settings"]["version"].asString(), "LOCATION_VERSION_QEL12");
        // Asks isMember because operator[] on a non-const Json::Value adds a null member for a
        // name it does not find, which would blur the line between absent and null.
        for (const char* member : {"label", "volume", "folder", "partition_id"})
            EXPECT_FALSE(document.isMember(member)) << member;
    }
}

TEST(VaultDocument, StatisticsPresentAndOnlineSubscriptions)
{
    LocationManagement::LocationStatistics statistics;
    statistics.archiveCount = Common::Optional<uint32_t>(2);
    // 2 to the power of 40 does not fit in 32 bits, so a narrowing anywhere on the way to the
    // document would change the value.
    statistics.freeSpace = Common::Optional<uint64_t>(1ull << 40);
    LocationManagement::OnlineAccountStats online;
    online.activatedSubscriptions.push_back({u"gold", 500, 7});
    statistics.onlineAccountStats = Common::Optional<LocationManagement::OnlineAccountStats>(online);
    Json::Value document;
    VaultManagement::LocationStatsToJson(document, statistics);
    // Statistics that are not set still count, since they are written as null: three are set here
    // and eleven are not, which gives fourteen members. They are the same names that stand as null
    // in the removable vault's text.
    EXPECT_EQ(document.size(), 14u);
    EXPECT_EQ(document["archive_count"].asUInt(), 2u);
    EXPECT_EQ(document["free_space"].asUInt64(), 1ull << 40);
    EXPECT_TRUE(document["backup_count"].isNull());
    // Only the name and the quota of a subscription are written; the third value, 7, has no
    // member. The list that was never filled comes out as an empty array, not as null.
    EXPECT_EQ(RestApi::WriteJson(document["online_account_stats"]),
              "{\"activated_subscriptions\":[{\"name\":\"gold\",\"quota\":500}],\"available_subscriptions\":[]}\n");
}

TEST(VaultDocument, NameTables)
{
    // The numbers have gaps: 3 lies between named types and 13 after the last one listed, and both
    // fall back to "unknown" without an error.
    const std::pair<uint32_t, const char*> storage[] = {{0, "unknown"}, {1, "local_folder"}, {2, "network_share"},
                                                        {3, "unknown"}, {4, "sftp"}, {8, "ovk"}, {10, "online"},
                                                        {11, "nfs_share"}, {12, "esx"}, {13, "unknown"}};
    for (const auto& [number, name] : storage)
    {
        Json::Value text;
        VaultManagement::StorageTypeToJson(text, number);
        EXPECT_EQ(text.asString(), name) << number;
    }
    // Values on either side of the known versions, here -1 and 4, give "undefined", the same text
    // as a version that is not set.
    const std::pair<int32_t, const char*> versions[] = {{-1, "undefined"}, {0, "LOCATION_VERSION_QEL10"},
                                                        {2, "LOCATION_VERSION_QEL11_7"}, {4, "undefined"}};
    for (const auto& [number, name] : versions)
    {
        Json::Value text;
        VaultManagement::LocationVersionToJson(text, number);
        EXPECT_EQ(text.asString(), name) << number;
    }
    // Unlike the two tables above, this lookup has no fallback text: 4 still has a name, while 5
    // throws.
    EXPECT_STREQ(EncryptonName(4), "gost");
    try
    {
        EncryptonName(5);
        // Reached only if the call above returns. ADD_FAILURE is what keeps a missing exception
        // from passing unnoticed, as the checks in the catch block would then not run.
        ADD_FAILURE() << "no error";
    }
    catch (const Common::Error& error)
    {
        EXPECT_EQ(error.Code(), 0x2900003u);
        EXPECT_EQ(RestTest::MessageOf(error), "Unknown encryption alrorithm");
    }
    EXPECT_EQ(VaultManagement::GuidToLowerText(Id("ABCDEF01-2345-6789-ABCD-EF0123456789")),
              "abcdef01-2345-6789-abcd-ef0123456789");
}

// Expects well-formed JSON. The result of parse is not looked at, so a typo in a case shows up
// only as a different outcome of the reader.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// The create-vault reader over a config text: the settings it fills, or the error it throws.
struct ReadCase
{
    const char* config;
    const char* message; // null: accepted
};

TEST(CreateVaultReader, AcceptsAndRefuses)
{
    const ReadCase cases[] = {
        {R"({"name":"","settings":{"storage_uri":"v1"}})", nullptr},
        {R"({"settings":{"storage_uri":"v1"}})", "Required parameter 'name' is not found."},
        {R"({"name":5,"settings":{"storage_uri":"v1"}})", "Invalid parameter: Type mismach.\nDetails: String expected.\n"},
        {R"({"name":"n"})", "Required parameter 'settings' is not found."},
        {R"({"name":"n","settings":"v1"})", "Required parameter 'storage_uri' is not found."},
        {R"({"name":"n","settings":{"storage_uri":""}})", "Invalid parameter: storage_uri\nDetails: Cannot be empty.\n"},
        {R"({"name":"n","settings":{"storage_uri":"\u0000v"}})",
         "Invalid parameter: storage_uri\nDetails: Cannot be empty.\n"},
        {R"({"name":"n","settings":{"storage_uri":"v"},"version":"LOCATION_VERSION_QEL11"})",
         "Invalid parameter: version\nDetails: Creating locations of older version is unsupported.\n"},
        {R"({"name":"n","settings":{"storage_uri":"v"},"version":null})",
         "Invalid parameter: version\nDetails: version is required\n"},
        {R"({"name":"n","settings":{"storage_uri":"v"},"version":""})",
         "Invalid parameter: \nDetails: Unknown value for 'version'.\n"},
        {R"({"name":"n","settings":{"storage_uri":"v"},"version":"LOCATION_VERSION_QEL12"})", nullptr},
        {R"({"name":"n","settings":{"storage_uri":"v"},"storage_type":"floppy"})",
         "Invalid parameter: storage_type\nDetails: Invalid\n"},
        {R"({"name":"n","settings":{"storage_uri":"v"},"storage_type":""})", nullptr},
        {R"({"name":"n","settings":{"storage_uri":"v"},"storage_type":"local_zirn"})", nullptr},
        {R"({"name":"n","settings":{"storage_uri":"v","encryption_type":"aes_512"}})",
         "Invalid parameter: aes_512\nDetails: Unknown encryption algorithm.\n"},
        {R"({"name":"n","settings":{"storage_uri":"v","encryption_type":null}})",
         "Invalid parameter: \nDetails: Unknown encryption algorithm.\n"},
    };
    for (const ReadCase& c : cases)
    {
        // The cases share the same check lines, so the trace is what tells which config failed.
        SCOPED_TRACE(c.config);
        LocationSettings settings;
        // Starts from 2 so that the 3 expected after an accepted read must come from the reader,
        // also for configs that name no version.
        settings.version = Common::Optional<uint32_t>(2);
        try
        {
            Parse(c.config) >> settings;
            EXPECT_EQ(c.message, nullptr);
            EXPECT_EQ(settings.version.Get(), 3u);
        }
        catch (const Common::Error& error)
        {
            // Stops before the text comparison below when a case that should be accepted throws,
            // because its message is null. An ASSERT returns from the whole test, so the remaining
            // cases are not run.
            ASSERT_NE(c.message, nullptr);
            // The refusals share one code, so only the message text tells them apart.
            EXPECT_EQ(error.Code(), 0x2900002u);
            EXPECT_EQ(RestTest::MessageOf(error), c.message);
        }
    }
}

TEST(CreateVaultReader, FillsTheSettingsItNames)
{
    LocationSettings settings;
    // The config below names no compression, so this value must still be there after the read.
    settings.compression = 3;
    Parse(R"({"name":"Main","settings":{"storage_uri":"main","encryption_type":"aes_256"},)"
          R"("storage_type":"removable_drive"})") >> settings;
    EXPECT_EQ(settings.name, u"Main");
    EXPECT_EQ(settings.storageUri, u"main");
    EXPECT_EQ(settings.encryption, 3u);
    // Nothing in the config names a behavior: the 1 follows from the storage type removable_drive.
    // A config without a storage type ends up with 0, as the create handler's test shows.
    EXPECT_EQ(settings.removableSettings.behavior, 1u);
    EXPECT_EQ(settings.compression, 3u);
}

TEST(CreateVaultReader, NonTextTypesAreNotConvertibleToString)
{
    // A number and an array fail while being converted to text, before they could be compared with
    // known names. That is why the check is on what() and not on an error code and message as for
    // the refusals above.
    for (const char* config : {R"({"name":"n","settings":{"storage_uri":"v"},"storage_type":7})",
                               R"({"name":"n","settings":{"storage_uri":"v","encryption_type":[1]}})"})
    {
        LocationSettings settings;
        try
        {
            Parse(config) >> settings;
            ADD_FAILURE() << config;
        }
        catch (const std::exception& exception)
        {
            EXPECT_STREQ(exception.what(), "Type is not convertible to string") << config;
        }
    }
}

} // namespace
