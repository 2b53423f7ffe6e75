/*
 * Checks the handlers that turn a request to delete archives, delete backups or refresh vaults
 * into a submitted task. One Host object plays every service the handlers ask for and writes each
 * recorded call into a single list, so a test can check the order of calls across services as well
 * as the task that comes out. Error fields on the Host make one step fail at a time. The tests
 * then compare the response, the stored task with its payload and metadata, and, for refused
 * requests, that no task was submitted.
 */
#include <gtest/gtest.h>

#include "vault_fixture.h"

#include <json/reader.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "archive_management/archive_manager.h"
#include "core/common/resources.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/vault_management/handlers.h"
#include "enterprise/rest_api/vault_management/lists.h"
#include "location_management/location_manager.h"
#include "machine_management/machine_manager.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "support/error_capture.h"
#include "task_manager/task_manager.h"

namespace
{

using namespace VaultTest;

using ArchiveManagement::ArchiveInfo;
using ArchiveManagement::SliceInfo;

// In upper case, so the tests can tell the lower-case form written into a payload from the
// upper-case text of a slice query.
const char kBackup[] = "CCCCCCCC-0000-4000-8000-000000000001";



// The host side of a submission: a machine, a task manager that keeps what it is handed, a catalogue
// and a location manager with one vault.
class Host : public MachineManagement::MachineManager,
             public TaskManager::v2::TaskManagerClientFactory,
             public ArchiveManagement::CacheManager,
             public LocationManagement::LocationManager,
             public Common::DynamicCasterImpl
{
public:
    Host()
    {
        // Each interface is registered separately, with this converted to the matching base,
        // because the one object is added as four components.
        RegisterInterface<MachineManagement::MachineManager>(this);
        RegisterInterface<TaskManager::v2::TaskManagerClientFactory>(this);
        RegisterInterface<ArchiveManagement::CacheManager>(this);
        RegisterInterface<LocationManagement::LocationManager>(this);
    }

    // Reports back to the Host that made it, so its step lands in the same list as those of the
    // other services. It holds a plain reference, so the Host has to outlive it; the fixture owns
    // the Host for the length of the test.
    struct Client : TaskManager::v2::TaskManagerClient
    {
        explicit Client(Host& host) : host(host) {}
        Common::Error Submit(TaskManager::v2::Task& task) override
        {
            // Noted before the error test, so a refused submission still shows in steps while
            // tasks gets no entry.
            host.steps.push_back("submit");
            if (host.submitError)
                return Common::Error::CreateWithMessage(host.submitError, "queue full", COMMON_LINE_TAG());
            // Stores a copy, as the reference belongs to the caller and the tests read the task
            // after the handler has returned.
            host.tasks.push_back(task);
            return Common::Error::Success();
        }
        Host& host;
    };

    Common::Error GetLocalMachineId(Common::Guid& id) override
    {
        steps.push_back("machine");
        // On failure id is left as the caller passed it.
        if (machineError)
            return Common::Error::CreateWithMessage(machineError, "no machine id", COMMON_LINE_TAG());
        // The upper-case letters make it visible that the task carries the machine id in lower
        // case.
        id = Id("ABCDEF00-1111-4222-8333-444455556666");
        return Common::Error::Success();
    }
    std::unique_ptr<TaskManager::v2::TaskManagerClient> CreateClient() override
    {
        steps.push_back("client");
        return std::make_unique<Client>(*this);
    }
    std::vector<ArchiveInfo> GetArchives(const Common::String&, const ArchiveManagement::ArchiveQueryParameters& q) override
    {
        steps.push_back("archives");
        // The query is kept but not applied: every stored archive is returned. A request for one
        // id therefore yields a task that covers both archives of the fixture.
        archiveQueries.push_back(q);
        return archives;
    }
    std::vector<ArchiveInfo> ListArchives(const Common::String&, const std::vector<Common::String>&,
                                          const ArchiveManagement::ArchiveQueryParameters&) override
    {
        return archives;
    }
    std::vector<SliceInfo> GetSlices(const ArchiveManagement::SliceSelectionParameters& q) override
    {
        steps.push_back("slices");
        // As with the archives, the answer does not depend on the query. Three ids asked for still
        // give the single backup of the fixture.
        sliceQueries.push_back(q);
        return backups;
    }
    Common::Error GetLocations(const LocationManagement::GetLocationsOptions& options,
                               std::vector<LocationManagement::LocationInfo>& out) override
    {
        steps.push_back("locations");
        if (locationError)
            return Common::Error::CreateWithMessage(locationError, "no vault", COMMON_LINE_TAG());
        LocationManagement::LocationInfo vault;
        // uri and storageUri differ so that a payload reveals which of them was used. The refresh
        // test expects /srv/vault, the storageUri.
        vault.uri = u"loc-uri";
        vault.settings.storageUri = u"/srv/vault";
        // Echoes the first id asked for, so any vault exists as far as this fake is concerned. A
        // test plays an unknown vault by setting locationError.
        vault.id = options.ids.empty() ? Common::Guid{} : options.ids[0];
        out.push_back(vault);
        return Common::Error::Success();
    }
    Common::Error CreateLocation(const LocationManagement::LocationSettings&, const Common::String&,
                                 LocationManagement::LocationInfo&) override
    {
        return Common::Error::Success();
    }
    Common::Error DeleteLocations(const std::vector<Common::String>&) override { return Common::Error::Success(); }

    // Zero lets the call succeed; any other value is the code of the error it returns. The same
    // holds for the next two fields.
    uint32_t machineError = 0;
    uint32_t submitError = 0;
    uint32_t locationError = 0;
    // The calls in the order they came, whichever service took them. Tests compare the complete
    // list, so a call that is added, dropped or moved shows up. Nothing clears it between
    // requests, so a test that sends several has to do so itself.
    std::vector<std::string> steps;
    std::vector<TaskManager::v2::Task> tasks;
    std::vector<ArchiveInfo> archives;
    std::vector<SliceInfo> backups;
    std::vector<ArchiveManagement::ArchiveQueryParameters> archiveQueries;
    std::vector<ArchiveManagement::SliceSelectionParameters> sliceQueries;
};

// Gives every test a Host with two archives and one backup and no errors set, then offers helpers
// that read a submitted task back as compact JSON.
class TaskRoutes : public testing::Test
{
protected:
    TaskRoutes()
    {
        // The same Host goes in under all four numbers, since it implements all the services that
        // the handlers look up.
        for (uint32_t id : {145u, 718u, 365u, 154u})
            components_.Add(id, host_);
        ArchiveInfo archive;
        archive.archiveId = Id(kArchive);
        archive.vaultId = Id(kVault);
        archive.name = u"Daily";
        archive.sourceKey = u"src-key";
        host_->archives.push_back(archive);
        archive.archiveId = Id("11111111-2222-4333-8444-555555555556");
        // The first archive has no display-name and the second an empty one. Metadata has to fall
        // back to the name Daily for the first and keep the empty text for the second. push_back
        // copies, so changing the record here leaves the first entry as it was.
        archive.attributes[u"display-name"] = u"";
        host_->archives.push_back(archive);
        SliceInfo backup;
        backup.sourceKey = u"b-src";
        // Seconds since the epoch. 1 May 2024 begins at 1714521600 in UTC, and the remaining 37230
        // seconds are 10 hours, 20 minutes and 30 seconds, which is the creation_time expected in
        // the metadata.
        backup.created = 1714558830;
        backup.size = 42;
        host_->backups.push_back(backup);
    }

    using Handler = std::unique_ptr<Http::Response> (*)(std::unique_ptr<Http::Request>,
                                                        const Runtime::ServiceHolder&);

    // Builds the request without any headers, so unlike the list tests no caller is named. body
    // and capture may stay empty, for requests without a body and for handlers that read their ids
    // from the path.
    std::unique_ptr<Http::Response> Call(Handler handler, const std::string& path, const std::string& query,
                                         const std::string& body = "", const std::string& capture = "")
    {
        return handler(MakeRequest({path, query, body, capture, {}}), Runtime::ServiceHolder(&components_));
    }

    // Parses the stored text, steps into its outer member and writes that again with WriteJson, so
    // tests compare one compact line whatever the layout of the text. at() throws if the task was
    // never submitted, which fails the test.
    std::string TaskPayload(std::size_t i = 0) const
    {
        return RestApi::WriteJson(ParseJson(host_->tasks.at(i).payload.Get())["payload"]);
    }
    // Gathers the name and value pairs into one object, which makes the comparison independent of
    // the order in which the handler added them.
    std::string Metadata(std::size_t i = 0) const
    {
        Json::Value object(Json::objectValue);
        for (const auto& [name, value] : host_->tasks.at(i).metadata.Get())
            object[name] = value;
        return RestApi::WriteJson(object);
    }

    StandIn::ComponentRoot components_;
    std::shared_ptr<Host> host_ = std::make_shared<Host>();
};

TEST_F(TaskRoutes, DeleteArchivesQueryToIdsOrItsError)
{
    const std::string nil = "00000000-0000-0000-0000-000000000000";
    // Ids are read without regard to case and repeats are kept, so the first row expects kArchive
    // twice. An all-zero vault id counts as not given, and a real one may follow it, even when the
    // zeros stand in the path. A second real one is refused although it equals the first. Braces
    // are refused both in the query and in the path, and parameter names must match in case.
    const struct
    {
        const char* path; // a vault id of the path; null: DELETE /archives
        std::string query;
        const char* error;
        std::vector<std::string> archiveIds;
        std::string vaultId;
    } cases[] = {
        {nullptr, std::string("archiveId=") + kArchive + "&archiveId=" + Lower(kArchive), nullptr,
         {kArchive, kArchive}, nil},
        {nullptr, std::string("archiveId=") + kArchive + "&vaultId=" + nil + "&vaultId=" + kVault, nullptr,
         {kArchive}, kVault},
        {nil.c_str(), std::string("vaultId=") + kVault + "&archiveId=" + kArchive, nullptr, {kArchive}, kVault},
        {kVault, std::string("archiveId=") + kArchive + "&vaultId=" + kVault,
         "Invalid parameter: vaultId\nDetails: Multiple vault ID\n", {}, ""},
        {nullptr, std::string("archiveId=") + kArchive + "&vaultId=" + kVault + "&vaultId=" + kVault,
         "Invalid parameter: vaultId\nDetails: Multiple vault ID\n", {}, ""},
        {nullptr, "archiveId=xyz", "Invalid parameter: archiveId\nDetails: Not a GUID\n", {}, ""},
        {nullptr, std::string("archiveId={") + kArchive + "}", "Invalid parameter: archiveId\nDetails: Not a GUID\n",
         {}, ""},
        {"{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}", std::string("archiveId=") + kArchive,
         "Invalid parameter: vaultId\nDetails: Not a GUID\n", {}, ""},
        {nullptr, std::string("archiveID=") + kArchive, "Invalid parameter: archiveID\nDetails: Invalid query parameter\n",
         {}, ""},
        {nullptr, "", "Required parameter 'archiveId' is not found.", {}, ""},
        {kVault, "locationCredentialsId=x", "Required parameter 'archiveId' is not found.", {}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query);
        // Both lists are emptied for each row, as the checks below count what this one request
        // caused.
        host_->steps.clear();
        host_->archiveQueries.clear();
        const auto response = c.path ? Call(&VaultManagement::DeleteVaultArchives,
                                            std::string("/vaults/") + c.path + "/archives", c.query, "", c.path)
                                     : Call(&VaultManagement::DeleteArchives, "/archives", c.query);
        if (c.error)
        {
            EXPECT_EQ(response->GetStatus(), 400);
            EXPECT_EQ(ParseJson(BodyText(*response))["message"].asString(), c.error);
            // A refusal has to come before any service is touched, so there must be no step at
            // all, not merely no task.
            EXPECT_TRUE(host_->steps.empty());
            continue;
        }
        EXPECT_EQ(response->GetStatus(), 200);
        ASSERT_EQ(host_->archiveQueries.size(), 1u);
        std::vector<std::string> ids;
        for (const Common::Guid& id : host_->archiveQueries[0].archiveIds)
            ids.push_back(Common::Guid::ToString(id));
        EXPECT_EQ(ids, c.archiveIds);
        // When no vault was given, the query carries the all-zero Guid, as the first row expects.
        EXPECT_EQ(Common::Guid::ToString(host_->archiveQueries[0].vaultId), c.vaultId);
    }
}

TEST_F(TaskRoutes, DeleteArchivesRecord)
{
    const auto response = Call(&VaultManagement::DeleteArchives, "/archives",
                               std::string("archiveId=") + kArchive + "&locationCredentialsId=a&locationCredentialsId=c7");
    ASSERT_EQ(response->GetStatus(), 200);
    // The archives are looked up first, as the keys, payload and metadata are filled from the
    // records found.
    EXPECT_EQ(host_->steps, (std::vector<std::string>{"archives", "client", "machine", "submit"}));
    ASSERT_EQ(host_->tasks.size(), 1u);
    // Refers into host_->tasks. A further submission may move the storage of that vector, so the
    // checks after the second request index it anew.
    const TaskManager::v2::Task& task = host_->tasks[0];
    const Json::Value answer = ParseJson(BodyText(*response));
    ASSERT_EQ(answer["items"].size(), 1u);
    const std::string id = answer["items"][0].asString();
    EXPECT_EQ(task.id.Get(), id);
    EXPECT_EQ(id.size(), 36u);
    // Together with the length of 36 this pins the id to plain lower-case GUID text without
    // braces.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_EQ(task.type, "delete_archives");
    EXPECT_EQ(task.queue, "queue_vault_manager_requests");
    EXPECT_EQ(task.version, 2u);
    EXPECT_EQ(task.machine.Get().machineId, "abcdef00-1111-4222-8333-444455556666");
    EXPECT_FALSE(task.machine.Get().text.HasValue());
    EXPECT_FALSE(task.leadingText.HasValue());
    EXPECT_FALSE(task.trailingGroup.HasValue());
    // One key for each archive found, not for each id asked for: the request names kArchive alone,
    // but the Host returned two records.
    EXPECT_EQ(task.keys.Get(), (std::vector<std::string>{"archive_id:11111111-2222-4333-8444-555555555555",
                                                         "archive_id:11111111-2222-4333-8444-555555555556"}));
    EXPECT_EQ(task.payload.Get().substr(0, 1), "{");
    EXPECT_NE(task.payload.Get().find('\n'), std::string::npos) << "styled text";
    // The outer object has no other member, so TaskPayload skips nothing when it steps into this
    // one.
    EXPECT_EQ(ParseJson(task.payload.Get()).getMemberNames(), std::vector<std::string>{"payload"});
    // Of the two locationCredentialsId values the last, c7, is used. The type inside the payload
    // is spelled deleteArchives, while the task itself has delete_archives.
    EXPECT_EQ(TaskPayload(),
              "{\"archives\":[{\"id\":\"11111111-2222-4333-8444-555555555555\",\"name\":\"Daily\",\"uri\":\"src-key\"},"
              "{\"id\":\"11111111-2222-4333-8444-555555555556\",\"name\":\"Daily\",\"uri\":\"src-key\"}],"
              "\"location_credentials_id\":\"c7\",\"type\":\"deleteArchives\"}\n");
    EXPECT_EQ(Metadata(),
              "{\"archives\":[{\"archive_id\":\"11111111-2222-4333-8444-555555555555\",\"archive_name\":\"Daily\","
              "\"display_name\":\"Daily\",\"vault_id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\"},"
              "{\"archive_id\":\"11111111-2222-4333-8444-555555555556\",\"archive_name\":\"Daily\","
              "\"display_name\":\"\",\"vault_id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\"}],"
              "\"title\":\"Delete Archives\"}\n");

    // Two equal requests: two tasks, two ids. No archive found: still keys, as an empty list.
    host_->archives.clear();
    Call(&VaultManagement::DeleteArchives, "/archives", std::string("archiveId=") + kArchive);
    ASSERT_EQ(host_->tasks.size(), 2u);
    EXPECT_NE(host_->tasks[1].id.Get(), host_->tasks[0].id.Get());
    // Set but empty is not the same as unset, which is what a refresh leaves. The task is
    // submitted even though no archive was found, whereas deleting backups answers 404 in that
    // situation.
    EXPECT_TRUE(host_->tasks[1].keys.HasValue());
    EXPECT_TRUE(host_->tasks[1].keys.Get().empty());
}

TEST_F(TaskRoutes, MachineOrSubmitFailingAnswersTheErrorAndNoItems)
{
    const struct
    {
        // Each row makes one call fail: the machine id in the first, the submission in the other
        // two. A zero lets that call succeed.
        uint32_t machine, submit;
    } cases[] = {{0x1230001, 0}, {0, 0x1230002}, {0, 0x9a0002}};
    for (const auto& c : cases)
    {
        host_->machineError = c.machine;
        host_->submitError = c.submit;
        // Both handlers meet the same failing Host, which makes six runs. Comparing the handler
        // pointer picks the path and body that suit each of them.
        for (Handler handler : {&VaultManagement::DeleteArchives, &VaultManagement::RefreshVaults})
        {
            const auto response =
                handler == &VaultManagement::DeleteArchives
                    ? Call(handler, "/archives", std::string("archiveId=") + kArchive)
                    : Call(handler, "/vaults/refresh", "",
                           std::string(R"({"vault_ids":[")") + kVault + R"("],"level":"archive"})");
            // The code 0x9a0002 becomes 404 when archives are deleted but stays 500 for a refresh.
            // In both cases serCode shows the code itself with eight hex digits, so 0x1230001
            // reads 0x01230001.
            const bool notFound = c.submit == 0x9a0002 && handler == &VaultManagement::DeleteArchives;
            EXPECT_EQ(response->GetStatus(), notFound ? 404 : 500);
            const Json::Value document = ParseJson(BodyText(*response));
            EXPECT_FALSE(document.isMember("items"));
            EXPECT_EQ(document["serCode"].asString(),
                      c.machine ? "0x01230001" : c.submit == 0x9a0002 ? "0x009a0002" : "0x01230002");
        }
    }
    // Checked once after all runs, since no failure on the way may leave a task behind.
    EXPECT_TRUE(host_->tasks.empty());
}

TEST_F(TaskRoutes, DeleteBackupsQueryPayloadAndMetadata)
{
    const std::string path = std::string("/vaults/") + kVault + "/archives/" + kArchive + "/backups/delete";
    const std::string b2 = "CCCCCCCC-0000-4000-8000-000000000002";
    // Both ids come from the path, as no capture is passed. The spellings backupId and backupID
    // are both taken and the repeated id is kept, so three ids reach the payload in the order of
    // the query.
    auto response = Call(&VaultManagement::DeleteVaultArchiveBackups, path,
                         std::string("backupId=") + kBackup + "&backupID=" + b2 + "&backupId=" + kBackup,
                         R"({"password":7,"archive_credentials_id":null,"location_credentials_id":"lc","x":1})");
    ASSERT_EQ(response->GetStatus(), 200);
    // Here the client and the machine id come before the catalogue, the other way round from
    // deleting archives. The slices are asked for only after the archive.
    EXPECT_EQ(host_->steps, (std::vector<std::string>{"client", "machine", "archives", "slices", "submit"}));
    const TaskManager::v2::Task& task = host_->tasks.at(0);
    EXPECT_EQ(task.type, "delete_backups");
    EXPECT_EQ(task.keys.Get(), std::vector<std::string>{"archive_id:11111111-2222-4333-8444-555555555555"});
    // Members of the body are copied as they are: the password stays the number 7 and null stays
    // null, while the unknown x is dropped. archive_credentials_id moves into archive and
    // location_credentials_id into vault, and each is called credentials_id there.
    EXPECT_EQ(TaskPayload(),
              "{\"archive\":{\"credentials_id\":null,\"id\":\"11111111-2222-4333-8444-555555555555\",\"password\":7},"
              "\"backupIds\":[\"cccccccc-0000-4000-8000-000000000001\",\"cccccccc-0000-4000-8000-000000000002\","
              "\"cccccccc-0000-4000-8000-000000000001\"],"
              "\"vault\":{\"credentials_id\":\"lc\",\"id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\"}}\n");
    // backups lists the records the catalogue returned, one in this case, and not the three ids
    // that were asked for.
    EXPECT_EQ(Metadata(),
              "{\"archive_id\":\"11111111-2222-4333-8444-555555555555\",\"archive_name\":\"Daily\","
              "\"backups\":[{\"creation_time\":\"2024-05-01T10:20:30.000Z\",\"size\":42,\"uri\":\"b-src\"}],"
              "\"title\":\"Delete Backups\",\"vault_id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\"}\n");
    // The password goes into the payload alone; the metadata must not repeat it.
    EXPECT_EQ(Metadata().find("password"), std::string::npos);
    const ArchiveManagement::SliceSelectionParameters& slices = host_->sliceQueries.at(0);
    EXPECT_EQ(slices.archiveId, u"11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(slices.vaultId, u"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    // The slice query takes the ids as upper-case text, although the payload writes the same ids
    // in lower case.
    EXPECT_EQ(slices.sliceIds, (std::vector<Common::String>{u"CCCCCCCC-0000-4000-8000-000000000001",
                                                            u"CCCCCCCC-0000-4000-8000-000000000002",
                                                            u"CCCCCCCC-0000-4000-8000-000000000001"}));

    // No body; an all-zero vault in the path is unset: "vault" is absent.
    const std::string nilVault = std::string("/vaults/00000000-0000-0000-0000-000000000000/archives/") + kArchive +
                                 "/backups/delete";
    response = Call(&VaultManagement::DeleteVaultArchiveBackups, nilVault, std::string("backupId=") + kBackup);
    ASSERT_EQ(response->GetStatus(), 200);
    // Without a body the credentials and the password are left out entirely, not written as null.
    EXPECT_EQ(TaskPayload(1), "{\"archive\":{\"id\":\"11111111-2222-4333-8444-555555555555\"},"
                              "\"backupIds\":[\"cccccccc-0000-4000-8000-000000000001\"]}\n");
}

TEST_F(TaskRoutes, DeleteBackupsRefusals)
{
    const std::string path = std::string("/vaults/") + kVault + "/archives/" + kArchive + "/backups/delete";
    // The path already names the archive and the vault, so either one in the query is refused even
    // when the value is the same. A path that goes on after "delete" gets a bare 404, and a body
    // that is valid JSON but no object is named by its actual type.
    const struct
    {
        std::string path;
        std::string query;
        std::string body;
        int status;
        const char* message; // null: an empty body
    } cases[] = {
        {path, std::string("backupId=") + kBackup + "&archiveId=" + kArchive, "", 400,
         "Invalid parameter: archiveId\nDetails: Only one archiveId allowed\n"},
        {path, std::string("backupId=") + kBackup + "&vaultId=" + kVault, "", 400,
         "Invalid parameter: vaultId\nDetails: Only one vaultId allowed\n"},
        {path, "backupId=nope", "", 400, "Invalid parameter: nope\nDetails: value must be a GUID\n"},
        {path, std::string("backupId=") + kBackup + "&id=1", "", 400,
         "Invalid parameter: id\nDetails: Invalid query parameter\n"},
        {path, "", "", 400, "Required parameter 'backupId' is not found."},
        {path, std::string("backupId=") + kBackup, "[]", 400,
         "Body type mismatch. Expected one of 'object' types. Actual type is 'array'."},
        {path + "/x", std::string("backupId=") + kBackup, "", 404, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query + " " + c.body);
        host_->steps.clear();
        const auto response = Call(&VaultManagement::DeleteVaultArchiveBackups, c.path, c.query, c.body);
        EXPECT_EQ(response->GetStatus(), c.status);
        if (c.message)
            EXPECT_EQ(ParseJson(BodyText(*response))["message"].asString(), c.message);
        else
            EXPECT_EQ(BodyText(*response), "");
        // Every one of these refusals, the one about the body included, is settled before the
        // first service is called.
        EXPECT_TRUE(host_->steps.empty());
    }

    // An archive the catalogue does not know: 404 naming it in upper case, nothing submitted.
    host_->archives.clear();
    const auto response = Call(&VaultManagement::DeleteVaultArchiveBackups, path,
                               std::string("backupId=") + kBackup);
    EXPECT_EQ(response->GetStatus(), 404);
    const Json::Value document = ParseJson(BodyText(*response));
    EXPECT_EQ(document["serCode"].asString(), "0x00a10007");
    EXPECT_NE(document["message"].asString().find(kArchive), std::string::npos) << document["message"].asString();
    // Looks at tasks and not at steps, because the client and the machine id are asked for before
    // the archive lookup, as the order of the accepted request shows.
    EXPECT_TRUE(host_->tasks.empty());
}

TEST_F(TaskRoutes, RefreshChecksInOrderAndItsPayload)
{
    const std::string v = kVault;
    // Rows with two faults fix the order of the checks: level and include_immutable are judged
    // before the content of vault_ids. In the second row vault_ids is no array, yet the missing
    // level is what gets reported. A null vault_ids counts as an empty array, and level is matched
    // with regard to case.
    const struct
    {
        std::string body;
        const char* message;
    } refused[] = {
        {R"({"level":"archive"})", "Required parameter 'vault_ids' is not found."},
        {R"({"vault_ids":"x"})",
         "Invalid parameter: \nDetails: 'level' must be one of 'archive','backup' or 'backup_content'\n"},
        {R"({"vault_ids":"x","level":"Archive"})",
         "Invalid parameter: Archive\nDetails: 'level' must be one of 'archive','backup' or 'backup_content'\n"},
        {R"({"vault_ids":"x","level":"backup","include_immutable":"yes"})",
         "Invalid parameter: include_immutable\nDetails: not boolean\n"},
        {R"({"vault_ids":"x","level":"backup"})", "Invalid parameter: vault_ids\nDetails: must array of GUIDs\n"},
        {R"({"vault_ids":null,"level":"backup"})", "Invalid parameter: vault_ids\nDetails: array is empty\n"},
        {R"({"vault_ids":[],"level":"backup"})", "Invalid parameter: vault_ids\nDetails: array is empty\n"},
        {R"({"vault_ids":["nope"],"level":"backup"})", "Invalid parameter: vault_ids\nDetails: Element not a guid\n"},
        {R"({"vault_ids":[")" + v + R"("],"level":"backup","location_credentials_id":"x"})",
         "Invalid parameter: location_credentials_id\nDetails: not a GUIDs\n"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.body);
        const auto response = Call(&VaultManagement::RefreshVaults, "/vaults/refresh", "", c.body);
        EXPECT_EQ(response->GetStatus(), 400);
        EXPECT_EQ(ParseJson(BodyText(*response))["message"].asString(), c.message);
    }
    // A level that is no text is the JSON library's conversion failure, which this handler lets pass.
    EXPECT_THROW(Call(&VaultManagement::RefreshVaults, "/vaults/refresh", "", R"({"vault_ids":[],"level":3})"),
                 std::exception);
    EXPECT_TRUE(host_->tasks.empty());

    // Starts the list afresh, so that the comparison below covers the next request alone.
    host_->steps.clear();
    // The same vault in three spellings: lower case, upper case and braced. They are neither
    // merged nor rewritten, so the payload has three vaults, each with the id just as it was sent.
    // Braces are accepted here, while the delete routes refuse them.
    const auto response = Call(&VaultManagement::RefreshVaults, "/vaults/refresh", "",
                               R"({"vault_ids":[")" + Lower(v) + R"(",")" + v + R"(","{)" + v +
                                   R"(}"],"level":"backup","include_immutable":false,)"
                                   R"("resources":[{"resource_id":5},"text"],"location_credentials_id":")" + v + "\"}");
    ASSERT_EQ(response->GetStatus(), 200);
    // One lookup for each entry of vault_ids, all of them before the machine id and the client, so
    // a vault that cannot be resolved ends the request before there is anything to submit.
    EXPECT_EQ(host_->steps,
              (std::vector<std::string>{"locations", "locations", "locations", "machine", "client", "submit"}));
    const TaskManager::v2::Task& task = host_->tasks.at(0);
    EXPECT_EQ(task.type, "refresh_vault");
    // Keys and metadata stay unset for a refresh, which is not the same as the empty list of a
    // deletion that found nothing.
    EXPECT_FALSE(task.keys.HasValue());
    EXPECT_FALSE(task.metadata.HasValue());
    EXPECT_EQ(ParseJson(BodyText(*response))["items"][0].asString(), task.id.Get());
    // A resource without a type gets null for it, and the entry that is text and no object gets
    // null for both members. The inner vault_ids is present but empty, because the ids travel in
    // vaults next to their uri.
    EXPECT_EQ(TaskPayload(),
              "{\"include_immutable\":false,\"level\":\"backup\",\"location_credentials_id\":\"" + v + "\","
              "\"resources\":[{\"resourceId\":5,\"resourceType\":null},{\"resourceId\":null,\"resourceType\":null}],"
              "\"vault_ids\":[],\"vaults\":[{\"id\":\"" + Lower(v) + "\",\"uri\":\"/srv/vault\"},"
              "{\"id\":\"" + v + "\",\"uri\":\"/srv/vault\"},{\"id\":\"{" + v + "}\",\"uri\":\"/srv/vault\"}]}\n");

    // An unknown vault: the mapped error, nothing submitted.
    host_->locationError = 0x9a0002;
    // The code that gives 404 when a deletion is submitted gives 500 here, also when it comes from
    // the location manager.
    EXPECT_EQ(Call(&VaultManagement::RefreshVaults, "/vaults/refresh", "",
                   R"({"vault_ids":[")" + v + R"("],"level":"archive"})")->GetStatus(),
              500);
    // The one task is still that of the accepted request above.
    EXPECT_EQ(host_->tasks.size(), 1u);
}

} // namespace
