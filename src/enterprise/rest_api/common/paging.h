#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace Http
{

class UriQuery;

// The paging request of a list: at most one cursor, a limit of 1 to 500.
struct Page
{
    std::string after;
    std::string before;
    uint32_t limit = 500;
};

} // namespace Http

namespace RestApi
{

// Cursors of a list answer: decimal item offsets, empty when that page does not exist.
struct ResponseCursor
{
    std::string after;
    std::string before;
};

// {"after", "before"} with the cursors that exist; null when there is none.
Json::Value CursorToJson(const ResponseCursor& cursor);

} // namespace RestApi

// The items a page request asks for.
struct PageRange
{
    uint64_t offset;
    uint64_t limit;
};

Http::Page GetPageInfo(const Http::UriQuery& query);
// Both cursors are read as the offset of the first item of the page they point to.
PageRange GetPageRange(const Http::UriQuery& query);
// The cursors of the page [offset, offset + count) of a list of listSize items; "before" is the start of
// the previous page (never below 0). Throws page not found when offset is at or beyond the list's end.
RestApi::ResponseCursor MakeResponseCursor(uint64_t offset, uint64_t limit, uint64_t count, uint64_t listSize);
