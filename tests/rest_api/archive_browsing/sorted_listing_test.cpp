/*
 * Tests sorted listings from the inside out: the sort function, the readers that turn query text
 * into sorting and filters, and then the whole listing task. ListingTask sends a complete request
 * through FetchListingResult, which keeps each listing in the session under a key made of path,
 * filters and sorting, so later pages of the same query meet the same object. A sorted listing
 * reads its folder once and cuts pages from the kept entries, which the tests prove by counting
 * passes of the "view.entry" fault point.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/strings/strings.h"
#include "enterprise/rest_api/archive_browsing/addon.h"
#include "enterprise/rest_api/archive_browsing/browse.h"
#include "enterprise/rest_api/archive_browsing/open_slice.h"
#include "enterprise/rest_api/archive_browsing/slice_listing.h"
#include "enterprise/rest_api/common/session.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "services/session_manager.h"
#include "services/identity/token_client.h"
#include "stand_in/log_capture.h"
#include "rest_api/archive_browsing/backup_fixture.h"
#include "support/store_builder.h"

namespace
{

using ArchiveBrowsing::SliceItem;
using ArchiveBrowsing::Sorting;

SliceItem Item(const char16_t* name, uint32_t type = 0, uint64_t size = 0, uint64_t lastChange = 0)
{
    SliceItem item;
    item.name = name;
    item.fileType = type;
    item.size = size;
    item.lastChange = lastChange;
    return item;
}

std::vector<std::string> Names(const std::vector<SliceItem>& items)
{
    std::vector<std::string> names;
    for (const SliceItem& item : items)
        names.push_back(Strings::ConvertToUtf8(item.name));
    return names;
}

TEST(SortSliceItems, FieldsAndDirections)
{
    // Both lists are out of order and contain ties: the folders share size 0, Beta and abc share
    // size 10, alpha and abc share time 3. A sort that left ties in input order would put alpha
    // before abc.
    const std::vector<SliceItem> folders = {Item(u"docs", 128, 0, 5), Item(u"Apps", 131, 0, 9)};
    const std::vector<SliceItem> files = {Item(u"alpha", 0, 20, 3), Item(u"abc", 0, 10, 3), Item(u"Beta", 0, 10, 1),
                                          Item(u"ab", 0, 30, 2)};
    struct Case
    {
        Sorting sorting;
        std::vector<std::string> names;
    };
    // Fields 1, 2 and 3 are name, size and last change. Ascending puts folders before files and
    // breaks ties by name, with capitals first, so "Beta" precedes "ab". Descending is the exact
    // reverse of the whole list, ties and folders included: by size it starts with ab (30) and
    // ends with docs, Apps.
    const Case cases[] = {
        {{1, 1}, {"Apps", "docs", "Beta", "ab", "abc", "alpha"}},
        {{1, 0}, {"alpha", "abc", "ab", "Beta", "docs", "Apps"}},
        {{2, 1}, {"Apps", "docs", "Beta", "abc", "alpha", "ab"}},
        {{2, 0}, {"ab", "alpha", "abc", "Beta", "docs", "Apps"}},
        {{3, 1}, {"docs", "Apps", "Beta", "ab", "abc", "alpha"}},
        {{3, 0}, {"alpha", "abc", "ab", "Beta", "Apps", "docs"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(ArchiveBrowsing::SortSliceItems(c.sorting, folders, files)), c.names)
            << c.sorting.field << " " << int(c.sorting.ascending);
}

TEST(QueryReaders, OrderFileTypeAndModeMask)
{
    struct OrderCase
    {
        const char* text;
        uint32_t field;
        uint8_t ascending;
        const char* error;
    };
    // A null error means the text must be accepted. Empty text is valid and means field 0, no
    // sorting, with the direction still ascending. Field names are matched with case, and the
    // message names the bad field for "Name" but the whole text when the form itself is wrong.
    const OrderCase orders[] = {
        {"", 0, 1, nullptr},
        {"asc(name)", 1, 1, nullptr},
        {"desc(size)", 2, 0, nullptr},
        {"asc(lastChange)", 3, 1, nullptr},
        {"asc(Name)", 0, 0, "Invalid parameter: Name\nDetails: Sorting by specified field is unsupported.\n"},
        {"name", 0, 0, "Invalid parameter: name\nDetails: value must be 'asc(field)' or 'desc(field)'\n"},
    };
    for (const OrderCase& c : orders)
    {
        try
        {
            const Sorting sorting = ArchiveBrowsing::GetSorting(c.text);
            // Reached only if nothing was thrown, so it fails a row that expects an error; the
            // ASSERT in the handler covers the opposite case.
            EXPECT_EQ(c.error, nullptr) << c.text;
            EXPECT_EQ(sorting.field, c.field) << c.text;
            EXPECT_EQ(sorting.ascending, c.ascending) << c.text;
        }
        catch (const Common::Error& error)
        {
            ASSERT_NE(c.error, nullptr) << c.text;
            EXPECT_EQ(Strings::ConvertToUtf8(error.Message()), c.error);
        }
    }

    struct QueryCase
    {
        const char* query;
        uint32_t filter;
        uint64_t mask;
        const char* error;
    };
    // The mask is hex with or without "0x", up to 64 bits wide. Reading skips a leading blank and
    // stops at the first character that is no digit, so " 1f rest" gives 0x1f. Without the
    // parameter the mask is 0, but an empty value, one without digits or one too large is an
    // error.
    const QueryCase queries[] = {
        {"", 3, 0, nullptr},
        {"file_type=directory&file_mode_exclude_mask=ff", 2, 0xff, nullptr},
        {"file_mode_exclude_mask=0xFF", 3, 0xff, nullptr},
        {"file_mode_exclude_mask=1ffffffff", 3, 0x1ffffffff, nullptr},
        {"file_mode_exclude_mask=%201f%20rest", 3, 0x1f, nullptr},
        {"file_type=Directory", 0, 0, "Invalid parameter: file_type\nDetails: Invalid value\n"},
        {"file_mode_exclude_mask=zz", 3, 0,
         "Invalid parameter: file_mode_exclude_mask\nDetails: Invalid hex string: zz\n"},
        {"file_mode_exclude_mask=", 3, 0,
         "Invalid parameter: file_mode_exclude_mask\nDetails: Invalid hex string: \n"},
        {"file_mode_exclude_mask=1ffffffffffffffff", 3, 0,
         "Invalid parameter: file_mode_exclude_mask\nDetails: Invalid hex string: 1ffffffffffffffff\n"},
    };
    for (const QueryCase& c : queries)
    {
        StandIn::IncomingRequest incoming;
        incoming.query = c.query;
        const auto request = StandIn::MakeHostRequest(incoming);
        const Http::UriQuery& query = request->GetUri().GetQueryParameters();
        // Number parsing in the C library reports overflow through errno. The marker shows that
        // the readers leave the caller's value as it was, also when they throw.
        errno = 1234;
        try
        {
            // The filter is read first, so rows with a bad mask still have their filter compared
            // before the second call throws.
            EXPECT_EQ(ArchiveBrowsing::GetFilterArgument(query), c.filter) << c.query;
            EXPECT_EQ(ArchiveBrowsing::GetFileModeExcludeMask(query), c.mask) << c.query;
            EXPECT_EQ(c.error, nullptr) << c.query;
        }
        catch (const Common::Error& error)
        {
            ASSERT_NE(c.error, nullptr) << c.query;
            EXPECT_EQ(Strings::ConvertToUtf8(error.Message()), c.error);
        }
        EXPECT_EQ(errno, 1234) << c.query;
    }
}

// A backup with a folder of seven entries, listed through the listing task itself.
class ListingTask : public ArchiveTest::BackupFixture
{
protected:
    // The names are created out of order, so a sorted page can't be right by chance. Each file
    // holds its own one-letter name and so has size 1, which leaves sorting by size to be decided
    // by folder and name. The three folders come into being through the file x inside them.
    ListingTask()
    {
        const std::string content = AddBackup();
        for (const char* name : {"g", "c", "e", "a"})
            TestSupport::StoreBuilder::WriteFile(content, std::string("seven/") + name, std::string(name));
        for (const char* name : {"f", "b", "d"})
            TestSupport::StoreBuilder::WriteFile(content, std::string("seven/") + name + "/x", "");
        // WriteFile makes a folder only on the way to a file, so the file is removed again to
        // leave the folder empty.
        TestSupport::StoreBuilder::WriteFile(content, "empty/.keep", "");
        std::remove((content + "/empty/.keep").c_str());
    }

    // Calls the listing task directly with the fixture's session, so listings stay there from one
    // call to the next within a test.
    Json::Value Page(const std::string& query, const std::string& item = "seven")
    {
        StandIn::TokenRequest token;
        token.uid = "alice";
        token.scopes = {{"archive-browser", "readonly"}};
        StandIn::IncomingRequest incoming;
        incoming.query = query;
        incoming.headers = {{"Authorization", "Bearer " + StandIn::MintToken(StandIn::TokenKey(32, 1), token, std::time(nullptr))}};
        Json::Value body(Json::objectValue);
        body["vault_id"] = Common::Guid::ToString(store_.VaultId());
        std::string archive = Common::Guid::ToString(archiveId_);
        // The id goes out in lower case, while the log line in the last test is expected in the
        // form of Guid::ToString. The cast to unsigned char is needed because tolower is undefined
        // for negative values.
        for (char& c : archive)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        body["archive_id"] = archive;
        body["backup_id"] = Common::Guid::ToString(backupId_);
        body["item"] = item;
        return ArchiveBrowsing::FetchListingResult(StandIn::MakeHostRequest(incoming), body, sessionId_,
                                                   Runtime::ServiceHolder(&components_), session_);
    }

    // Hides the free Names inside the ListingTask tests, so there the argument is a page in JSON
    // and not a list of items.
    static std::vector<std::string> Names(const Json::Value& page)
    {
        std::vector<std::string> names;
        for (const Json::Value& item : page["items"])
            names.push_back(item["name"].asString());
        return names;
    }

};

TEST_F(ListingTask, SortedPagesAreCutFromTheKeptEntries)
{
    const Json::Value first = Page("order=asc(name)&limit=5");
    EXPECT_EQ(Names(first), (std::vector<std::string>{"b", "d", "f", "a", "c"}));
    EXPECT_EQ(first["paging"]["cursors"]["after"], "5");
    const Json::Value second = Page("order=asc(name)&limit=5&after=5");
    EXPECT_EQ(Names(second), (std::vector<std::string>{"e", "g"}));
    EXPECT_EQ(second["paging"]["cursors"]["after"], "7");
    // A cursor past the end is no error: the page is empty and its cursor falls back to the total,
    // 7.
    const Json::Value beyond = Page("order=asc(name)&limit=5&after=9");
    EXPECT_TRUE(beyond["items"].empty());
    EXPECT_EQ(beyond["paging"]["cursors"]["after"], "7");

    EXPECT_EQ(Names(Page("order=desc(name)&limit=7")),
              (std::vector<std::string>{"g", "e", "c", "a", "f", "d", "b"}));
    EXPECT_EQ(Names(Page("order=asc(size)&limit=3")), (std::vector<std::string>{"b", "d", "f"}));
    EXPECT_EQ(Names(Page("order=desc(size)&limit=3")), (std::vector<std::string>{"g", "e", "c"}));
    // The two directions are separate objects. Neither limit nor cursor is part of the key, so all
    // pages of one order share a listing.
    EXPECT_NE(session_->GetObject("seven:fileMask=3:modeMask=0:sort=2:order=1:filter="), nullptr);
    EXPECT_NE(session_->GetObject("seven:fileMask=3:modeMask=0:sort=2:order=0:filter="), nullptr);

    uint32_t code = 0;
    std::string message;
    try
    {
        Page("order=asc(name)&after=-1");
    }
    catch (const Common::Error& error)
    {
        code = error.Code();
        message = Strings::ConvertToUtf8(error.Message());
    }
    EXPECT_EQ(code, 0x2900002u);
    EXPECT_EQ(message, "Invalid parameter: -1\nDetails: value must be a positive integer\n");
}

TEST_F(ListingTask, AFailedLoadReadsTheFolderAgainFromItsStartAndLaterPagesReadNothing)
{
    // Three entries pass and the fourth fails once, in the middle of loading the seven.
    store_.Faults()->AddRules(R"({"faults":[{"point":"view.entry","after":3,"pass":1,"error":"0x40014"}]})");
    const std::shared_ptr<ArchiveBrowsing::SessionDataSlice> data = Open();
    EndpointBrowsing::StateID id = "seven";
    ArchiveBrowsing::SliceListing listing(id, EndpointBrowsing::FilterOptions{}, 0, Sorting{1, 1}, *data->directory,
                                          data->slice, "seven", ArchiveManagement::kArchiveTypeFile);
    Http::Page page;
    page.limit = 5;
    uint32_t code = 0;
    try
    {
        listing.FetchPage(page);
    }
    catch (const Common::Error& error)
    {
        code = error.Code();
    }
    EXPECT_EQ(code, 0x25E0019u);

    // Taken after the failure, so the entries read by the broken load don't count. Exactly 7 more
    // shows that the next call starts over and keeps nothing of the partial load; continuing would
    // read fewer.
    const uint64_t before = store_.Faults()->Passes("view.entry");
    EXPECT_EQ(Names(listing.FetchPage(page)), (std::vector<std::string>{"b", "d", "f", "a", "c"}));
    EXPECT_EQ(store_.Faults()->Passes("view.entry") - before, 7u) << "the whole folder, once";
    page.after = "5";
    EXPECT_EQ(Names(listing.FetchPage(page)), (std::vector<std::string>{"e", "g"}));
    // Going back to the start must not read the folder again either.
    page.after = "0";
    EXPECT_EQ(Names(listing.FetchPage(page)).size(), 5u);
    EXPECT_EQ(store_.Faults()->Passes("view.entry") - before, 7u) << "pages are cut from the kept entries";
}

TEST_F(ListingTask, ClosingTheSessionStopsTheTaskOfARunningPage)
{
    // Holds the task at its third entry, with four of the seven still unread.
    store_.Faults()->AddRules(R"({"faults":[{"point":"view.entry","after":2,"gate":"held"}]})");
    // Starting the task can block until its result is there, so it gets a thread of its own. How
    // the call ends doesn't matter here; the count of entries read is what gets checked.
    std::thread starter([this] {
        try
        {
            RestApi::StartAsynchronousTask(*manager_, sessionId_, ArchiveBrowsing::GetAsyncConfiguration(),
                                           [this](std::shared_ptr<Core::Sessions::Session>) {
                                               return Page("limit=10");
                                           });
        }
        catch (const Common::Error&)
        {
        }
    });
    while (store_.Faults()->Passes("view.entry") < 3)
        std::this_thread::yield();
    // Removing the session waits for the held task, which only this thread can let go, so it can't
    // be called here directly.
    std::thread closer([this] { manager_->RemoveSession(Common::MakeLineTag("test", "test", 1), sessionId_); });
    // Once the session can't be found any more, the close is under way. The gate must open only
    // after the task has been asked to stop, or it would read on past the third entry.
    while (manager_->FindSession(Common::MakeLineTag("test", "test", 1), sessionId_))
        std::this_thread::yield();
    // The close asks the task to stop, then waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    store_.Faults()->OpenGate("held");
    closer.join();
    starter.join();
    EXPECT_EQ(store_.Faults()->Passes("view.entry"), 3u) << "the task ends at its next entry";
}

TEST_F(ListingTask, EmptyFolderAndUnsortedOrderAndTheLogLine)
{
    const Json::Value empty = Page("order=asc(name)", "empty");
    EXPECT_TRUE(empty["items"].isArray() && empty["items"].empty());
    EXPECT_EQ(empty["paging"]["cursors"]["after"], "0");
    // The same request again on the same session: having no entries must work for a listing used a
    // second time too.
    EXPECT_TRUE(Page("order=asc(name)", "empty")["items"].empty());

    // The level is changed just around the request and put back before the checks, so it doesn't
    // carry over into later tests.
    StandIn::SetLogLevel(1);
    StandIn::LogCapture capture;
    const Json::Value unsorted = Page("order=&limit=7");
    StandIn::SetLogLevel(2);
    EXPECT_EQ(unsorted["items"].size(), 7u);
    // An empty order goes into the key as field 0, ascending, as GetSorting reads it.
    EXPECT_NE(session_->GetObject("seven:fileMask=3:modeMask=0:sort=0:order=1:filter="), nullptr);
    const std::string line = "Browse vaultId='" + Common::Guid::ToString(store_.VaultId()) + "' archiveId='" +
                             Common::Guid::ToString(archiveId_) + "' backupId='" +
                             Common::Guid::ToString(backupId_) + "' path='seven'";
    bool found = false;
    // The request may log other lines as well, so one exact match is enough.
    for (const StandIn::LogRecord& record : capture.Records(StandIn::LogKind::Line))
        found = found || record.text == line;
    EXPECT_TRUE(found) << line;
}

} // namespace
