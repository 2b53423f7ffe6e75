/*
 * Exercises how a list request turns into a page and how the neighbours of that page turn back
 * into cursors. GetPageInfo reads the cursors as text and the limit as a number, GetPageRange
 * turns the cursor into a numeric offset, and MakeResponseCursor computes the cursors of the next
 * and the previous page, which CursorToJson writes out. The round-trip test feeds response cursors
 * into the following requests, so both sides must agree that a cursor is the offset of the page it
 * leads to.
 */
#include <gtest/gtest.h>

#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/paging.h"
#include "services/http/host_request.h"
#include "support/error_capture.h"

namespace
{

struct Query : StandIn::HostUriQuery
{
    explicit Query(const StandIn::Fields& fields) { Append(fields); }
};

TEST(Paging, PageInfoReadsCursorsAndLimit)
{
    struct Case
    {
        StandIn::Fields fields;
        const char* after;
        const char* before;
        uint32_t limit;
    };
    // A missing or empty limit gives 500, which is also the upper bound. Spaces around the limit
    // and hex are allowed: " 0x10 " is 16. An empty after counts as absent, so it may stand beside
    // a before.
    const Case cases[] = {
        {{}, "", "", 500},
        {{{"limit", ""}}, "", "", 500},
        {{{"limit", "1"}}, "", "", 1},
        {{{"limit", "500"}}, "", "", 500},
        {{{"limit", " 0x10 "}}, "", "", 16},
        {{{"after", "abc"}, {"limit", "20"}}, "abc", "", 20},
        {{{"before", "30"}}, "", "30", 500},
        {{{"after", ""}, {"before", "7"}}, "", "7", 500},
    };
    for (const Case& c : cases)
    {
        const Http::Page page = GetPageInfo(Query(c.fields));
        EXPECT_EQ(page.after, c.after);
        EXPECT_EQ(page.before, c.before);
        EXPECT_EQ(page.limit, c.limit);
    }
}

TEST(Paging, PageInfoRefusals)
{
    const char* const kBadLimit = "Invalid parameter: limit\nDetails: limit must be a positive integer in bounds 1 - 500\n";
    struct Case
    {
        StandIn::Fields fields;
        const char* message;
    };
    // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and pass, so the bound has to hold
    // for the wider value. The last row has a bad limit as well as both cursors, and the conflict
    // of the cursors is what gets reported.
    const Case cases[] = {
        {{{"limit", "0"}}, kBadLimit},
        {{{"limit", "501"}}, kBadLimit},
        {{{"limit", "-1"}}, kBadLimit},
        {{{"limit", "ten"}}, kBadLimit},
        {{{"limit", "4294967297"}}, kBadLimit},
        {{{"after", "10"}, {"before", "20"}, {"limit", "x"}},
         "Invalid parameter: before, after\nDetails: 'before' and 'after' are mutually exclusive parameters\n"},
    };
    for (const Case& c : cases)
    {
        const Common::Error error = RestTest::ErrorOf([&] { GetPageInfo(Query(c.fields)); });
        EXPECT_EQ(error.Code(), 0x2900002u);
        EXPECT_EQ(RestTest::MessageOf(error), c.message);
        EXPECT_STREQ(error.Head()->tag.function, "GetPageInfo");
    }
}

TEST(Paging, RangeOfCursorsAndRefusedCursors)
{
    // Without a cursor the list starts at 0. A before cursor is taken as the offset as it stands:
    // 20 with a limit of 10 gives 20, not 10.
    EXPECT_EQ(GetPageRange(Query(StandIn::Fields{})).offset, 0u);
    const PageRange after = GetPageRange(Query({{"after", "20"}, {"limit", "10"}}));
    EXPECT_EQ(after.offset, 20u);
    EXPECT_EQ(after.limit, 10u);
    EXPECT_EQ(GetPageRange(Query({{"before", "20"}, {"limit", "10"}})).offset, 20u);

    // GetPageInfo hands "abc" on as text; it is the conversion to an offset that refuses it. The
    // message quotes the value of the cursor, not the name of the parameter.
    for (const char* cursor : {"after", "before"})
    {
        const Common::Error error = RestTest::ErrorOf([&] { GetPageRange(Query(StandIn::Fields{{cursor, "abc"}})); });
        EXPECT_EQ(RestTest::MessageOf(error), "Invalid parameter: abc\nDetails: Requested page is not found.\n");
        EXPECT_EQ(RestApi::ErrorToHttpStatus(error), 400);
    }
}

TEST(Paging, ResponseCursors)
{
    struct Case
    {
        uint64_t offset, limit, count, size;
        const char* after;
        const char* before;
    };
    // An empty cursor means that there is no such page. At offset 20 of 25 the 5 items reach the
    // end, so after is empty and before is 20 - 10 = 10. At offset 5 the previous page would start
    // below zero, so before stops at "0", which is still a page, unlike the empty text at offset
    // 0.
    const Case cases[] = {
        {0, 10, 10, 25, "10", ""},
        {20, 10, 5, 25, "", "10"},
        {10, 10, 10, 25, "20", "0"},
        {5, 10, 10, 25, "15", "0"},
        {0, 500, 3, 3, "", ""},
    };
    for (const Case& c : cases)
    {
        const RestApi::ResponseCursor cursor = MakeResponseCursor(c.offset, c.limit, c.count, c.size);
        EXPECT_EQ(cursor.after, c.after) << c.offset;
        EXPECT_EQ(cursor.before, c.before) << c.offset;
    }
    // An offset equal to the size is already past the last item, so it is refused, and so is
    // offset 0 in an empty list.
    for (const auto& [givenOffset, givenSize] : {std::pair<uint64_t, uint64_t>{25, 25}, {0, 0}, {30, 25}})
    {
        const uint64_t offset = givenOffset; // a lambda cannot capture a structured binding in C++17
        const uint64_t size = givenSize;
        const Common::Error error = RestTest::ErrorOf([&] { MakeResponseCursor(offset, 10, 0, size); });
        EXPECT_EQ(RestTest::MessageOf(error),
                  "Invalid parameter: " + std::to_string(offset) + "\nDetails: Requested page is not found.\n");
    }
}

// Follows the cursors of a list of 45 items with pages of 10 forward to the end and back to the start.
TEST(Paging, CursorsRoundTripOverSeveralPages)
{
    const uint64_t size = 45;
    const std::string limit = "10";
    std::vector<uint64_t> visited;
    StandIn::Fields request{{"limit", limit}};
    RestApi::ResponseCursor cursor;
    // The first request has no cursor, so the test for the end comes after the answer. The last
    // page holds min(10, 45 - 40) = 5 items and ends the loop with an empty after.
    do
    {
        const PageRange range = GetPageRange(Query(request));
        visited.push_back(range.offset);
        const uint64_t count = std::min<uint64_t>(range.limit, size - range.offset);
        cursor = MakeResponseCursor(range.offset, range.limit, count, size);
        request = {{"after", cursor.after}, {"limit", limit}};
    } while (!cursor.after.empty());

    // The way back starts from the before cursor of the last page, 30, so 40 is visited only once.
    request = {{"before", cursor.before}, {"limit", limit}};
    while (true)
    {
        const PageRange range = GetPageRange(Query(request));
        visited.push_back(range.offset);
        // The pages from 30 down to 0 are full, so the limit also serves as the count.
        cursor = MakeResponseCursor(range.offset, range.limit, range.limit, size);
        if (cursor.before.empty())
            break;
        request = {{"before", cursor.before}, {"limit", limit}};
    }
    EXPECT_EQ(visited, (std::vector<uint64_t>{0, 10, 20, 30, 40, 30, 20, 10, 0}));
}

TEST(Paging, CursorJson)
{
    // Two empty cursors give null, not an empty object. A single empty one is left out, and the
    // other stays a JSON string although it holds digits.
    EXPECT_TRUE(RestApi::CursorToJson({}).isNull());
    const Json::Value both = RestApi::CursorToJson({"20", "0"});
    EXPECT_EQ(both["after"].asString(), "20");
    EXPECT_EQ(both["before"].asString(), "0");
    EXPECT_EQ(both.size(), 2u);
    const Json::Value afterOnly = RestApi::CursorToJson({"10", ""});
    EXPECT_EQ(afterOnly.getMemberNames(), std::vector<std::string>{"after"});
    EXPECT_TRUE(afterOnly["after"].isString());
}

} // namespace
