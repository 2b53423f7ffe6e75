/*
 * Calls the handlers that list archives and backups directly as functions and checks how they
 * translate query strings, hide records and page. The fixture puts two fakes, a catalogue and a
 * location manager, into a component root, and the handlers reach them through the ServiceHolder
 * built for each call. The fake catalogue keeps the list queries it receives, so a test sends a
 * query string and then reads either the resulting record or the error. The paging tests follow
 * the cursors from answer to answer over seven archives and seven backups, some of them hidden.
 * The last test calls the user filter by itself.
 */
#include <gtest/gtest.h>

#include "vault_fixture.h"

#include <json/reader.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "archive_management/archive_manager.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/vault_management/handlers.h"
#include "enterprise/rest_api/vault_management/lists.h"
#include "location_management/location_manager.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "services/identity/token_client.h"
#include "support/error_capture.h"

namespace
{

using namespace VaultTest;

using ArchiveManagement::ArchiveInfo;
using ArchiveManagement::SliceInfo;



// A catalogue that pages its archives and backups by offset and limit, and records the queries.
class FakeCatalogue : public ArchiveManagement::CacheManager, public Common::DynamicCasterImpl
{
public:
    FakeCatalogue() { RegisterInterface<ArchiveManagement::CacheManager>(this); }

    // Cuts a page out of the list by position: offset is the index of the first record, limit the
    // largest count. With seven records, offset 4 and limit 2 give the records at 4 and 5, offset
    // 6 gives the last one alone, and an offset of 7 or more gives an empty page.
    template <typename Record, typename Paging>
    static std::vector<Record> Page(const std::vector<Record>& all, const Common::Optional<Paging>& paging)
    {
        // No paging at all means the whole list, in its own order.
        if (!paging.HasValue())
            return all;
        std::vector<Record> page;
        for (uint64_t i = paging.value.offset; i < all.size(); ++i)
        {
            // A limit of 0 counts as no limit, so a query with just an offset runs to the end of
            // the list. The test stands before the push, which keeps the page from growing past
            // the limit.
            if (paging.value.limit && page.size() == paging.value.limit)
                break;
            page.push_back(all[i]);
        }
        return page;
    }

    // Returns nothing and records nothing, so a list route that fetched its archives through this
    // call would come back without items and fail.
    std::vector<ArchiveInfo> GetArchives(const Common::String&, const ArchiveManagement::ArchiveQueryParameters&) override
    {
        return {};
    }
    std::vector<ArchiveInfo> ListArchives(const Common::String&, const std::vector<Common::String>& names,
                                          const ArchiveManagement::ArchiveQueryParameters& query) override
    {
        // Kept before the answer is made, so an empty vector proves that a handler never got as
        // far as the catalogue.
        archiveQueries.push_back(query);
        // The names are remembered but not applied. The answer depends on paging alone, and a test
        // checks the names apart from the items.
        lastNames = names;
        return Page(archives, query.paging);
    }
    // Ids and show flags are recorded but filter nothing here, so a backup that is missing from an
    // unpaged response was dropped by the handler.
    std::vector<SliceInfo> GetSlices(const ArchiveManagement::SliceSelectionParameters& query) override
    {
        sliceQueries.push_back(query);
        return Page(backups, query.paging);
    }

    std::vector<ArchiveInfo> archives;
    std::vector<SliceInfo> backups;
    std::vector<ArchiveManagement::ArchiveQueryParameters> archiveQueries;
    std::vector<ArchiveManagement::SliceSelectionParameters> sliceQueries;
    std::vector<Common::String> lastNames;
};

// A location manager that knows the one vault kVault and counts how often it is asked. The count
// lets a test show that a list without embedded vaults looks none up.
class OneVault : public LocationManagement::LocationManager, public Common::DynamicCasterImpl
{
public:
    OneVault() { RegisterInterface<LocationManagement::LocationManager>(this); }
    Common::Error GetLocations(const LocationManagement::GetLocationsOptions& options,
                               std::vector<LocationManagement::LocationInfo>& out) override
    {
        ++calls;
        LocationManagement::LocationInfo vault;
        vault.id = Id(kVault);
        vault.settings.name = u"Local";
        // An unknown id is still a success, with nothing added to out, so a caller has to
        // recognise a missing vault by the empty result and not by an error code. Only the first
        // id is compared.
        if (options.ids.empty() || options.ids[0] == vault.id)
            out.push_back(vault);
        return Common::Error::Success();
    }
    Common::Error CreateLocation(const LocationManagement::LocationSettings&, const Common::String&,
                                 LocationManagement::LocationInfo&) override
    {
        return Common::Error::Success();
    }
    Common::Error DeleteLocations(const std::vector<Common::String>&) override { return Common::Error::Success(); }
    int calls = 0;
};

// Each test gets its own catalogue of seven archives and seven backups, numbered 0 to 6. A
// record's number is also its position in the catalogue, so a cursor can be read as the number of
// the record where a page starts.
class ListRoutes : public testing::Test
{
protected:
    ListRoutes()
    {
        // The number is how a component is registered: 365 for the catalogue and 154 for the
        // location manager, the same two that the task route tests include for their Host.
        components_.Add(365, catalogue_);
        components_.Add(154, locations_);
        for (int i = 0; i < 7; ++i)
        {
            ArchiveInfo archive;
            archive.name = u"a" + Common::String(1, char16_t(u'0' + i));
            archive.archiveId = Id("11111111-2222-4333-8444-55555555555" + std::to_string(i));
            archive.vaultId = Id(kVault);
            // Numbers 1 and 2 are the hidden ones, which leaves a0, a3, a4, a5 and a6. From a3 on,
            // the position in the catalogue differs from the position among the visible archives:
            // a4 is at 4 in the first and at 2 in the second.
            archive.deletedImmutable = i == 1 || i == 2;
            catalogue_->archives.push_back(archive);

            SliceInfo backup;
            backup.id = Id("CCCCCCCC-0000-4000-8000-00000000000" + std::to_string(i));
            backup.attributes["slice-id"] = u"s" + Common::String(1, char16_t(u'0' + i));
            // Odd numbers belong to u2 and even ones to u1, so u2 owns s1, s3 and s5, and two
            // neighbours never have the same owner.
            const char16_t* owner = i % 2 ? u"u2" : u"u1";
            backup.attributes["user-profile-list"] =
                u"[{\"UserID\":\"" + Common::String(owner) + u"\",\"HomeDir\":\"/home\"}]";
            catalogue_->backups.push_back(backup);
        }
    }

    using Handler = std::unique_ptr<Http::Response> (*)(std::unique_ptr<Http::Request>,
                                                        const Runtime::ServiceHolder&);

    // Runs a handler with a new request and a new holder. capture hands over an id separately from
    // the path, for handlers that take it that way. An empty token is replaced by one for admin in
    // the readonly role, so only tests about the caller need to pass their own.
    std::unique_ptr<Http::Response> Call(Handler handler, const std::string& path, const std::string& query,
                                         const std::string& capture = "", const std::string& token = "")
    {
        const std::string bearer = "Bearer " + (token.empty() ? Token("admin", "readonly") : token);
        return handler(MakeRequest({path, query, "", capture, {{"Authorization", bearer}}}),
                       Runtime::ServiceHolder(&components_));
    }

    // Mints a token with a single scope, protection, in the given role. The role decides what a
    // caller may see: the same uid gets all backups as readonly and only its own as recovery_user.
    static std::string Token(const std::string& uid, const char* role)
    {
        StandIn::TokenRequest request;
        request.uid = uid;
        request.scopes = {{"protection", role}};
        return StandIn::MintToken(StandIn::TokenKey(32, 1), request, std::time(nullptr));
    }

    // Takes one member from each item in the order of the answer, so a comparison with the result
    // checks order and count as well as content.
    static std::vector<std::string> Names(const Json::Value& body, const char* member)
    {
        std::vector<std::string> names;
        for (const Json::Value& item : body["items"])
            names.push_back(item[member].asString());
        return names;
    }

    StandIn::ComponentRoot components_;
    std::shared_ptr<FakeCatalogue> catalogue_ = std::make_shared<FakeCatalogue>();
    std::shared_ptr<OneVault> locations_ = std::make_shared<OneVault>();
};

// Each row has one of two outcomes. An accepted query must reach the catalogue once, and check
// inspects the record it became. A refused one must answer 400 with the exact message, and its
// check stays null because it is never called.
TEST_F(ListRoutes, ArchiveQueryParametersToTheRecordOrTheirError)
{
    const struct
    {
        const char* query;
        const char* error; // null: accepted
        std::function<void(const ArchiveManagement::ArchiveQueryParameters&)> check;
    } cases[] = {
        {"agentId=ab12cd34-0000-4000-8000-00000000abcd&resourceId={ab12cd34-0000-4000-8000-00000000abce}", nullptr,
         [](const auto& q) {
             // Both ids are turned to upper case, but the braces around the resourceId survive, as
             // it travels on as text.
             EXPECT_EQ(q.agentId, u"AB12CD34-0000-4000-8000-00000000ABCD");
             ASSERT_EQ(q.resourceIds.size(), 1u);
             EXPECT_EQ(q.resourceIds[0], u"{AB12CD34-0000-4000-8000-00000000ABCE}");
         }},
        {"archiveId=11111111-2222-4333-8444-555555555550&archiveId={11111111-2222-4333-8444-555555555550}", nullptr,
         [](const auto& q) {
             ASSERT_EQ(q.archiveIds.size(), 2u);
             EXPECT_EQ(Common::Guid::ToString(q.archiveIds[0]), "11111111-2222-4333-8444-555555555550");
             // A braced archiveId is not refused by this route: it leaves an empty Guid in its
             // place, so two parameters still give two entries. The route that deletes archives
             // answers the same form with "Not a GUID".
             EXPECT_EQ(q.archiveIds[1], Common::Guid{});
         }},
        {"backupPlanId=aaaaaaaa-0000-4000-8000-000000000001&backupPlanId=aaaaaaaa-0000-4000-8000-000000000002",
         nullptr,
         [](const auto& q) {
             // The size shows that the second plan id is added and does not replace the first.
             ASSERT_EQ(q.attributes.size(), 2u);
             EXPECT_EQ(q.attributes.begin()->first, u"plan-id");
             EXPECT_EQ(q.attributes.begin()->second, u"AAAAAAAA-0000-4000-8000-000000000001");
         }},
        {"type=image&type=file", nullptr,
         [](const auto& q) { EXPECT_EQ(q.archiveTypes, std::vector<uint32_t>{1}); }},
        {"order=desc(size)", nullptr,
         [](const auto& q) {
             // Archives can be sorted by size, here field 5. The backup list refuses that field,
             // so the two routes differ in what order accepts.
             EXPECT_EQ(q.sort.value.field, 5u);
             EXPECT_FALSE(q.sort.value.ascending);
         }},
        {"limit=5", nullptr,
         [](const auto& q) {
             // A limit alone still makes a paging record, one that starts at offset 0.
             EXPECT_EQ(q.paging.value.offset, 0u);
             EXPECT_EQ(q.paging.value.limit, 5u);
         }},
        {"before=0x10", nullptr, [](const auto& q) { EXPECT_EQ(q.paging.value.offset, 16u); }},
        {"agentId=ab12cd34-0000-4000-8000-00000000abcd&agentId=ab12cd34-0000-4000-8000-00000000abcd",
         "Invalid parameter: agentId\nDetails: Multiple definition.\n", nullptr},
        {"agentId=x", "Invalid parameter: agentId\nDetails: Not a GUID\n", nullptr},
        {"resourceId=x", "Invalid parameter: resourceId\nDetails: Not a GUID\n", nullptr},
        {"backupPlanId=x", "Invalid parameter: backupPlanId\nDetails: Not a GUID\n", nullptr},
        {"type=Image", "Invalid parameter: type\nDetails: Unknown archive type\n", nullptr},
        {"embed=vaults", "Invalid parameter: embed\nDetails: Invalid query parameter\n", nullptr},
        {"after=x", "Invalid parameter: x\nDetails: value must be a positive integer\n", nullptr},
        {"order=asc(name)", "Invalid parameter: order\nDetails: name\n", nullptr},
        {"after=5&before=10", "Invalid parameter: before, after\nDetails: 'before' and 'after' are mutually "
                              "exclusive parameters\n", nullptr},
        {"colour=red", "Invalid parameter: colour\nDetails: Invalid query parameter\n", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query);
        // One fixture serves the whole table, so the query of the previous row has to go or the
        // size checks below would count it.
        catalogue_->archiveQueries.clear();
        const auto response = Call(&VaultManagement::ListArchives, "/archives", c.query);
        if (c.error)
        {
            EXPECT_EQ(response->GetStatus(), 400);
            EXPECT_EQ(BodyJson(*response)["message"].asString(), c.error);
            // A refused query has to be stopped before the catalogue is asked, not merely answered
            // with an error.
            EXPECT_TRUE(catalogue_->archiveQueries.empty());
            continue;
        }
        EXPECT_EQ(response->GetStatus(), 200);
        // Must be an ASSERT, as the next line reads the first element.
        ASSERT_EQ(catalogue_->archiveQueries.size(), 1u);
        c.check(catalogue_->archiveQueries[0]);
    }
}

TEST_F(ListRoutes, ArchivesHideDeletedImmutableAndEmbedVaults)
{
    Json::Value body = BodyJson(*Call(&VaultManagement::ListArchives, "/archives", "name=x&name=y"));
    // The fake ignores the names x and y, so the two archives missing here, a1 and a2, were left
    // out by the handler because they are marked deletedImmutable.
    EXPECT_EQ(Names(body, "name"), (std::vector<std::string>{"a0", "a3", "a4", "a5", "a6"}));
    EXPECT_FALSE(body.isMember("paging"));
    EXPECT_FALSE(body["items"][0].isMember("vault"));
    EXPECT_EQ(catalogue_->lastNames, (std::vector<Common::String>{u"x", u"y"}));
    // Without embed the handler must not ask for vaults at all, not even to throw the answer away.
    EXPECT_EQ(locations_->calls, 0);

    // For archives the value 2 shows the hidden records, while 1 and true are accepted and change
    // nothing. The backup list answers true with an error instead.
    for (const char* ignored : {"showDeleted=1", "showDeleted=true"})
        EXPECT_EQ(BodyJson(*Call(&VaultManagement::ListArchives, "/archives", ignored))["items"].size(), 5u);
    body = BodyJson(*Call(&VaultManagement::ListArchives, "/archives", "showDeleted=2&embed=vault"));
    EXPECT_EQ(body["items"].size(), 7u);
    EXPECT_EQ(body["items"][6]["vault"]["name"].asString(), "Local");

    catalogue_->archives.clear();
    // A limit brings a paging object even when there is no page to either side. The request
    // without a limit, above, has no such member.
    EXPECT_EQ(BodyText(*Call(&VaultManagement::ListArchives, "/archives", "limit=5")),
              "{\"items\":[],\"paging\":{}}\n");
}

TEST_F(ListRoutes, OneVaultsArchives)
{
    // Differs from kVault in the last digit alone, so it is a well-formed id of a vault that
    // OneVault does not know.
    const std::string other = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEF";
    auto response = Call(&VaultManagement::ListVaultArchives, "/vaults/" + other + "/archives", "", other);
    EXPECT_EQ(response->GetStatus(), 404);
    EXPECT_EQ(BodyText(*response), "");
    std::string type;
    // The 404 is bare, with neither text nor content type, and the next check shows that it is
    // decided before any archive query.
    EXPECT_FALSE(response->GetHeaders().Get("Content-Type", type));
    EXPECT_TRUE(catalogue_->archiveQueries.empty());

    // The path says x and only the capture holds the real id, which shows where this handler takes
    // the vault from.
    response = Call(&VaultManagement::ListVaultArchives, "/vaults/x/archives", "", kVault);
    EXPECT_EQ(response->GetStatus(), 200);
    ASSERT_EQ(catalogue_->archiveQueries.size(), 1u);
    EXPECT_EQ(Common::Guid::ToString(catalogue_->archiveQueries[0].vaultId), kVault);
    EXPECT_FALSE(BodyJson(*response)["items"][0].isMember("vault"));
}

// Walks a list by its cursors: "after" to the end, then "before" back to the first page.
void WalkBothWays(const std::function<Json::Value(const std::string&)>& page, const char* member,
                  const std::vector<std::string>& visible)
{
    std::vector<std::string> forward;
    // starts[i] is the cursor that opened page i. starts[0] is empty because the first page is
    // asked for without one. The loop body runs at least once, so the size() - 1 further down
    // cannot wrap around.
    std::vector<std::string> starts;
    std::string cursor;
    // Seven records in pages of two need four rounds at most. The bound turns a cursor that never
    // ends into a failed comparison instead of an endless loop.
    for (int guard = 0; guard < 20; ++guard)
    {
        const Json::Value body = page(cursor.empty() ? "" : "&after=" + cursor);
        starts.push_back(cursor);
        for (const Json::Value& item : body["items"])
            forward.push_back(item[member].asString());
        // The last page is known by its missing "after", so its items are collected before the
        // loop is left.
        if (!body["paging"].isMember("after"))
            break;
        cursor = body["paging"]["after"].asString();
    }
    EXPECT_EQ(forward, visible);

    // Back from the last page: each "before" leads to the page that "after" reached before it.
    for (std::size_t i = starts.size() - 1; i > 0; --i)
    {
        const Json::Value body = page("&after=" + starts[i]);
        // The "before" value is compared here, not sent. With starts of "", 2, 4 and 6, page 3
        // must name 4 and page 2 must name 2. Page 1 leads back to the first page, which has no
        // cursor, so there the member must be absent or empty.
        const std::string expected = i >= 2 ? starts[i - 1] : "";
        EXPECT_EQ(body["paging"].get("before", "").asString(), expected == "" ? "" : expected) << i;
    }
}

TEST_F(ListRoutes, ArchiveCursorsVisitEveryVisibleArchiveOnce)
{
    WalkBothWays(
        [&](const std::string& cursor) {
            return BodyJson(*Call(&VaultManagement::ListArchives, "/archives", "limit=2" + cursor));
        },
        "name", {"a0", "a3", "a4", "a5", "a6"});
    // "before" reads the start of the page it names.
    Json::Value body = BodyJson(*Call(&VaultManagement::ListArchives, "/archives", "limit=2&before=4"));
    // Cursors count positions in the catalogue, hidden archives included: 4 is where a4 stands,
    // though it is only the third visible one. The page before it therefore starts at 4 - 2 = 2.
    EXPECT_EQ(Names(body, "name"), (std::vector<std::string>{"a4", "a5"}));
    EXPECT_EQ(body["paging"]["before"].asString(), "2");
}

// The backup list words its errors in its own way. For a malformed id it names the value, such as
// v, where the archive list names the parameter, so clients of the two routes see different texts
// for the same slip.
TEST_F(ListRoutes, SliceQueryParametersToTheRecordOrTheirError)
{
    const struct
    {
        const char* query;
        const char* error;
        std::function<void(const ArchiveManagement::SliceSelectionParameters&)> check;
    } cases[] = {
        {"", nullptr,
         [](const auto& q) {
             // With an empty query only existing backups are asked for. Paging and sort stay
             // unset, which differs from being set to zeros.
             EXPECT_EQ(q.showExisting, 1u);
             EXPECT_EQ(q.showDeleted, 0u);
             EXPECT_FALSE(q.paging.HasValue());
             EXPECT_FALSE(q.sort.HasValue());
         }},
        {"showDeleted=0&showDeleted=1", nullptr,
         [](const auto& q) {
             // Repeating the parameter is no error, and neither 0 nor 1 brings in deleted backups.
             EXPECT_EQ(q.showExisting, 1u);
             EXPECT_EQ(q.showDeleted, 0u);
         }},
        {"showDeleted=2", nullptr,
         [](const auto& q) {
             EXPECT_EQ(q.showExisting, 1u);
             // The value 2 adds deleted backups to the existing ones; it does not replace them.
             EXPECT_EQ(q.showDeleted, 1u);
         }},
        {"agentId=ab12cd34-0000-4000-8000-00000000abcd&vaultId=aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee&"
         "archiveId=11111111-2222-4333-8444-555555555555",
         nullptr,
         [](const auto& q) {
             // The three ids are kept as upper-case text, including the vault and archive ids,
             // which the archive query holds as Guids.
             EXPECT_EQ(q.agentId, u"AB12CD34-0000-4000-8000-00000000ABCD");
             EXPECT_EQ(q.vaultId, u"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
             EXPECT_EQ(q.archiveId, u"11111111-2222-4333-8444-555555555555");
         }},
        {"limit=20&order=asc(created)&order=desc(created)", nullptr,
         [](const auto& q) {
             EXPECT_EQ(q.paging.value.offset, 0u);
             EXPECT_EQ(q.paging.value.limit, 20u);
             // The later order wins over the earlier one, whereas a second limit is refused.
             EXPECT_EQ(q.sort.value.field, 1u);
             EXPECT_EQ(q.sort.value.ascending, 0u);
         }},
        {"after=4", nullptr, [](const auto& q) { EXPECT_EQ(q.paging.value.offset, 4u); }},
        {"showDeleted=true", "Invalid parameter: showDeleted\nDetails: Invalid query parameter 'showDeleted'\n",
         nullptr},
        {"before=2&after=4", "Invalid parameter: before, after\nDetails: 'before' and 'after' are mutually "
                             "exclusive parameters\n", nullptr},
        {"before=2&before=4", "Invalid parameter: before, after\nDetails: 'before' and 'after' are mutually "
                              "exclusive parameters\n", nullptr},
        {"before=0", "Invalid parameter: 0\nDetails: 'before' must be a positive integer\n", nullptr},
        {"after=0", "Invalid parameter: 0\nDetails: 'after' must be a positive integer\n", nullptr},
        {"limit=0", "Invalid parameter: 0\nDetails: 'limit' must be a positive integer\n", nullptr},
        {"limit=3&limit=4", "Invalid parameter: 4\nDetails: second 'limit' definition\n", nullptr},
        {"limit=x", "Invalid parameter: x\nDetails: value must be a positive integer\n", nullptr},
        {"order=asc(size)", "Invalid parameter: size\nDetails: sorting by specified field is unsupported.\n",
         nullptr},
        {"agentId=ab12cd34-0000-4000-8000-00000000abcd&agentId=ab12cd34-0000-4000-8000-00000000abcd",
         "Invalid parameter: ab12cd34-0000-4000-8000-00000000abcd\nDetails: agentId already specified.\n", nullptr},
        {"vaultId=v", "Invalid parameter: v\nDetails: value must be a GUID\n", nullptr},
        {"page=2", "Invalid parameter: page\nDetails: Invalid query parameter\n", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query);
        catalogue_->sliceQueries.clear();
        if (c.error)
        {
            // The plain route has no frame of its own: its parameter errors pass to the request handler.
            try
            {
                Call(&VaultManagement::ListBackups, "/backups", c.query);
                // Reached only if the handler returned without throwing, so a query that is
                // accepted by mistake fails here.
                ADD_FAILURE() << "no error";
            }
            catch (const Common::Error& error)
            {
                EXPECT_EQ(RestTest::MessageOf(error), c.error);
            }
            EXPECT_TRUE(catalogue_->sliceQueries.empty());
            continue;
        }
        const auto response = Call(&VaultManagement::ListBackups, "/backups", c.query);
        EXPECT_EQ(response->GetStatus(), 200);
        ASSERT_EQ(catalogue_->sliceQueries.size(), 1u);
        c.check(catalogue_->sliceQueries[0]);
    }
}

TEST_F(ListRoutes, BackupRoutesTakeTheirPathIds)
{
    auto response = Call(&VaultManagement::ListArchiveBackups, "/archives/x/backups", "",
                         "11111111-2222-4333-8444-55555555555a");
    EXPECT_EQ(response->GetStatus(), 200);
    // The id was handed over with a lower-case a at its end and arrives in upper case.
    EXPECT_EQ(catalogue_->sliceQueries.back().archiveId, u"11111111-2222-4333-8444-55555555555A");

    response = Call(&VaultManagement::ListArchiveBackups, "/archives/x/backups",
                    "archiveId=11111111-2222-4333-8444-555555555555", "11111111-2222-4333-8444-55555555555a");
    // The path has already set the archive, so an archiveId in the query counts as a second one.
    // Unlike the plain /backups route, this one turns the error into a 400 response itself.
    EXPECT_EQ(response->GetStatus(), 400);
    EXPECT_EQ(BodyJson(*response)["message"].asString(),
              "Invalid parameter: 11111111-2222-4333-8444-555555555555\nDetails: archiveId already specified.\n");

    const std::string both = std::string("/vaults/") + kVault + "/archives/" + kArchive + "/backups";
    // No capture is given, so both ids have to come out of the path text. That makes the exact
    // form of the path matter: one more slash at the end, below, gives an empty 404.
    response = Call(&VaultManagement::ListVaultArchiveBackups, both, "");
    EXPECT_EQ(response->GetStatus(), 200);
    EXPECT_EQ(catalogue_->sliceQueries.back().vaultId, u"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    EXPECT_EQ(catalogue_->sliceQueries.back().archiveId, u"11111111-2222-4333-8444-555555555555");

    response = Call(&VaultManagement::ListVaultArchiveBackups, both + "/", "");
    EXPECT_EQ(response->GetStatus(), 404);
    EXPECT_EQ(BodyText(*response), "");
}

TEST_F(ListRoutes, SelfServiceSeesOnlyBackupsNamingItsUid)
{
    const std::string u2 = Token("u2", "recovery_user");
    Json::Value body = BodyJson(*Call(&VaultManagement::ListBackups, "/backups", "", "", u2));
    // These are the odd numbers, the ones the fixture gave to u2.
    EXPECT_EQ(Names(body, "backup_id"), (std::vector<std::string>{"s1", "s3", "s5"}));
    body = BodyJson(*Call(&VaultManagement::ListBackups, "/backups", "", "", Token("U2", "recovery_user")));
    // The uid is compared with regard to case, so U2 owns nothing.
    EXPECT_EQ(body["items"].size(), 0u);
    body = BodyJson(*Call(&VaultManagement::ListBackups, "/backups", "", "", Token("u2", "readonly")));
    // The same uid in the readonly role sees all seven, so it is the role that turns the filter
    // on.
    EXPECT_EQ(body["items"].size(), 7u);

    // The walk by cursors sees each of the user's backups once though the filter shortens the pages.
    WalkBothWays(
        [&](const std::string& cursor) {
            return BodyJson(*Call(&VaultManagement::ListBackups, "/backups", "limit=2" + cursor, "", u2));
        },
        "backup_id", {"s1", "s3", "s5"});
}

// A user is named by the UserID of an object that sits directly in the top-level array or object.
// The whole value must match, so u22 does not name u2. Bare strings and objects one level deeper
// do not count, and text that is not JSON gives false instead of an exception.
TEST(SelfServiceFilter, WhatNamesAUser)
{
    const struct
    {
        const char16_t* list; // null: no attribute
        bool names;
    } cases[] = {
        {u"[{\"UserID\":\"u1\"},{\"UserID\":\"u2\"}]", true},
        {u"{\"a\":{\"UserID\":\"u2\"}}", true},
        {u"[{\"UserID\":\"u22\"}]", false},
        {u"[\"u2\"]", false},
        {u"[[{\"UserID\":\"u2\"}]]", false},
        {u"not json", false},
        {u"\"u2\"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
    {
        SliceInfo backup;
        if (c.list)
            backup.attributes["user-profile-list"] = c.list;
        // The failure text copies each char16_t into a char, which is enough for the ASCII lists
        // of this table.
        EXPECT_EQ(VaultManagement::BackupNamesUser(backup, "u2"), c.names)
            << (c.list ? std::string(c.list, c.list + std::char_traits<char16_t>::length(c.list)) : "none");
    }
    // An empty uid matches nobody, not even an entry whose UserID is empty. Otherwise a caller
    // without a uid would be shown such backups.
    SliceInfo anonymous;
    anonymous.attributes["user-profile-list"] = u"[{\"UserID\":\"\"}]";
    EXPECT_FALSE(VaultManagement::BackupNamesUser(anonymous, ""));
}

} // namespace
