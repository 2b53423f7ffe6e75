/*
 * Drives the paging base class through a small counting subclass, then the functions that save,
 * load and drop such listings in a session. The subclass supplies items and an end test; the
 * inherited FetchPage decides when to call them, caches pages and makes the cursors. The paging
 * tests compare exact JSON text and count fetches, which shows whether a page came from the cache.
 * The store tests use an in-memory session and read log records to see when a listing is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <json/writer.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/endpoint_browsing/listing_index.h"
#include "enterprise/rest_api/endpoint_browsing/listing_state.h"
#include "services/session_manager.h"
#include "stand_in/log_capture.h"
#include "support/error_capture.h"
#include "support/gate.h"

namespace
{

using EndpointBrowsing::ListingState;
using RestTest::ErrorOf;
using RestTest::MessageOf;

// Items 0, 1, ... up to total. With a lazy end the fetcher notices its end only when a fetch comes up short,
// as a folder iterator does.
class CountingListing : public ListingState
{
public:
    CountingListing(int total, bool lazyEnd, std::string id = "counting")
        : ListingState("local", std::move(id), {}), total_(total), lazyEnd_(lazyEnd)
    {
    }
    // With the eager end, the fetch that takes the last item already ends the listing. For total 2
    // and limit 2 the lazy listing got as many items as it asked for, so it still offers a next
    // page, and that page comes back empty.
    bool IsExhausted() override { return lazyEnd_ ? shortFetch_ : next_ >= total_; }
    Json::Value FetchItems(unsigned limit) override
    {
        ++fetches;
        // With a gate set, the fetch reports that it has begun and blocks until the gate opens. A
        // second set_value on the same promise would throw, so a test must clear gate before it
        // lets another fetch run.
        if (gate)
        {
            entered.set_value();
            gate->Wait();
        }
        Json::Value items(Json::arrayValue);
        // next_ moves forward with each item and never back, so an item is produced once and a
        // page shown again has to come from the cache.
        while (items.size() < limit && next_ < total_)
            items.append(next_++);
        shortFetch_ = items.size() < limit;
        return items;
    }
    void Shutdown() override {}

    int fetches = 0;
    TestSupport::Gate* gate = nullptr;
    std::promise<void> entered;

private:
    int total_;
    bool lazyEnd_;
    int next_ = 0;
    bool shortFetch_ = false;
};

// The cursors go in the order after, before; an empty string stands for one that is not given.
Http::Page Page(const std::string& after, const std::string& before, uint32_t limit)
{
    Http::Page page;
    page.after = after;
    page.before = before;
    page.limit = limit;
    return page;
}

// The writer ends its text with one extra character, cut off here so that the expected strings can
// do without it.
std::string Text(const Json::Value& value)
{
    std::string text = RestApi::WriteJson(value);
    text.pop_back();
    return text;
}

// One listing paged by a sequence of requests: each answer or error, and the fetches made so far.
TEST(FetchPage, PagesCursorsAndCache)
{
    // The steps of a case run in order on one listing, so fetches is a running total. A step that
    // repeats the number before it was answered without a fetch, from the cache or with an error.
    struct Step
    {
        const char* after;
        const char* before;
        uint32_t limit;
        const char* answer; // or "error <message>"
        int fetches;
    };
    // A cursor in either position names the page to return, not its neighbour: pages are keyed
    // "0", "1", "2" in fetch order, and page 1 answers with before "0" and after "2". With 7
    // items, limits 3, 3 and 1 give [0,1,2], [3,4,5] and [6]; the third fetch takes the last item,
    // so its page has no after. Two empty cursors start a fresh listing, but are refused as
    // unknown once page 0 exists.
    const struct
    {
        const char* name;
        int total;
        bool lazyEnd;
        std::vector<Step> steps;
    } cases[] = {
        {"fewer than the limit: one page, no paging", 2, false, {{"", "", 3, R"({"items":[0,1],"paging":null})", 1}}},
        {"exactly the limit, then exhausted: no next page",
         3,
         false,
         {{"", "", 3, R"({"items":[0,1,2],"paging":null})", 1}}},
        {"pages forward and back from the cache",
         7,
         false,
         {{"", "", 3, R"({"items":[0,1,2],"paging":{"after":"1"}})", 1},
          {"1", "", 3, R"({"items":[3,4,5],"paging":{"after":"2","before":"0"}})", 2},
          {"1", "", 3, R"({"items":[3,4,5],"paging":{"after":"2","before":"0"}})", 2},
          {"", "0", 3, R"({"items":[0,1,2],"paging":{"after":"1"}})", 2},
          {"2", "", 1, R"({"items":[6],"paging":{"before":"1"}})", 3},
          {"", "2", 1, R"({"items":[6],"paging":{"before":"1"}})", 3}}},
        {"a cached page keeps its items under a smaller limit",
         20,
         false,
         {{"", "", 10, R"({"items":[0,1,2,3,4,5,6,7,8,9],"paging":{"after":"1"}})", 1},
          {"", "0", 3, R"({"items":[0,1,2,3,4,5,6,7,8,9],"paging":{"after":"1"}})", 1},
          {"1", "", 3, R"({"items":[10,11,12],"paging":{"after":"2","before":"0"}})", 2}}},
        {"an empty next page is fetched again each time",
         2,
         true,
         {{"", "", 2, R"({"items":[0,1],"paging":{"after":"1"}})", 1},
          {"1", "", 2, R"({"items":[],"paging":{"before":"0"}})", 2},
          {"1", "", 2, R"({"items":[],"paging":{"before":"0"}})", 3}}},
        {"unknown pages",
         4,
         false,
         {{"", "", 2, R"({"items":[0,1],"paging":{"after":"1"}})", 1},
          {"5", "", 2, "error Invalid parameter: 5\nDetails: Requested page is not found.\n", 1},
          {"", "", 2, "error Invalid parameter: \nDetails: Requested page is not found.\n", 1},
          {"", "1 ", 2, "error Invalid parameter: 1 \nDetails: Requested page is not found.\n", 1}}},
        {"a cursor on a fresh listing", 4, false, {{"0", "", 2, "error Invalid parameter: 0\nDetails: Requested page is not found.\n", 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountingListing listing(c.total, c.lazyEnd);
        for (const Step& step : c.steps)
        {
            std::string answer;
            const Common::Error error =
                ErrorOf([&] { answer = Text(listing.FetchPage(Page(step.after, step.before, step.limit))); });
            // A failed call leaves answer empty, so the message goes in its place and one expected
            // string can describe either outcome.
            if (error.Failed())
                answer = "error " + MessageOf(error);
            EXPECT_EQ(answer, step.answer) << step.after << "/" << step.before;
            EXPECT_EQ(listing.fetches, step.fetches);
        }
    }
}

class FailingListing : public CountingListing
{
public:
    FailingListing() : CountingListing(10, false) {}
    Json::Value FetchItems(unsigned limit) override
    {
        // The throw comes before the base fetch, so neither next_ nor fetches moves and a retry
        // gets the same items.
        if (fail)
            throw Common::Error::Create(0x25E0019, Common::MakeLineTag("t", "t", 1));
        return CountingListing::FetchItems(limit);
    }
    bool fail = false;
};

TEST(FetchPage, AFailedFetchLeavesThePageUnfilled)
{
    FailingListing listing;
    listing.FetchPage(Page("", "", 2));
    listing.fail = true;
    EXPECT_EQ(ErrorOf([&] { listing.FetchPage(Page("1", "", 2)); }).Code(), 0x25E0019u);
    listing.fail = false;
    // The retry with the same cursor gets items 2 and 3, so the failed attempt left neither an
    // empty page in the cache nor the listing marked as busy.
    EXPECT_EQ(Text(listing.FetchPage(Page("1", "", 2))), R"({"items":[2,3],"paging":{"after":"2","before":"0"}})");
}

TEST(FetchPage, ASecondRequestOnABusyStateIsRefusedAtOnce)
{
    TestSupport::Gate gate;
    CountingListing listing(10, false);
    listing.gate = &gate;
    // Declared after gate and listing and therefore destroyed before them: the destructor of a
    // future from std::async waits for its thread, which uses both.
    auto first = std::async(std::launch::async, [&] { return Text(listing.FetchPage(Page("", "", 2))); });
    // Waits until the first request is inside FetchItems. Without this the second call could get
    // in first, and the wrong one would be refused.
    listing.entered.get_future().wait();
    // Made while the gate is still closed, so a FetchPage that waited for its turn instead of
    // refusing would hang the test here.
    const Common::Error refused = ErrorOf([&] { listing.FetchPage(Page("", "", 2)); });
    gate.Open();
    EXPECT_EQ(first.get(), R"({"items":[0,1],"paging":{"after":"1"}})");
    EXPECT_EQ(refused.Code(), 0x290000Du);
    EXPECT_EQ(MessageOf(refused),
              "One folder can be browsed at the same time by only one request within the browsing session.");
    // The flag is cleared on every exit, failures included.
    listing.gate = nullptr;
    EXPECT_TRUE(ErrorOf([&] { listing.FetchPage(Page("9", "", 2)); }).Failed());
    EXPECT_EQ(Text(listing.FetchPage(Page("1", "", 2))), R"({"items":[2,3],"paging":{"after":"2","before":"0"}})");
}

// The expected texts have their keys in alphabetical order, the order in which jsoncpp writes
// members. Type number 0 is written as regular, 128 as directory, 5 as symbolicLink and 139 as
// netRoot, and of these just 0 gets a meta member.
TEST(ItemJson, MetaOnlyOnRegularFiles)
{
    using EndpointBrowsing::MakeItemJson;
    EXPECT_EQ(Text(MakeItemJson("local", 0, std::string("a"), std::string("/a"), 10)),
              R"({"fileType":"regular","meta":{"isNotarized":"false"},"name":"a","path":"/a","size":10,"type":"local"})");
    // UTF-16 input comes out as UTF-8: the code unit 00E9 becomes the bytes C3 A9.
    EXPECT_EQ(Text(MakeItemJson("smb", 128, std::u16string(u"d\u00e9"), std::u16string(u"/d\u00e9/"), 0)),
              "{\"fileType\":\"directory\",\"name\":\"d\xC3\xA9\",\"path\":\"/d\xC3\xA9/\",\"size\":0,\"type\":\"smb\"}");
    // The name is three code units long, "l", NUL and "x"; the JSON name stops at the NUL.
    EXPECT_EQ(Text(MakeItemJson("local", 5, std::u16string(u"l\0x", 3), std::u16string(u"/l"), 3)),
              R"({"fileType":"symbolicLink","name":"l","path":"/l","size":3,"type":"local"})");
    // Path and size can be left out and then become "" and 0.
    EXPECT_EQ(Text(MakeItemJson("nfs", 139, std::string("nfs"))),
              R"({"fileType":"netRoot","name":"nfs","path":"","size":0,"type":"nfs"})");
    EXPECT_EQ(Text(EndpointBrowsing::MakeItemJsonWithLastChange("archive", 0, "f", "/f", 1, 1700000000)),
              R"({"fileType":"regular","lastChange":1700000000,"meta":{"isNotarized":"false"},"name":"f","path":"/f","size":1,"type":"archive"})");
}

// Another kind of session object under a state's name.
class OtherObject : public Core::Sessions::SessionObject
{
public:
    void Shutdown() override {}
};

TEST(StateStore, SavedStatesAreFoundReplacedAndForeignObjectsIgnored)
{
    StandIn::InMemorySessionManager manager;
    const auto session = manager.CreateSession(Common::MakeLineTag("t", "t", 1), Common::Guid{});
    EXPECT_FALSE(EndpointBrowsing::LoadState("s", *session));
    session->AddObject("foreign", std::make_unique<OtherObject>());
    // The session does hold an object of this name, but it is no listing, so the load has to
    // answer as if nothing were there.
    EXPECT_FALSE(EndpointBrowsing::LoadState("foreign", *session));

    StandIn::LogCapture capture;
    EndpointBrowsing::SaveState(std::make_unique<CountingListing>(5, false, "s"), *session);
    auto first = EndpointBrowsing::LoadState("s", *session);
    ASSERT_TRUE(first);
    EndpointBrowsing::SaveState(std::make_unique<CountingListing>(5, false, "s"), *session);
    const auto second = EndpointBrowsing::LoadState("s", *session);
    // first is still held here, so its address cannot have been reused and unequal pointers prove
    // two objects.
    EXPECT_NE(first, second);
    // Counts destruction records for the id "s"; the comparison adds 1 for a match and 0
    // otherwise.
    const auto destroyed = [&] {
        int count = 0;
        for (const auto& record : capture.Records())
            count += record.text == "Destroyed listing state='s'";
        return count;
    };
    EXPECT_EQ(destroyed(), 0); // the replaced state lives on while a request holds it
    first.reset();
    EXPECT_EQ(destroyed(), 1);

    // The session now refuses new objects. SaveState has to report this with its own code and
    // message and keep the session's error as the cause.
    manager.RefuseAddObject(true);
    const Common::Error refused =
        ErrorOf([&] { EndpointBrowsing::SaveState(std::make_unique<CountingListing>(5, false, "t"), *session); });
    EXPECT_EQ(refused.Code(), 0xFFFFFFFFu);
    EXPECT_EQ(MessageOf(refused), "Unable to save state to session");
    EXPECT_TRUE(refused.Cause().Failed());
}

TEST(StateStore, ACursorBeyondTheListingThatReplacedItsOwnIsAnsweredAsBusy)
{
    StandIn::InMemorySessionManager manager;
    const auto session = manager.CreateSession(Common::MakeLineTag("t", "t", 1), Common::Guid{});
    auto first = std::make_unique<CountingListing>(10, false, "s");
    // Three pages of two items get the keys "0" to "2" and leave "3" as the next cursor a client
    // would hold.
    for (const char* after : {"", "1", "2"})
        first->FetchPage(Page(after, "", 2));
    EndpointBrowsing::SaveState(std::move(first), *session);
    auto second = std::make_unique<CountingListing>(10, false, "s");
    second->FetchPage(Page("", "", 2));
    // Saved under the same id, this listing takes the place of the first. It has page "0" and
    // offers "1", so "3" lies beyond its own keys.
    EndpointBrowsing::SaveState(std::move(second), *session);
    const auto replacing = EndpointBrowsing::LoadState("s", *session);
    // "3" was the first listing's next page; "x" and "03" were never page keys.
    EXPECT_EQ(ErrorOf([&] { replacing->FetchPage(Page("3", "", 2)); }).Code(), 0x290000Du);
    // "03" has the value of "3" but not its spelling, so it must not pass for a key the first
    // listing gave out.
    for (const char* unknown : {"x", "03"})
        EXPECT_EQ(MessageOf(ErrorOf([&] { replacing->FetchPage(Page(unknown, "", 2)); })),
                  std::string("Invalid parameter: ") + unknown + "\nDetails: Requested page is not found.\n");
    // Both listings gave out "1"; the replacement answers it as its own next page, with its own
    // items.
    EXPECT_EQ(Text(replacing->FetchPage(Page("1", "", 2))), R"({"items":[2,3],"paging":{"after":"2","before":"0"}})");

    // This listing replaced nothing, so the same cursor "3" is plainly unknown here and not
    // answered as busy.
    auto fresh = std::make_unique<CountingListing>(10, false, "t");
    fresh->FetchPage(Page("", "", 2));
    EXPECT_EQ(MessageOf(ErrorOf([&] { fresh->FetchPage(Page("3", "", 2)); })),
              "Invalid parameter: 3\nDetails: Requested page is not found.\n");
}

TEST(StateStore, TheLeastRecentlyUsedOfMoreThanAHundredStatesGoesOnceNoRequestHoldsIt)
{
    StandIn::InMemorySessionManager manager;
    const auto session = manager.CreateSession(Common::MakeLineTag("t", "t", 1), Common::Guid{});
    // Saves a state and then marks it as the most recently used one.
    const auto save = [&](int i) {
        const std::string id = "s" + std::to_string(i);
        EndpointBrowsing::SaveState(std::make_unique<CountingListing>(5, false, id), *session);
        EndpointBrowsing::ListingIndex::Of(*session)->Touch(*session, id);
    };
    for (int i = 0; i < 100; ++i)
        save(i);
    EndpointBrowsing::ListingIndex::Of(*session)->Touch(*session, "s0"); // paged: the most recent now
    // Loading alone does not count as use: s1 stays the oldest entry and is the first to go below.
    const auto held = EndpointBrowsing::LoadState("s1", *session);       // a request still pages it
    StandIn::LogCapture capture;
    // The use order is now s1, s2 and so on to s99, then s0. The 101st state pushes out s1 and the
    // 102nd pushes out s2; without the extra touch s0 would have gone first.
    save(100);
    save(101);
    EXPECT_TRUE(EndpointBrowsing::LoadState("s0", *session));
    EXPECT_FALSE(EndpointBrowsing::LoadState("s1", *session));
    EXPECT_FALSE(EndpointBrowsing::LoadState("s2", *session));
    EXPECT_TRUE(EndpointBrowsing::LoadState("s3", *session));
    EXPECT_TRUE(EndpointBrowsing::LoadState("s101", *session));
    // s1 can no longer be loaded, yet it leaves no destruction record because held still owns it.
    // s2 has no other owner and is destroyed when it is dropped.
    std::vector<std::string> destroyed;
    for (const auto& record : capture.Records())
        if (record.text.rfind("Destroyed listing state", 0) == 0)
            destroyed.push_back(record.text);
    EXPECT_EQ(destroyed, std::vector<std::string>{"Destroyed listing state='s2'"}) << "s1 lives while it is held";
    // A listing dropped from the session still serves the request that holds it.
    EXPECT_EQ(ErrorOf([&] { held->FetchPage(Page("", "", 2)); }).Code(), 0u);
}

} // namespace
