/*
 * Covers what a browsing request goes through: reading ids from the JSON body, naming and evicting
 * listing states, limiting self-service users to their home folder, and opening a backup into the
 * session. The helpers are called directly with tables of cases. For the opening, a fixture builds
 * a store, credentials, components and a session, and OpenSlice keeps its result in the session
 * under slice_ptr, where later requests find it. The pass count of the catalogue point tells a
 * reused backup from a newly opened one. Fault rules and gates must be set before the open that
 * they are to affect.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "core/strings/strings.h"
#include "enterprise/rest_api/archive_browsing/open_slice.h"
#include "enterprise/rest_api/archive_browsing/session.h"
#include "services/component_root.h"
#include "services/identity/credentials_file.h"
#include "services/session_manager.h"
#include "stand_in/log_capture.h"
#include "support/store_builder.h"

namespace
{

using ArchiveBrowsing::AttributeMap;

// The message of the Common::Error that the call throws, or a note that it threw none.
template <typename Call>
std::string ErrorOf(Call call, uint32_t* code = nullptr)
{
    // Other standard exceptions come back with the prefix "std: ", so that a table can tell them
    // from a Common::Error. The code is written only for a Common::Error, so callers set it to 0
    // beforehand.
    try
    {
        call();
    }
    catch (const Common::Error& error)
    {
        if (code)
            *code = error.Code();
        return Strings::ConvertToUtf8(error.Message());
    }
    catch (const std::exception& exception)
    {
        return std::string("std: ") + exception.what();
    }
    return "no error";
}

// Contains letters, so that its lower-case form is a different text and the tests can tell whether
// case matters.
const char kGuid[] = "0A1B2C3D-0000-4000-8000-00000000ABCD";

TEST(BodyReaders, GuidsAndCredentialIdsByMemberType)
{
    Json::Value body(Json::objectValue);
    body["plain"] = kGuid;
    body["lower"] = "0a1b2c3d-0000-4000-8000-00000000abcd";
    body["braced"] = std::string("{") + kGuid + "}";
    body["blanks"] = "0A1B2C3D 0000 4000 8000 00000000ABCD";
    body["number"] = 5;
    body["flag"] = true;
    body["null"] = Json::Value();
    body["short"] = "0A1B2C3D";

    Common::Guid expected{};
    ASSERT_TRUE(Common::Guid::Parse(expected, kGuid));
    EXPECT_EQ(AsGuid(body, "plain"), expected);
    EXPECT_EQ(AsGuid(body, "lower"), expected);
    // Text in braces, or with blanks for the hyphens, is not refused: it reads as the all-zero
    // GUID, and the caller gets no error.
    EXPECT_EQ(AsGuid(body, "braced"), Common::Guid{});
    EXPECT_EQ(AsGuid(body, "blanks"), Common::Guid{});

    struct Refusal
    {
        const char* key;
        std::string message;
    };
    // A missing member and a null both read as empty text and give the same refusal, and true is
    // refused as the text 'true'. A number never gets that far: the JSON library throws its own
    // exception when asked for a string.
    const Refusal guidRefusals[] = {
        {"vault_id", "Invalid parameter: vault_id\nDetails: Not a GUID: ''\n"},
        {"null", "Invalid parameter: null\nDetails: Not a GUID: ''\n"},
        {"flag", "Invalid parameter: flag\nDetails: Not a GUID: 'true'\n"},
        {"short", "Invalid parameter: short\nDetails: Not a GUID: '0A1B2C3D'\n"},
        {"number", "std: Type is not convertible to string"},
    };
    for (const Refusal& refusal : guidRefusals)
        EXPECT_EQ(ErrorOf([&] { AsGuid(body, refusal.key); }), refusal.message) << refusal.key;

    // Differs from the GUID in the body and from the all-zero one, so a returned fallback can't be
    // mistaken for either.
    const Common::Guid fallback{7, 7, 7, {7}};
    EXPECT_EQ(AsOptGuid(body, "session_id", fallback), fallback);
    EXPECT_EQ(AsOptGuid(body, "plain", fallback), expected);
    // The fallback stands in for an absent member only; a member that is present but null is
    // refused.
    EXPECT_EQ(ErrorOf([&] { AsOptGuid(body, "null", fallback); }), "Invalid parameter: null\nDetails: Not a GUID: ''\n");

    EXPECT_EQ(AsOptCredId(body, "archive_cred_id"), "");
    // Credential ids come back as text exactly as sent, with braces and lower case kept, whereas
    // AsGuid turns the braced form into zeros.
    EXPECT_EQ(AsOptCredId(body, "braced"), body["braced"].asString());
    EXPECT_EQ(AsOptCredId(body, "lower"), body["lower"].asString());
    const Refusal credentialRefusals[] = {
        {"flag", "Invalid parameter: flag\nDetails: Credlink must be GUID: 'true'\n"},
        {"null", "Invalid parameter: null\nDetails: Credlink must be GUID: ''\n"},
        {"number", "std: Type is not convertible to string"},
    };
    for (const Refusal& refusal : credentialRefusals)
        EXPECT_EQ(ErrorOf([&] { AsOptCredId(body, refusal.key); }), refusal.message) << refusal.key;
}

TEST(ListingStateId, JoinsPathFiltersOrderAndSearchAsGiven)
{
    struct Case
    {
        uint32_t fileType;
        uint32_t mask;
        const char* path;
        ArchiveBrowsing::Sorting sorting;
        const char* search;
        const char* id;
    };
    // Masks are written as unsigned decimals, so 0x1F becomes 31 and 0xFFFFFFFF becomes
    // 4294967295. The path isn't escaped, and the search text keeps its letter case, so *.TXT and
    // *.txt give different ids.
    const Case cases[] = {
        {3, 6, "Documents", {1, 1}, "", "Documents:fileMask=3:modeMask=6:sort=1:order=1:filter="},
        {2, 0x1F, "C:\\x", {0, 1}, "", "C:\\x:fileMask=2:modeMask=31:sort=0:order=1:filter="},
        {3, 0xFFFFFFFF, "", {3, 0}, "*.TXT", ":fileMask=3:modeMask=4294967295:sort=3:order=0:filter=*.TXT"},
        {3, 0, "a", {2, 1}, "*.txt", "a:fileMask=3:modeMask=0:sort=2:order=1:filter=*.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArchiveBrowsing::MakeListingStateId(c.fileType, c.mask, c.path, c.sorting, c.search), c.id);
}

// A named object that notes its destruction.
class Marker : public Core::Sessions::SessionObject
{
public:
    // Keeps a reference to the list, which must therefore outlive the marker.
    explicit Marker(std::vector<std::string>& gone, std::string name) : gone_(gone), name_(std::move(name)) {}
    ~Marker() override { gone_.push_back(name_); }
    void Shutdown() override {}

private:
    std::vector<std::string>& gone_;
    std::string name_;
};

class StateIdCache : public testing::Test
{
protected:
    StateIdCache() : session_(manager_.CreateSession(Common::MakeLineTag("test", "test", 1), Common::Guid{1, 0, 0, {}})) {}

    // One listing request for the id: its state is in the session, the cache records it.
    void Request(const std::string& id)
    {
        // A repeated id keeps its first object but is still passed to the cache, so the cache may
        // hold the same id more than once.
        if (!session_->GetObject(id))
            session_->AddObject(id, std::make_unique<Marker>(gone_, id));
        ArchiveBrowsing::UpdateCache(*session_, cache_, id);
    }

    // Declared before the manager and the session, and so destroyed after them: markers still
    // alive at the end of a test write to this list from their destructors.
    std::vector<std::string> gone_;
    StandIn::InMemorySessionManager manager_;
    std::shared_ptr<Core::Sessions::Session> session_;
    std::deque<std::string> cache_;
};

TEST_F(StateIdCache, The102ndRequestEvictsTheFirstUnlessALaterOneNamesIt)
{
    StandIn::SetLogLevel(1);
    StandIn::LogCapture capture;
    // Fills the cache with id0 to id100, which is 101 entries and the most it keeps.
    for (int i = 0; i < 101; ++i)
        Request("id" + std::to_string(i));
    EXPECT_EQ(cache_.size(), 101u);
    EXPECT_TRUE(gone_.empty());

    // The entry is appended although id1 is already there. That makes 102, so the front entry id0
    // is dropped and its object leaves the session.
    Request("id1"); // the 102nd request names a listing still in the cache
    EXPECT_EQ(gone_, std::vector<std::string>{"id0"});
    EXPECT_EQ(session_->GetObject("id0"), nullptr);
    EXPECT_EQ(cache_.size(), 101u);

    // The cache now runs id1, id2 and so on to id100, then id1 again. Dropping the front id1 must
    // not remove the object, because the later entry still refers to it.
    Request("next"); // evicts the first "id1", which the 102nd request still names
    EXPECT_EQ(gone_, std::vector<std::string>{"id0"});
    EXPECT_NE(session_->GetObject("id1"), nullptr);
    StandIn::SetLogLevel(2);

    std::vector<std::string> lines;
    for (const StandIn::LogRecord& record : capture.Records(StandIn::LogKind::Line))
        if (record.text.rfind("Delete Object by Cache", 0) == 0)
            lines.push_back(record.text);
    // Only a removed object is logged; the dropped duplicate of id1 leaves no such line.
    EXPECT_EQ(lines, std::vector<std::string>{"Delete Object by Cache:'id0'"});
}

TEST(UserHome, ReadsTheUsersRecordOfTheProfileList)
{
    struct Case
    {
        const char* label;
        const char16_t* list; // null: no attribute
        std::string home;      // "std: ..." for a thrown standard exception
    };
    // A list that is absent, empty or not JSON gives an empty home instead of an error, and
    // entries that aren't records are skipped. The outer value may be an array or an object whose
    // members are the records. A numeric UserID, however, lets the JSON library's exception
    // through to the caller.
    const Case cases[] = {
        {"no attribute", nullptr, ""},
        {"empty text", u"", ""},
        {"not JSON", u"[{", ""},
        {"texts only", uR"(["bob", "C:\\Users\\bob"])", ""},
        {"match", uR"([{"UserID":"alice","HomeDir":"C:\\A"},{"UserID":"bob","HomeDir":"C:\\Users\\bob"}])",
         "C:\\Users\\bob"},
        {"first match wins", uR"([{"UserID":"bob","HomeDir":"one"},{"UserID":"bob","HomeDir":"two"}])", "one"},
        {"no home", uR"([{"UserID":"bob"}])", ""},
        {"object of records", uR"({"x":{"UserID":"bob","HomeDir":"D:\\b"}})", "D:\\b"},
        {"numeric id", uR"([{"UserID":7,"HomeDir":"x"}])", "std: Type is not convertible to string"},
    };
    for (const Case& c : cases)
    {
        AttributeMap attributes;
        if (c.list)
            attributes["user-profile-list"] = c.list;
        std::string home;
        try
        {
            home = GetUserHomeDirectory("bob", attributes);
        }
        catch (const std::exception& exception)
        {
            home = std::string("std: ") + exception.what();
        }
        EXPECT_EQ(home, c.home) << c.label;
    }
}

TEST(SelfServicePath, OnlyTheHomeFolderAndBelow)
{
    AttributeMap attributes;
    // The second home ends in a backslash, to show that a folder below it is accepted in that form
    // too.
    attributes["user-profile-list"] =
        uR"([{"UserID":"bob","HomeDir":"C:\\Users\\bob"},{"UserID":"eve","HomeDir":"C:\\Users\\eve\\"}])";
    using namespace std::string_literals;
    struct Case
    {
        const char* user;
        std::string path;
        bool accepted;
    };
    // A matching prefix isn't enough: bobby begins like bob but is another folder. A component
    // ".." is refused even where it would lead back into the home, as in bob\a\.., while "..x" is
    // an ordinary name. The s suffix keeps the text after an embedded NUL, which a plain literal
    // would cut off; such paths are refused. A user without a record, like mallory, has no
    // accepted path.
    const Case cases[] = {
        {"bob", "C:\\Users\\bob", true},
        {"bob", "C:\\Users\\bob\\Documents", true},
        {"bob", "C:\\Users\\bob/Documents", true},
        {"bob", "C:\\Users\\bob\\..x", true},
        {"bob", "C:\\Users\\bobby", false},
        {"bob", "", false},
        {"bob", "C:\\Users", false},
        {"bob", "C:\\Users\\bob\\..\\alice", false},
        {"bob", "C:\\Users\\bob/../alice", false},
        {"bob", "C:\\Users\\bob\\a\\..", false},
        {"bob", "C:\\Users\\bob\\..\0x"s, false},
        {"bob", "C:\\Users\\bob\0"s, false},
        {"eve", "C:\\Users\\eve\\x", true},
        {"mallory", "C:\\Users\\bob", false},
    };
    for (const Case& c : cases)
    {
        const std::string error = ErrorOf([&] { CheckSelfServicePath(c.path, c.user, attributes); });
        if (c.accepted)
            EXPECT_EQ(error, "no error") << c.user << " " << c.path;
        else
            EXPECT_EQ(error, "Invalid parameter: path\nDetails: In self-service recovery mode 'path' parameter "
                             "must point to the user home folder or its subfolder\n")
                << c.user << " " << c.path;
    }
}

// A store with one archive of two backups, the credentials file and a session of the host.
class OpeningABackup : public testing::Test
{
protected:
    // The two backups differ in their profile lists, so a test can tell from the returned
    // attributes which of them was used.
    OpeningABackup()
    {
        StandIn::ArchiveEntry archive;
        archive.info.name = u"archive";
        archiveId_ = store_.AddArchive(archive, "s3cret");
        StandIn::BackupEntry backup;
        backup.info.attributes["user-profile-list"] = uR"([{"UserID":"alice","HomeDir":"C:\\Users\\alice"}])";
        StandIn::BackupEntry second = backup;
        second.info.attributes["user-profile-list"] = u"[]";
        TestSupport::StoreBuilder::WriteFile(store_.AddBackup(archiveId_, backup, &backupId_), "C:/Users/alice/a.txt",
                                             "hello");
        store_.AddBackup(archiveId_, second, &secondBackupId_);

        const std::string credentials = StandIn::CredentialsFile::FilePath(store_.StateDir());
        // Writes two credentials: the one under kCredential has the archive's password, the one
        // named bad has another and serves the failure cases.
        std::ofstream(credentials) << R"({"ulo": {")" << kCredential
                                   << R"(": {"user": "", "password": "s3cret"}, "bad": {"password": "nope"}}})";
        chmod(credentials.c_str(), 0600);

        StandIn::AddStoreComponents(components_, store_.Store());
        components_.Add(CredentialsStore::kCredentialsStoreComponentId,
                        std::make_shared<StandIn::CredentialsFile>(store_.StateDir()));
        Common::Guid::Generate(sessionId_);
        session_ = manager_.CreateSession(Common::MakeLineTag("test", "test", 1), sessionId_);
    }

    // The attributes that OpenSlice fills in are dropped here; a test that checks them calls
    // OpenSlice itself.
    std::shared_ptr<ArchiveBrowsing::SessionDataSlice> Open(const std::u16string& user,
                                                             const Common::Guid& backup,
                                                             const std::string& credential = kCredential)
    {
        AttributeMap attributes;
        return OpenSlice(session_, sessionId_, user, credential, "", backup, archiveId_, store_.VaultId(),
                         Runtime::ServiceHolder(&components_), attributes);
    }

    uint64_t CatalogueCalls() const { return store_.Faults()->Passes("catalogue.get_slices"); }

    static constexpr const char* kCredential = "5E5E5E5E-0000-4000-8000-000000000001";
    // Members are destroyed in reverse order, so the session and its manager go before the
    // components and the store that the opened backup was made from.
    TestSupport::StoreBuilder store_;
    StandIn::ComponentRoot components_;
    StandIn::InMemorySessionManager manager_;
    Common::Guid archiveId_{}, backupId_{}, secondBackupId_{}, sessionId_{};
    std::shared_ptr<Core::Sessions::Session> session_;
};

TEST_F(OpeningABackup, FirstOpenIsKeptAndReusedByTheOwnerOnly)
{
    const auto first = Open(u"alice", backupId_);
    ASSERT_NE(first, nullptr);
    // The session holds the very object that the caller got, not a copy.
    EXPECT_EQ(session_->GetObject("slice_ptr").get(), static_cast<Core::Sessions::SessionObject*>(first.get()));
    EXPECT_EQ(CatalogueCalls(), 1u);

    AttributeMap attributes;
    // Names the other backup and gives no credential, yet gets the kept object: once a backup is
    // open, the request's ids and credential no longer matter.
    const auto again = OpenSlice(session_, sessionId_, u"alice", "", "", secondBackupId_, archiveId_,
                                 store_.VaultId(), Runtime::ServiceHolder(&components_), attributes);
    EXPECT_EQ(again, first);
    EXPECT_EQ(CatalogueCalls(), 1u) << "the kept backup is used whatever the request names";
    // The attributes also come from the kept backup; those of the second one would hold an empty
    // list.
    EXPECT_EQ(attributes.at("user-profile-list"), uR"([{"UserID":"alice","HomeDir":"C:\\Users\\alice"}])");

    uint32_t code = 0;
    // Another user is refused before any catalogue call, so the kept backup isn't opened anew for
    // him.
    EXPECT_EQ(ErrorOf([&] { Open(u"bob", backupId_); }, &code), "Invalid userid='bob'");
    EXPECT_EQ(code, 0x2900010u);
    EXPECT_EQ(CatalogueCalls(), 1u);
}

TEST_F(OpeningABackup, FailuresStoreNothing)
{
    struct Case
    {
        const char* label;
        const char* faults;   // fixture rules for this case
        std::string credential;
        uint32_t code;
    };
    // The rows fail at successive points of the opening: the password, the browser, the root view
    // and the catalogue. A missing password gives the same code as a wrong one.
    const Case cases[] = {
        {"wrong password", "", "bad", 0x4002F},
        {"no password", "", "", 0x4002F},
        {"browser refuses", R"({"faults":[{"point":"browser.open","error":"0x40014"}]})", kCredential, 0x40014},
        {"no root view", R"({"faults":[{"point":"slice.root","error":"0x40011"}]})", kCredential, 0x40011},
        {"catalogue fails", R"({"faults":[{"point":"catalogue.get_slices","error":"0x40014"}]})", kCredential,
         0x40014},
    };
    for (const Case& c : cases)
    {
        // Drops the rules of the previous row, which would otherwise fail this one at the wrong
        // point.
        store_.Faults()->Clear();
        if (*c.faults)
            store_.Faults()->AddRules(c.faults);
        uint32_t code = 0;
        ErrorOf([&] { Open(u"alice", backupId_, c.credential); }, &code);
        EXPECT_EQ(code, c.code) << c.label;
        // An object left behind by a failed open would be handed to the next request, since a kept
        // one is reused without a new lookup.
        EXPECT_EQ(session_->GetObject("slice_ptr"), nullptr) << c.label;
    }
    store_.Faults()->Clear();
    EXPECT_NE(Open(u"alice", backupId_), nullptr) << "a later request opens the backup";
}

TEST_F(OpeningABackup, UnknownBackupNamesTheIdsInUpperCase)
{
    Json::Value body(Json::objectValue);
    // The braces hold the id of a real backup, but AsGuid reads the whole as zeros. The request
    // then fails as a backup that isn't found, not as an invalid parameter, and the message shows
    // the zeros.
    body["backup_id"] = "{" + Common::Guid::ToString(backupId_) + "}";
    const Common::Guid braced = AsGuid(body, "backup_id");
    Common::Guid unknown{};
    Common::Guid::Generate(unknown);
    for (const Common::Guid& id : {braced, unknown})
    {
        uint32_t code = 0;
        EXPECT_EQ(ErrorOf([&] { Open(u"alice", id); }, &code),
                  "slice='" + Common::Guid::ToString(id) + "' not found archiveId='" +
                      Common::Guid::ToString(archiveId_) + " vaultId='" + Common::Guid::ToString(store_.VaultId()) +
                      "' ");
        EXPECT_EQ(code, 0x290000bu);
    }
    EXPECT_EQ(Common::Guid::ToString(braced), "00000000-0000-0000-0000-000000000000");
}

TEST_F(OpeningABackup, ArchiveTypeOfTheCatalogue)
{
    const Runtime::ServiceHolder services(&components_);
    // The fixture sets no type on its archive, and the lookup reports that as unknown; an archive
    // that the catalogue doesn't have is an error instead.
    EXPECT_EQ(GetArchiveType(services, archiveId_, store_.VaultId()), ArchiveManagement::kArchiveTypeUnknown);
    Common::Guid unknown{};
    Common::Guid::Generate(unknown);
    EXPECT_EQ(ErrorOf([&] { GetArchiveType(services, unknown, store_.VaultId()); }),
              "archive=" + Common::Guid::ToString(unknown) + " not found vaultId='" +
                  Common::Guid::ToString(store_.VaultId()) + "' ");
}

TEST_F(OpeningABackup, SessionThatRefusesTheObjectFailsTheOpen)
{
    // Set once the session exists, so the refusal meets the slice that the open tries to store.
    // The open must then fail rather than return a backup that the session doesn't keep.
    manager_.RefuseAddObject(true);
    uint32_t code = 0;
    EXPECT_EQ(ErrorOf([&] { Open(u"alice", backupId_); }, &code), "Unable to save state to session");
    EXPECT_EQ(code, 0x290000fu);
}

TEST_F(OpeningABackup, TwoConcurrentFirstOpensKeepOneObject)
{
    // The gate holds both threads within the opening, before either has stored its object.
    store_.Faults()->AddRules(R"({"faults":[{"point":"browser.open","gate":"both"}]})");
    std::shared_ptr<ArchiveBrowsing::SessionDataSlice> seen[2];
    std::thread first([&] { seen[0] = Open(u"alice", backupId_); });
    std::thread second([&] { seen[1] = Open(u"alice", backupId_); });
    // Opening the gate earlier could let one thread finish first; the other would then find the
    // kept object, and the race would not be tested.
    while (store_.Faults()->Passes("browser.open") < 2)
        std::this_thread::yield();
    store_.Faults()->OpenGate("both");
    first.join();
    second.join();
    ASSERT_NE(seen[0], nullptr);
    // Both did the full work, as the two catalogue calls below show, but the one that stored
    // second got the object of the first.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(CatalogueCalls(), 2u);
}

TEST_F(OpeningABackup, ClosingTheSessionLeavesTheViewToRequestsStillUsingIt)
{
    std::shared_ptr<ArchiveBrowsing::SessionDataSlice> data = Open(u"alice", backupId_);
    ASSERT_NE(data, nullptr);
    std::atomic<bool> closed{false};
    std::atomic<int> opened{0};
    std::thread request(
        [&]
        {
            // Runs at least 200 rounds and goes on until the session is closed, so that some
            // rounds overlap with the closing however the threads are scheduled.
            for (int i = 0; i < 200 || !closed; ++i)
            {
                // The caller owns the returned handle, and the unique_ptr releases it in each
                // round.
                std::unique_ptr<ri_dir> handle(data->directory->OpenSubdir(u"."));
                if (handle)
                    ++opened;
            }
        });
    StandIn::SetLogLevel(1);
    // Starts after the open, so that only lines from the closing onwards are counted.
    StandIn::LogCapture capture;
    EXPECT_FALSE(manager_.RemoveSession(Common::MakeLineTag("test", "test", 2), sessionId_).Failed());
    // Drops the fixture's own reference as well; from here on data is what keeps the object alive.
    session_.reset();
    closed = true;
    request.join();
    EXPECT_GE(opened.load(), 200);
    EXPECT_TRUE(capture.Records(StandIn::LogKind::Line).empty()) << "the request still holds the object";
    const std::string line = "Destroyed browsing session '" + Common::Guid::ToString(sessionId_) + "'";
    // Releasing the last reference destroys the object, which writes its line at that moment. The
    // log level must stay at 1 until then.
    data.reset();
    StandIn::SetLogLevel(2);
    const auto lines = capture.Records(StandIn::LogKind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, line);
}

} // namespace
