/*
 * Runs the vault management handlers against a host whose calls all fail, and checks the answer
 * and the log of each. Every handler is run twice, once with a host error and once with a standard
 * exception. A table holds what each should do: the status, whether the exception is caught, which
 * log section is entered and when it is left. One object plays all host services, so whichever
 * call a handler makes first is the one that fails.
 */
#include <gtest/gtest.h>

#include "vault_fixture.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "archive_management/archive_manager.h"
#include "enterprise/rest_api/vault_management/handlers.h"
#include "location_management/location_manager.h"
#include "machine_management/machine_manager.h"
#include "services/component_root.h"
#include "stand_in/log_capture.h"
#include "task_manager/task_manager.h"

namespace
{

using namespace VaultTest;
using StandIn::LogKind;

// Selects what Fail does. The two kinds take different ways through a handler: the first carries a
// code that can be mapped to a status, the second has none.
enum class Failure
{
    LocationMiss, // every host call answers or throws 0x9a0002
    Standard,     // every host call throws a standard exception
};

// A host whose every call fails the same way.
class FailingHost : public MachineManagement::MachineManager,
                    public TaskManager::v2::TaskManagerClientFactory,
                    public ArchiveManagement::CacheManager,
                    public LocationManagement::LocationManager,
                    public Common::DynamicCasterImpl
{
public:
    FailingHost()
    {
        // Each interface is registered separately, as the object is looked up by interface and a
        // handler may ask for any of the four.
        RegisterInterface<MachineManagement::MachineManager>(this);
        RegisterInterface<TaskManager::v2::TaskManagerClientFactory>(this);
        RegisterInterface<ArchiveManagement::CacheManager>(this);
        RegisterInterface<LocationManagement::LocationManager>(this);
    }

    // Returns the error in one mode but throws in the other, so even host methods that report by
    // return value can end in an exception.
    Common::Error Fail() const
    {
        if (failure == Failure::Standard)
            throw std::runtime_error("host broke");
        return Common::Error::CreateWithMessage(0x9a0002, "no such vault", COMMON_LINE_TAG());
    }
    [[noreturn]] void Throw() const
    {
        // Fail runs first. With Failure::Standard it throws the runtime_error itself and this
        // throw is never reached; otherwise the returned Common::Error is thrown. As the method
        // never returns, the overrides that call it need no return value.
        throw Fail();
    }

    // Creating a client succeeds and only Submit fails. The client keeps a reference to the host,
    // not a copy of the mode, so the host has to outlive it.
    struct Client : TaskManager::v2::TaskManagerClient
    {
        explicit Client(FailingHost& host) : host(host) {}
        Common::Error Submit(TaskManager::v2::Task&) override { return host.Fail(); }
        FailingHost& host;
    };

    // The output argument is left untouched on failure, as in the other methods here that return
    // an error.
    Common::Error GetLocalMachineId(Common::Guid&) override { return Fail(); }
    std::unique_ptr<TaskManager::v2::TaskManagerClient> CreateClient() override
    {
        return std::make_unique<Client>(*this);
    }
    std::vector<ArchiveManagement::ArchiveInfo> GetArchives(const Common::String&,
                                                            const ArchiveManagement::ArchiveQueryParameters&) override
    {
        Throw();
    }
    std::vector<ArchiveManagement::ArchiveInfo> ListArchives(const Common::String&, const std::vector<Common::String>&,
                                                             const ArchiveManagement::ArchiveQueryParameters&) override
    {
        Throw();
    }
    std::vector<ArchiveManagement::SliceInfo> GetSlices(const ArchiveManagement::SliceSelectionParameters&) override
    {
        Throw();
    }
    Common::Error GetLocations(const LocationManagement::GetLocationsOptions&,
                               std::vector<LocationManagement::LocationInfo>&) override
    {
        return Fail();
    }
    Common::Error CreateLocation(const LocationManagement::LocationSettings&, const Common::String&,
                                 LocationManagement::LocationInfo&) override
    {
        return Fail();
    }
    Common::Error DeleteLocations(const std::vector<Common::String>&) override { return Fail(); }

    // Has to be set before the handler is called, since each host call reads it anew.
    Failure failure = Failure::LocationMiss;
};

using Handler = std::unique_ptr<Http::Response> (*)(std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&);

// Section names are compared as whole texts, parameter list included, so a different spelling or
// spacing of a type is enough to fail a case.
const char kSignature[] = "(std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&)";

std::string Section(const std::string& name)
{
    return "std::unique_ptr<Http::Response> VaultManagement::" + name + kSignature;
}

// Expected for both ListArchives and ListVaultArchives: the section belongs to the overload with
// the extra Guid that both go through, not to the handler itself.
const std::string kArchivesCore = "std::unique_ptr<Http::Response> VaultManagement::ListArchives(std::unique_ptr<"
                                  "Http::Request>, const Runtime::ServiceHolder&, const Common::Guid&)";
// The three backup listings share this function in the same way.
const std::string kBackupsCore =
    "std::unique_ptr<Http::Response> VaultManagement::{anonymous}::ListBackups(std::unique_ptr<Http::Request>, "
    "const Runtime::ServiceHolder&, const ArchiveManagement::SliceSelectionParameters&)";

// Each real handler, reaching its first host call, with what its frame makes of each failure of it.
TEST(VaultManagerHandlerFrames, EachHandlerAnswersHostFailuresByItsOwnRules)
{
    const std::string vault = std::string("/vaults/") + kVault;
    const std::string archive = std::string("/archives/") + kArchive;
    // A miss gives 404 for handlers that name a single vault, for the archive handlers and for
    // deleting backups; listing, creating or refreshing vaults and listing backups give 500. The
    // request parts must be valid enough to get past the handler's own checks, or the host would
    // never be called.
    const struct
    {
        const char* name;
        Handler handler;
        RequestParts request;
        int missStatus;     // the answer to a 0x9a0002 failure
        bool catchesStd;    // a standard exception is answered 500, else it passes the handler
        std::string section; // the log section entered; empty: none
        uint32_t line;
        // Path, function and line joined by spaces. The line repeats that of the section, as in
        // "ListBackups 147", and is 0 for handlers without one. It is null where the exception is
        // not caught, because such a case ends before the comparison.
        const char* unit; // the unit and name of the line logged for a standard exception
        // Being last with a default, it is written out only for the two archive listings.
        bool leftAfter = false; // the section is left after the failure is logged, not before
    } cases[] = {
        {"ListVaults", &VaultManagement::ListVaults, {"/vaults", "", "", "", {}}, 500, false,
         Section("ListVaults"), 107, nullptr},
        {"CreateVault", &VaultManagement::CreateVault,
         {"/vaults", "", R"({"action":"create","config":{"name":"n","settings":{"storage_uri":"s"}}})", "", {}}, 500,
         false, Section("CreateVault"), 133, nullptr},
        {"RefreshVaults", &VaultManagement::RefreshVaults,
         {"/vaults/refresh", "", std::string(R"({"vault_ids":[")") + kVault + R"("],"level":"backup"})", "", {}}, 500,
         false, Section("RefreshVaults"), 391, nullptr},
        {"DeleteVault", &VaultManagement::DeleteVault, {vault, "", R"({"action":"delete"})", kVault, {}}, 404, false,
         Section("DeleteVault"), 174, nullptr},
        {"GetVault", &VaultManagement::GetVault, {vault, "", "", kVault, {}}, 404, false, Section("GetVault"), 250,
         nullptr},
        {"GetVaultStats", &VaultManagement::GetVaultStats, {vault + "/stats", "", "", kVault, {}}, 404, false,
         Section("GetVaultStats"), 286, nullptr},
        {"ListArchives", &VaultManagement::ListArchives, {"/archives", "", "", "", {}}, 404, true, kArchivesCore, 156,
         "enterprise/rest_api/vault_management/archives_list ListArchives 156", true},
        {"ListVaultArchives", &VaultManagement::ListVaultArchives, {vault + "/archives", "", "", kVault, {}}, 404,
         true, kArchivesCore, 156, "enterprise/rest_api/vault_management/archives_list ListArchives 156", true},
        {"DeleteArchives", &VaultManagement::DeleteArchives,
         {"/archives", std::string("archiveId=") + kArchive, "", "", {}}, 404, true, "", 0,
         "enterprise/rest_api/vault_management/archives_delete DeleteArchives 0"},
        {"DeleteVaultArchives", &VaultManagement::DeleteVaultArchives,
         {vault + "/archives", std::string("archiveId=") + kArchive, "", kVault, {}}, 404, true, "", 0,
         "enterprise/rest_api/vault_management/archives_delete DeleteArchives 0"},
        {"ListBackups", &VaultManagement::ListBackups, {"/backups", "", "", "", {}}, 500, true, kBackupsCore, 147,
         "enterprise/rest_api/vault_management/backups ListBackups 147"},
        {"ListArchiveBackups", &VaultManagement::ListArchiveBackups, {archive + "/backups", "", "", kArchive, {}}, 500,
         true, kBackupsCore, 147, "enterprise/rest_api/vault_management/backups ListBackups 147"},
        {"ListVaultArchiveBackups", &VaultManagement::ListVaultArchiveBackups,
         {vault + archive + "/backups", "", "", kVault, {}}, 500, true, kBackupsCore, 147,
         "enterprise/rest_api/vault_management/backups ListBackups 147"},
        {"DeleteVaultArchiveBackups", &VaultManagement::DeleteVaultArchiveBackups,
         {vault + archive + "/backups/delete", std::string("backupId=") + kArchive, "", kVault, {}}, 404, true, "", 0,
         "enterprise/rest_api/vault_management/backups_delete DeleteVaultArchiveBackups 0"},
    };
    StandIn::SetLogLevel(1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const Failure failure : {Failure::LocationMiss, Failure::Standard})
        {
            SCOPED_TRACE(failure == Failure::Standard ? "standard exception" : "location miss");
            // Components, host and capture are made anew for each run, so records of one handler
            // cannot count for the next. That matters below, where exactly one entered section is
            // expected.
            StandIn::ComponentRoot components;
            const auto host = std::make_shared<FailingHost>();
            host->failure = failure;
            // The same object answers under all four ids, so a handler finds a failing service
            // whichever of them it asks for.
            for (uint32_t id : {145u, 718u, 365u, 154u})
                components.Add(id, host);
            const RequestParts& parts = c.request;
            StandIn::LogCapture capture;
            // Here the exception must leave the handler with its type intact. There is no response
            // to look at, so the run ends.
            if (failure == Failure::Standard && !c.catchesStd)
            {
                EXPECT_THROW(c.handler(MakeRequest(parts), Runtime::ServiceHolder(&components)), std::runtime_error);
                continue;
            }
            const auto response = c.handler(MakeRequest(parts), Runtime::ServiceHolder(&components));
            const Json::Value document = BodyJson(*response);
            if (failure == Failure::Standard)
            {
                EXPECT_EQ(response->GetStatus(), 500);
                // The host's exception has no code of its own, so the answer carries a general
                // one, written with eight hex digits.
                EXPECT_EQ(document["serCode"].asString(), "0x02900003");
                bool logged = false;
                for (const StandIn::LogRecord& record : capture.Records(LogKind::Line))
                {
                    // One matching line is enough and others may be logged too, but place and text
                    // must match in the same record.
                    logged = logged || (record.path + " " + record.function + " " + std::to_string(record.line) ==
                                            c.unit &&
                                        record.text.find("host broke") != std::string::npos);
                }
                EXPECT_TRUE(logged);
            }
            else
            {
                EXPECT_EQ(response->GetStatus(), c.missStatus);
                // The host's code 0x9a0002 padded to eight digits. It is passed on even where the
                // status is 500.
                EXPECT_EQ(document["serCode"].asString(), "0x009a0002");
            }
            const auto entered = capture.Records(LogKind::EnterSection);
            if (c.section.empty())
            {
                EXPECT_TRUE(entered.empty());
                continue;
            }
            // Stops the test when the count is wrong, because entered[0] is read next.
            ASSERT_EQ(entered.size(), 1u);
            EXPECT_EQ(entered[0].function, c.section);
            EXPECT_EQ(entered[0].line, c.line);
            // Where the section ends against the record of the failure: the traced error or the logged line.
            const LogKind logged = failure == Failure::Standard ? LogKind::Line : LogKind::TraceError;
            // Keeps only the two kinds of interest, in the order they were logged. Comparing the
            // whole list also demands exactly one of each: ListBackups with a standard exception
            // must give LeaveSection, Line, and ListArchives the reverse.
            std::vector<LogKind> order;
            for (const StandIn::LogRecord& record : capture.Records())
            {
                if (record.kind == LogKind::LeaveSection || record.kind == logged)
                    order.push_back(record.kind);
            }
            const std::vector<LogKind> before = {LogKind::LeaveSection, logged};
            const std::vector<LogKind> after = {logged, LogKind::LeaveSection};
            EXPECT_EQ(order, c.leftAfter ? after : before);
        }
    }
    // The level is set outside the capture and outlasts the loop, so it is set again for whatever
    // runs next in the process.
    StandIn::SetLogLevel(2);
}

} // namespace
