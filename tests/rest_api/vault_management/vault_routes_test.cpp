/*
 * Tests the vault manager's REST interface at two levels. The route tests let the addon build its
 * table into a recording registry or a router, to check the order of routes, the refusal of remote
 * callers and the need for a token client. The handler tests call the handler functions directly,
 * so no routing, token or peer address takes part. Behind them a fake location manager answers
 * from a list and error codes that the test sets, and records what it was asked. Those fields last
 * for the whole test, so steps that depend on them clear or reset them first.
 */
#include <gtest/gtest.h>

#include "vault_fixture.h"

#include <json/reader.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/vault_management/addon.h"
#include "enterprise/rest_api/vault_management/handlers.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/vault_management/vaults.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "services/http/router.h"
#include "services/identity/token_client.h"
#include "support/error_capture.h"

namespace
{

using namespace VaultTest;

using LocationManagement::LocationInfo;

// One capture group for an id in either case and without braces. It is compared as part of the
// pattern text, so a change to the addon's expression, even one that matches the same ids, has to
// be repeated here.
const std::string kGuid = "([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})";
// Kept in upper case because Guid::ToString gives that form, while the JSON answers use lower
// case. Tests compare against one or the other.
const char kVaultId[] = "5B2E0C4A-1D3F-4E6A-9B8C-7D6E5F4A3B2C";



// Keeps the registrations in the order they arrive.
class RecordingRegistry : public Http::Server::HandlerRegistry
{
public:
    // The handler is neither named nor moved from, so it stays with the caller and is not kept
    // here. Only the text of the route is recorded, for example "plain 0 " followed by the path,
    // where the number is the method.
    void AddSimpleHandler(const Http::Server::SimplePath& path, std::unique_ptr<Http::Server::RequestHandler>&&,
                          uint32_t) override
    {
        routes.push_back("plain " + std::to_string(path.method) + " " + path.path);
    }
    void AddRegexHandler(const Http::Server::RegexPath& path, std::unique_ptr<Http::Server::RequestHandler>&&,
                         uint32_t) override
    {
        // Records the pattern as it is, unexpanded, so the expected list can be built from kGuid.
        routes.push_back("regex " + std::to_string(path.method) + " " + path.pattern);
    }
    std::vector<std::string> routes;
};

TEST(VaultManagerRoutes, TableOrderUnderThePrefix)
{
    StandIn::ComponentRoot components;
    // The token client has to be in the root before BuildServerModel runs; without it the addon
    // throws, as a later test shows.
    components.Add(StandIn::kQuorinClientComponent,
                   std::make_shared<StandIn::QuorinTokenClient>(StandIn::TokenKey(32, 7)));
    RecordingRegistry registry;
    VaultManagement::Addon addon;
    addon.BuildServerModel(registry, &components);
    // Compares the full list, so an added, missing or moved route fails the test. Methods 0, 2 and
    // 4 are GET, POST and DELETE, as the same routes in the next test show. The $ ends a pattern
    // at the id, so the pattern of a single vault does not also take in its /stats or /archives
    // paths.
    EXPECT_EQ(registry.routes, (std::vector<std::string>{
                                   "plain 0 " + kPrefix + "/vaults",
                                   "plain 2 " + kPrefix + "/vaults",
                                   "plain 2 " + kPrefix + "/vaults/refresh",
                                   "regex 4 " + kPrefix + "/vaults/" + kGuid + "$",
                                   "regex 0 " + kPrefix + "/vaults/" + kGuid + "$",
                                   "regex 0 " + kPrefix + "/vaults/" + kGuid + "/stats$",
                                   "plain 0 " + kPrefix + "/archives",
                                   "plain 4 " + kPrefix + "/archives",
                                   "regex 0 " + kPrefix + "/vaults/" + kGuid + "/archives$",
                                   "regex 4 " + kPrefix + "/vaults/" + kGuid + "/archives$",
                                   "plain 0 " + kPrefix + "/backups",
                                   "regex 0 " + kPrefix + "/archives/" + kGuid + "/backups$",
                                   "regex 0 " + kPrefix + "/vaults/" + kGuid + "/archives/" + kGuid + "/backups$",
                                   "regex 2 " + kPrefix + "/vaults/" + kGuid + "/archives/" + kGuid +
                                       "/backups/delete$",
                               }));
}

// Every route refuses a caller that is not on this machine, whatever its token.
TEST(VaultManagerRoutes, EveryRouteIsLocalOnly)
{
    StandIn::ComponentRoot components;
    // The token is minted with the same key that the registered client holds, and it carries the
    // admin scope, so that the caller's address is what remains as the reason for a refusal.
    const StandIn::TokenKey key(32, 7);
    components.Add(StandIn::kQuorinClientComponent, std::make_shared<StandIn::QuorinTokenClient>(key));
    StandIn::Router router;
    VaultManagement::Addon addon;
    addon.BuildServerModel(router, &components);
    StandIn::TokenRequest admin;
    admin.uid = "root";
    admin.scopes = {{"vault_manager", "admin"}};
    const std::string token = StandIn::MintToken(key, admin, std::time(nullptr));
    const std::string vault = "/vaults/5B2E0C4A-1D3F-4E6A-9B8C-7D6E5F4A3B2C";
    const std::string archive = "/archives/11111111-2222-4333-8444-555555555555";
    // The same fourteen routes in the same order as the table above, with real ids in place of the
    // patterns. A new route is not picked up by itself and needs a line here too.
    const std::pair<Http::Method, std::string> routes[] = {
        {Http::kGet, "/vaults"}, {Http::kPost, "/vaults"}, {Http::kPost, "/vaults/refresh"},
        {Http::kDelete, vault}, {Http::kGet, vault}, {Http::kGet, vault + "/stats"},
        {Http::kGet, "/archives"}, {Http::kDelete, "/archives"}, {Http::kGet, vault + "/archives"},
        {Http::kDelete, vault + "/archives"}, {Http::kGet, "/backups"}, {Http::kGet, archive + "/backups"},
        {Http::kGet, vault + archive + "/backups"}, {Http::kPost, vault + archive + "/backups/delete"},
    };
    for (const auto& [method, path] : routes)
    {
        StandIn::IncomingRequest incoming;
        incoming.method = method;
        incoming.path = kPrefix + path;
        incoming.headers.emplace_back("Authorization", "Bearer " + token);
        // A private network address, not loopback, so the request counts as coming from another
        // machine.
        incoming.peerAddress = "10.0.0.5";
        EXPECT_EQ(router.Dispatch(StandIn::MakeHostRequest(incoming))->GetStatus(), 403) << path;
    }
}

TEST(VaultManagerRoutes, WithoutTheTokenClientNothingIsRegistered)
{
    StandIn::ComponentRoot components;
    RecordingRegistry registry;
    VaultManagement::Addon addon;
    try
    {
        addon.BuildServerModel(registry, &components);
        ADD_FAILURE() << "no error";
    }
    catch (const Common::Error& error)
    {
        EXPECT_EQ(error.Code(), 0xac0002u);
    }
    // The list must still be empty after the throw: the token client is looked for before the
    // first route is added, so a failure does not leave half a table behind.
    EXPECT_TRUE(registry.routes.empty());
}

// A scripted location manager.
class FakeLocations : public LocationManagement::LocationManager, public Common::DynamicCasterImpl
{
public:
    FakeLocations() { RegisterInterface<LocationManagement::LocationManager>(this); }

    // Records the options before looking at the error, so a failing lookup is counted too. The
    // options do not filter anything: the whole list comes back whatever ids were asked for, so a
    // test that wants a vault not to be found must set getError or clear the list. On an error the
    // output is left as it was.
    Common::Error GetLocations(const LocationManagement::GetLocationsOptions& options,
                               std::vector<LocationInfo>& out) override
    {
        queries.push_back(options);
        if (getError)
            return Common::Error::CreateWithMessage(getError, "lookup failed", COMMON_LINE_TAG());
        out = vaults;
        return Common::Error::Success();
    }
    Common::Error CreateLocation(const LocationManagement::LocationSettings& settings, const Common::String&,
                                 LocationInfo& location) override
    {
        created.push_back(settings);
        // Hands out the id of the first vault, or a zero GUID if the list is empty. It is set
        // before the error is checked, so a create that fails still carries an id.
        location.id = vaults.empty() ? Common::Guid{} : vaults[0].id;
        if (createError)
            return Common::Error::CreateWithMessage(createError, "create failed", COMMON_LINE_TAG());
        return Common::Error::Success();
    }
    // Only records the URIs and leaves the list alone, so a vault that was deleted is still found
    // by later calls in the same test.
    Common::Error DeleteLocations(const std::vector<Common::String>& uris) override
    {
        deleted.push_back(uris);
        return Common::Error::Success();
    }

    std::vector<LocationInfo> vaults;
    // Zero means success for this and the next field; another value becomes the code of the
    // returned error.
    uint32_t getError = 0;
    uint32_t createError = 0;
    std::vector<LocationManagement::GetLocationsOptions> queries;
    std::vector<LocationManagement::LocationSettings> created;
    std::vector<std::vector<Common::String>> deleted;
};

// GoogleTest builds a new fixture object for each test, so changes to the vault list, the error
// codes and the records do not carry over from one test to the next.
class VaultHandlers : public testing::Test
{
protected:
    VaultHandlers()
    {
        // The handlers get nothing but a ServiceHolder over this root, so the fake must be
        // registered here to be reached.
        components_.Add(154, locations_);
        LocationInfo vault;
        // Differs from the storage URI below on purpose: the delete test relies on it to see which
        // of the two is sent.
        vault.uri = u"vault-uri";
        // Type 10 is "online", which has no delete action. The test of the actions starts from
        // that and then switches to 9.
        vault.storageType = 10;
        vault.settings.name = u"Main";
        vault.settings.storageUri = u"/srv/main";
        Common::Guid::Parse(vault.id, kVaultId);
        locations_->vaults.push_back(vault);
    }

    using Handler = std::unique_ptr<Http::Response> (*)(std::unique_ptr<Http::Request>,
                                                        const Runtime::ServiceHolder&);

    std::unique_ptr<Http::Response> Call(Handler handler, const std::string& query, const std::string& body = "",
                                         const std::string& capture = kVaultId)
    {
        // The capture goes in twice, at the end of the path and as the route's captured text. List
        // and create calls get the same path, which does no harm as no router looks at it here.
        return handler(MakeRequest({"/vaults/" + capture, query, body, capture, {}}),
                       Runtime::ServiceHolder(&components_));
    }

    StandIn::ComponentRoot components_;
    std::shared_ptr<FakeLocations> locations_ = std::make_shared<FakeLocations>();
};

// Each query parameter of the vault list to its record field, or its error.
TEST_F(VaultHandlers, ListQueryParameters)
{
    // A case has either an error or a check, with the other one null. The limits sit right at the
    // border: 4294967295 is the largest 32-bit value and accepted, while 4294967296 is one more
    // and refused, as is 0. A parameter with an unknown name, like shoe, is ignored.
    const struct
    {
        const char* query;
        const char* error; // null: accepted
        std::function<void(const VaultManagement::ListQueryParams&)> check;
    } cases[] = {
        {"managed=false&includeStats=True&count=1", nullptr,
         [](const auto& q) {
             EXPECT_EQ(q.managed, 0u);
             EXPECT_TRUE(q.includeStats);
             EXPECT_TRUE(q.count);
         }},
        {"order=desc(total_space)", nullptr,
         [](const auto& q) {
             ASSERT_TRUE(q.sorting.HasValue());
             // The field name becomes a number, 4 for total_space. Sorting alone does not switch
             // on paging, as the last check of this case shows.
             EXPECT_EQ(q.sorting.value.field, 4u);
             EXPECT_FALSE(q.sorting.value.ascending);
             EXPECT_FALSE(q.paging.HasValue());
         }},
        {"before=x7", nullptr,
         [](const auto& q) {
             ASSERT_TRUE(q.paging.HasValue());
             // Either cursor switches on paging without a limit. The 0 then means that no limit
             // was given, and it cannot be mistaken for a request, since limit=0 is refused.
             EXPECT_EQ(q.paging.value.limit, 0u);
             EXPECT_EQ(q.paging.value.before, "x7");
             EXPECT_EQ(q.paging.value.after, "");
         }},
        {"limit=20&after=40&limit=30", nullptr,
         [](const auto& q) {
             // When a parameter is repeated the last one wins: 20 is replaced by 30, and the
             // cursor between them stays.
             EXPECT_EQ(q.paging.value.limit, 30u);
             EXPECT_EQ(q.paging.value.after, "40");
         }},
        {"limit=4294967295", nullptr, [](const auto& q) { EXPECT_EQ(q.paging.value.limit, 4294967295u); }},
        {"shoe=red", nullptr, [](const auto& q) { EXPECT_FALSE(q.paging.HasValue()); }},
        {"limit=0", "Invalid parameter: 0\nDetails: limit must be a positive integer\n", nullptr},
        {"limit=4294967296", "Invalid parameter: 4294967296\nDetails: limit must be a positive integer\n", nullptr},
        {"order=asc(size)", "Invalid parameter: size\nDetails: Sorting by specified field is unsuported.\n",
         nullptr},
        {"order=name", "Invalid parameter: name\nDetails: value must be 'asc(field)' or 'desc(field)'\n", nullptr},
        {"managed=yes", "Invalid parameter: yes\nDetails: value must be 'true|True|1' or 'false|False|0'.\n",
         nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query);
        // Cleared for each case so that the checks below count only this call: one lookup if the
        // query is accepted, none if it is refused.
        locations_->queries.clear();
        const auto response = Call(&VaultManagement::ListVaults, c.query);
        if (c.error)
        {
            EXPECT_EQ(response->GetStatus(), 400);
            EXPECT_EQ(BodyJson(*response)["message"].asString(), c.error);
            // A bad parameter must be refused before the location manager is asked.
            EXPECT_TRUE(locations_->queries.empty());
            continue;
        }
        EXPECT_EQ(response->GetStatus(), 200);
        ASSERT_EQ(locations_->queries.size(), 1u);
        VaultManagement::ListQueryParams query;
        // The location manager is given only the base part of the parameters, so a full record is
        // rebuilt around what it received for the check functions to read.
        static_cast<LocationManagement::GetLocationsOptions&>(query) = locations_->queries[0];
        // Set from the query text and not from the recorded options. What count does to an answer
        // is checked in the next test. The std::string makes this a comparison of characters, not
        // of pointers.
        query.count = c.query == std::string("managed=false&includeStats=True&count=1");
        c.check(query);
    }
}

TEST_F(VaultHandlers, ListAnswersItemsAndTheCountOnlyWhenAsked)
{
    // A copy with the same id is enough, because this test looks at the number of items and not at
    // which vaults they are.
    locations_->vaults.push_back(locations_->vaults[0]);
    const Json::Value plain = BodyJson(*Call(&VaultManagement::ListVaults, ""));
    EXPECT_EQ(plain["items"].size(), 2u);
    EXPECT_FALSE(plain.isMember("paging"));
    EXPECT_EQ(plain["items"][0]["id"].asString(), "5b2e0c4a-1d3f-4e6a-9b8c-7d6e5f4a3b2c");
    const Json::Value counted = BodyJson(*Call(&VaultManagement::ListVaults, "count=true"));
    EXPECT_EQ(counted["paging"]["total_count"].asUInt64(), 2u);

    // With no vaults the items are an empty array, not null, and count=false gives the same shape
    // as leaving count out: no paging member at all.
    locations_->vaults.clear();
    EXPECT_EQ(BodyText(*Call(&VaultManagement::ListVaults, "count=false")), "{\"items\":[]}\n");
}

TEST_F(VaultHandlers, SingleVaultActionsAndStatistics)
{
    // Asking for the last backup time does not bring in the actions, and the unknown parameter is
    // ignored.
    Json::Value document = BodyJson(*Call(&VaultManagement::GetVault, "includeLastBackupTime=true&other=1"));
    EXPECT_FALSE(document.isMember("actions"));
    EXPECT_EQ(document["name"].asString(), "Main");
    ASSERT_EQ(locations_->queries.size(), 1u);
    ASSERT_EQ(locations_->queries[0].ids.size(), 1u);
    // The id captured from the path must be the only one asked for. The fake does not filter, so
    // the answer alone would not show this.
    EXPECT_EQ(Common::Guid::ToString(locations_->queries[0].ids[0]), kVaultId);

    document = BodyJson(*Call(&VaultManagement::GetVault, "includeActions=true"));
    EXPECT_EQ(RestApi::WriteJson(document["actions"]), "[]\n"); // online
    // Changes the vault inside the fake, so the next call sees a removable drive in place of an
    // online vault.
    locations_->vaults[0].storageType = 9;
    document = BodyJson(*Call(&VaultManagement::GetVault, "includeActions=true"));
    EXPECT_EQ(RestApi::WriteJson(document["actions"]), "[\"delete\"]\n");

    EXPECT_EQ(Call(&VaultManagement::GetVault, "includeLastBackupTime=maybe")->GetStatus(), 400);

    locations_->queries.clear();
    // The statistics request must ask for statistics even when the query says false. Its answer
    // holds just the fourteen statistics members, without the vault's own fields.
    document = BodyJson(*Call(&VaultManagement::GetVaultStats, "includeStats=false"));
    EXPECT_EQ(document.size(), 14u);
    ASSERT_EQ(locations_->queries.size(), 1u);
    EXPECT_TRUE(locations_->queries[0].includeStats);
}

TEST(VaultActions, StorageTypeMask)
{
    // Gathers the types that have at least one action, each followed by a space, hence the space
    // at the end of the expected text. Left out are 0, 3, 7, 10, 12 and 13, so online (10) and esx
    // (12) vaults get no action although both types have names.
    std::string withDelete;
    for (uint32_t type = 0; type < 14; ++type)
    {
        LocationInfo location;
        location.storageType = type;
        if (!VaultManagement::GetVaultActions(location).empty())
            withDelete += std::to_string(type) + " ";
    }
    EXPECT_EQ(withDelete, "1 2 4 5 6 8 9 11 ");
}

TEST_F(VaultHandlers, UnknownOrMissingVaultIs404AndABadPathIdIs400)
{
    // This code from the location manager is answered as 404. It is passed on in serCode, padded
    // to eight hex digits: 0x9a0002 becomes 0x009a0002.
    locations_->getError = 0x9a0002;
    for (Handler handler : {&VaultManagement::GetVault, &VaultManagement::GetVaultStats})
    {
        const auto response = Call(handler, "");
        EXPECT_EQ(response->GetStatus(), 404);
        EXPECT_EQ(BodyJson(*response)["serCode"].asString(), "0x009a0002");
    }
    // Deleting looks the vault up first, so an unknown id gives 404 here as well. The body is
    // valid so that the lookup is the step that fails.
    EXPECT_EQ(Call(&VaultManagement::DeleteVault, "", R"({"action":"delete"})")->GetStatus(), 404);

    locations_->getError = 0;
    // The lookup now succeeds but returns nothing. That is 404 too, though with a different code,
    // so a client can tell the two apart.
    locations_->vaults.clear();
    const auto empty = Call(&VaultManagement::GetVault, "");
    EXPECT_EQ(empty->GetStatus(), 404);
    EXPECT_EQ(BodyJson(*empty)["serCode"].asString(), "0x0290000b");

    // Braces are refused although the digits are those of the known vault. The list is still empty
    // at this point, so 400 in place of 404 shows that the id is checked before the result of a
    // lookup counts.
    const auto bad = Call(&VaultManagement::GetVaultStats, "", "", "{5B2E0C4A-1D3F-4E6A-9B8C-7D6E5F4A3B2C}");
    EXPECT_EQ(bad->GetStatus(), 400);
    EXPECT_EQ(BodyJson(*bad)["message"].asString(),
              "Invalid parameter: {5B2E0C4A-1D3F-4E6A-9B8C-7D6E5F4A3B2C}\nDetails: Location ID must be GUID.\n");
}

TEST_F(VaultHandlers, CreateStatusesAndWhatReachesTheHost)
{
    // A fragment without the outer braces, so that each case can place its own members in front of
    // it.
    const std::string config = R"("config":{"name":"New","settings":{"storage_uri":"new"}})";
    auto response = Call(&VaultManagement::CreateVault, "", "{\"action\":\"create\"," + config + "}");
    EXPECT_EQ(response->GetStatus(), 201);
    // The id is the one the fake hands out, that of the first vault in its list, written in lower
    // case.
    EXPECT_EQ(BodyText(*response),
              "{\"completionResult\":\"No error.\",\"id\":\"5b2e0c4a-1d3f-4e6a-9b8c-7d6e5f4a3b2c\"}\n");
    ASSERT_EQ(locations_->created.size(), 1u);
    // Every field a minimal config leaves at the initial value of a new vault.
    const LocationManagement::LocationSettings& settings = locations_->created[0];
    EXPECT_EQ(settings.name, u"New");
    EXPECT_EQ(settings.storageUri, u"new");
    for (const Common::String* text : {&settings.description, &settings.databaseUri, &settings.credentialsId,
                                       &settings.credentialsSecret, &settings.indexDatabaseUri,
                                       &settings.catalogDatabaseUri, &settings.lastText,
                                       &settings.removableSettings.mediaPool, &settings.removableSettings.library})
        EXPECT_TRUE(text->empty()) << Strings::ConvertToUtf8(*text);
    EXPECT_EQ(settings.compression, 3u);
    EXPECT_FALSE(settings.deduplication);
    EXPECT_EQ(settings.encryption, 0u);
    EXPECT_FALSE(settings.isCentralized);
    ASSERT_TRUE(settings.version.HasValue());
    EXPECT_EQ(settings.version.Get(), 3u);
    EXPECT_EQ(settings.removableSettings.behavior, 0u);
    EXPECT_TRUE(settings.removableSettings.assignedDrives.empty());
    EXPECT_EQ(settings.catalogOptions, 0u);

    // The code 0x9a0010 is answered as a success, with 200 in place of 201, while 0x9a0011 further
    // down gives 500.
    locations_->createError = 0x9a0010;
    response = Call(&VaultManagement::CreateVault, "",
                    "{\"action\":\"create\",\"credentials_id\":null,\"creds_id\":\"c2\"," + config + "}");
    EXPECT_EQ(response->GetStatus(), 200);
    EXPECT_EQ(BodyJson(*response)["completionResult"].asString(), "No error.");
    // A credentials_id that is present but null still takes precedence, so creds_id is not read
    // and the text stays empty. With credentials_id left out, the value of creds_id is used, as
    // the call further down shows.
    EXPECT_EQ(locations_->created.back().credentialsId, u"");

    locations_->createError = 0x9a0011;
    EXPECT_EQ(Call(&VaultManagement::CreateVault, "", "{\"action\":\"create\"," + config + "}")->GetStatus(), 500);
    locations_->createError = 0;
    Call(&VaultManagement::CreateVault, "", "{\"action\":\"create\",\"creds_id\":\"c2\"," + config + "}");
    EXPECT_EQ(locations_->created.back().credentialsId, u"c2");

    // The fourth case has two errors, an unsupported action and an empty storage_uri, and must
    // report the second: the config is read before the value of the action is judged. For the body
    // that is an array only the status is checked, so its message is null.
    const struct
    {
        std::string body;
        const char* message;
    } refused[] = {
        {"{" + config + "}", "Required parameter 'action' is not found."},
        {"{\"action\":null," + config + "}", "Invalid parameter: Type mismach.\nDetails: String expected.\n"},
        {"{\"action\":\"make\"," + config + "}", "Invalid parameter: make\nDetails: Unsupported value for 'action'.\n"},
        {R"({"action":"make","config":{"name":"n","settings":{"storage_uri":""}}})",
         "Invalid parameter: storage_uri\nDetails: Cannot be empty.\n"},
        {R"({"action":"create"})", "Required parameter 'config' is not found."},
        {"[]", nullptr},
    };
    // Taken before the loop so that the check after it can show that none of the refused bodies
    // reached the location manager.
    const std::size_t before = locations_->created.size();
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.body);
        response = Call(&VaultManagement::CreateVault, "", c.body);
        EXPECT_EQ(response->GetStatus(), 400);
        if (c.message) {
            EXPECT_EQ(BodyJson(*response)["message"].asString(), c.message);
        }
    }
    EXPECT_EQ(locations_->created.size(), before);
    // A credentials id that does not read as text is a standard exception the vault handlers let pass.
    EXPECT_THROW(Call(&VaultManagement::CreateVault, "", "{\"action\":\"create\",\"credentials_id\":7," + config + "}"),
                 std::exception);
}

TEST_F(VaultHandlers, DeleteUnregistersTheVaultsUriAnd204HasNoBody)
{
    auto response = Call(&VaultManagement::DeleteVault, "", R"({"action":"delete"})");
    EXPECT_EQ(response->GetStatus(), 204);
    EXPECT_EQ(BodyText(*response), "");
    ASSERT_EQ(locations_->deleted.size(), 1u);
    // The request carries only the id, so the URI must come from the vault that was looked up. It
    // is the vault's own uri that is sent, not /srv/main from its settings.
    EXPECT_EQ(locations_->deleted[0], std::vector<Common::String>{u"vault-uri"});

    response = Call(&VaultManagement::DeleteVault, "", R"({"action":"remove"})");
    EXPECT_EQ(BodyJson(*response)["message"].asString(),
              "Invalid parameter: remove\nDetails: Value for 'action' must be 'delete'.\n");
    EXPECT_EQ(Call(&VaultManagement::DeleteVault, "", "")->GetStatus(), 400);
    // Still the one call from the start of the test: neither the wrong action nor the empty body
    // may reach the location manager.
    EXPECT_EQ(locations_->deleted.size(), 1u);
}

} // namespace
