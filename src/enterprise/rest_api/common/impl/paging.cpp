/*
 * Offset paging over a list: query parameters become a start offset and a limit, and the result's
 * position becomes the cursors for the neighbouring pages. A cursor is the decimal text of an
 * offset, so what the response hands out is what the next request's "before" or "after" is parsed
 * from.
 */
#include "enterprise/rest_api/common/paging.h"

#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "ext/include/http/utility/uri.h"

namespace
{

constexpr const char* kUnitPath = "enterprise/rest_api/common/impl/paging";
constexpr uint64_t kMaxLimit = 500;

Common::LineTag Tag(const char* function, uint32_t line) { return Common::MakeLineTag(kUnitPath, function, line); }

[[noreturn]] void ThrowBadLimit(uint32_t line)
{
    const std::string details =
        Strings::FormatPlaceholders("limit must be a positive integer in bounds {0} - {1}",
                                    {std::to_string(1), std::to_string(kMaxLimit)});
    throw RestApi::MakeInvalidParameterError(Tag("GetPageInfo", line), "limit", details.c_str());
}

uint64_t ReadCursor(const std::string& cursor, uint32_t line)
{
    uint64_t offset = 0;
    if (!Common::StringToUInt64(offset, cursor.c_str(), 10))
        throw RestApi::MakePageNotFoundError(Tag("GetPageRange", line), cursor.c_str());
    return offset;
}

} // namespace

namespace RestApi
{

Json::Value CursorToJson(const ResponseCursor& cursor)
{
    // Stays a JSON null, not an empty object, when there is neither cursor.
    Json::Value paging;
    if (!cursor.after.empty())
        paging["after"] = cursor.after;
    if (!cursor.before.empty())
        paging["before"] = cursor.before;
    return paging;
}

} // namespace RestApi

Http::Page GetPageInfo(const Http::UriQuery& query)
{
    Http::Page page;
    query.Get("after", page.after);
    query.Get("before", page.before);
    if (!page.after.empty() && !page.before.empty())
        throw RestApi::MakeInvalidParameterError(Tag("GetPageInfo", 32), "before, after",
                                                 "'before' and 'after' are mutually exclusive parameters");
    std::string limit;
    // An absent or empty limit leaves the default of Http::Page in place.
    if (query.Get("limit", limit) && !limit.empty())
    {
        uint64_t value = 0;
        if (!Common::StringToUInt64(value, limit.c_str(), 10))
            ThrowBadLimit(42);
        // Checked while still 64 bits wide, so a huge value is refused instead of being truncated
        // by the cast below.
        if (value < 1 || value > kMaxLimit)
            ThrowBadLimit(48);
        page.limit = static_cast<uint32_t>(value);
    }
    return page;
}

PageRange GetPageRange(const Http::UriQuery& query)
{
    const Http::Page page = GetPageInfo(query);
    uint64_t offset = 0;
    // Both cursors name the first item of the wanted page, so neither needs the limit to find the
    // start.
    if (!page.before.empty())
        offset = ReadCursor(page.before, 62);
    else if (!page.after.empty())
        offset = ReadCursor(page.after, 69);
    return PageRange{offset, page.limit};
}

RestApi::ResponseCursor MakeResponseCursor(uint64_t offset, uint64_t limit, uint64_t count, uint64_t listSize)
{
    // An empty list throws as well, even for offset 0.
    if (offset >= listSize)
    {
        const std::string name = std::to_string(offset);
        throw RestApi::MakePageNotFoundError(Tag("MakeResponseCursor", 81), name.c_str());
    }
    RestApi::ResponseCursor cursor;
    // Clamped at 0 to keep the unsigned subtraction from wrapping: with limit 50, offset 120 gives
    // "70" and offset 30 gives "0".
    if (offset > 0)
        cursor.before = std::to_string(offset > limit ? offset - limit : 0);
    // Advances by the items returned, not the limit: offset 100 and count 50 of 180 give "150",
    // while offset 130 reaches the end and gives none.
    if (offset + count < listSize)
        cursor.after = std::to_string(offset + count);
    return cursor;
}
