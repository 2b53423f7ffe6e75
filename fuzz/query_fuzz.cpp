// Query texts: the host's parse agrees with a plain reading and survives an encode and a second parse unchanged; the framework's
// converters and paging either answer the invalid-parameter error or a value that agrees with the text,
// and every cursor a page answer writes reads back as the offset it names.
#include <string>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/paging.h"
#include "enterprise/rest_api/common/query_params.h"
#include "fuzz_support.h"
#include "services/http/host_request.h"

// Draws list size, offset, limit and count from the input for the cursor checks, then treats the
// remaining bytes as a query text. The text is parsed by the host's parser and by ReferenceParse,
// and the two field lists must be equal. That list then feeds the converter checks one string at a
// time and the paging check as a whole. The expected answers come from simple code here and are
// compared with the framework's through FUZZ_CHECK. Only Common::Error is caught, so an exception
// of another type leaves the entry point and ends the run.
FUZZ_QUIET_SAFE_ASSERTIONS()

namespace
{

constexpr uint32_t kInvalidParameter = RestApi::kInvalidParameterCode;

// Escapes every byte except ASCII letters, digits, '-' and '.', so '&', '=', '+' and '%' inside a
// name or value cannot be taken for query syntax: "a b&c" becomes "a%20b%26c".
std::string Encode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned so that c >> 4 stays within 0..15; a negative char would index
    // before kHex. Byte 0xE9 gives "%E9".
    for (unsigned char c : text)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
            out += static_cast<char>(c);
        else
            out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    return out;
}

// Writes "=" even for an empty value, so the field {"a", ""} becomes "a=" and a field with both
// parts empty becomes "=", which is still a non-empty piece and is not skipped by the parse.
std::string EncodeQuery(const StandIn::Fields& fields)
{
    std::string query;
    for (const auto& [name, value] : fields)
        query += (query.empty() ? "" : "&") + Encode(name) + "=" + Encode(value);
    return query;
}

// Gives 0 to 15 for a hex digit of either case and -1 for any other character; callers test for
// the -1 before doing arithmetic.
int Hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Decodes in one pass, so "%2541" becomes "%41" and is not decoded again. An escape that is cut
// short or has a non-hex digit stays as written: for "%4" the bound i + 2 < size is 2 < 2, so the
// '%' is copied as it is.
std::string ReferenceDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0)
            out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])), i += 2;
        else
            out += text[i];
    }
    return out;
}

// Pieces between "&" (empty ones skipped), each split at its first "=" and decoded.
StandIn::Fields ReferenceParse(const std::string& query)
{
    StandIn::Fields fields;
    std::string piece;
    // Runs one step past the last character so that the final piece is stored without needing a
    // closing "&". "a=1&&b" gives {"a", "1"} and {"b", ""}.
    for (size_t i = 0; i <= query.size(); ++i)
    {
        if (i < query.size() && query[i] != '&')
        {
            piece += query[i];
            continue;
        }
        if (!piece.empty())
        {
            // The split comes before the decoding, so an escaped "=" stays part of the name:
            // "a%3Db=c" gives the name "a=b" and the value "c". Without any "=", substr(0, npos)
            // takes the whole piece as the name.
            const size_t equals = piece.find('=');
            fields.emplace_back(ReferenceDecode(piece.substr(0, equals)),
                                equals == std::string::npos ? std::string() : ReferenceDecode(piece.substr(equals + 1)));
        }
        piece.clear();
    }
    return fields;
}

// Runs the converter; true with its value, false when it refused with the invalid-parameter error.
template <typename Converter>
auto Convert(Converter converter, const std::string& text, decltype(converter(text))& out)
{
    try
    {
        // The result is assigned only when the converter returns, so after a refusal the caller
        // still holds its initial value and must not compare it.
        out = converter(text);
        return true;
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(error.Code() == kInvalidParameter);
        return false;
    }
}

// Requires at least one character beyond the prefix, which also keeps back() from being called on
// an empty text. With prefix 4, "asc(" fails and "asc()" passes with an empty field name.
bool EndsWithParen(const std::string& text, size_t prefix)
{
    return text.size() > prefix && text.back() == ')';
}

void CheckConverters(const std::string& value)
{
    bool flag = false;
    const bool isWord = value == "true" || value == "True" || value == "1" || value == "false" || value == "False" ||
                        value == "0";
    // Acceptance is checked in both directions: these six spellings must convert and every other
    // text must be refused. The value is compared only for an accepted word.
    FUZZ_CHECK(Convert(ToBool, value, flag) == isWord);
    FUZZ_CHECK(!isWord || flag == (value == "true" || value == "True" || value == "1"));

    uint64_t number = 0;
    // Sets no rule on which texts must be accepted. It asks only that an accepted number, written
    // out in plain decimal, is accepted again and gives the same number.
    if (Convert(ToNumber, value, number))
    {
        uint64_t decimal = 0;
        FUZZ_CHECK(Convert(ToNumber, std::to_string(number), decimal) && decimal == number);
    }

    Common::Guid guid{};
    Common::Guid parsed{};
    // Parse gets the text without its length, so with a NUL byte inside, the expected verdict
    // comes from the part before that byte.
    const bool guidReads = Common::Guid::Parse(parsed, value.c_str());
    FUZZ_CHECK(Convert(ToGuid, value, guid) == guidReads);
    FUZZ_CHECK(!guidReads || guid == parsed);

    SortFunc sort{};
    // rfind with position 0 is a prefix test; 4 and 5 are the lengths of "asc(" and "desc(". The
    // field is all that lies before the last character, so "asc(a)b)" names the field "a)b".
    const bool asc = value.rfind("asc(", 0) == 0 && EndsWithParen(value, 4);
    const bool desc = value.rfind("desc(", 0) == 0 && EndsWithParen(value, 5);
    FUZZ_CHECK(Convert(ToSortFunc, value, sort) == (asc || desc));
    if (asc || desc)
        FUZZ_CHECK((sort.ascending ? "asc(" : "desc(") + sort.field + ")" == value && sort.ascending == asc);
}

// The first of several equal names wins: "limit=5&limit=9" gives "5". The paging checks hold the
// framework to the same choice.
std::string First(const StandIn::Fields& fields, const std::string& name, bool& found)
{
    for (const auto& field : fields)
    {
        if (field.first == name)
            return found = true, field.second;
    }
    return found = false, std::string();
}

void CheckPaging(const StandIn::Fields& fields)
{
    StandIn::HostUriQuery query;
    query.Append(fields);
    bool found = false;
    const std::string after = First(fields, "after", found);
    const std::string before = First(fields, "before", found);
    const std::string limit = First(fields, "limit", found);
    Http::Page page;
    try
    {
        page = GetPageInfo(query);
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(error.Code() == kInvalidParameter);
        // A refusal here needs a reason: both cursors given, or a limit text that may be unusable.
        // A single malformed cursor is no reason, since GetPageInfo has to hand cursors on as
        // text.
        FUZZ_CHECK((!after.empty() && !before.empty()) || !limit.empty());
        return;
    }
    FUZZ_CHECK(page.after == after && page.before == before && (after.empty() || before.empty()));
    FUZZ_CHECK(page.limit >= 1 && page.limit <= 500 && (!limit.empty() || page.limit == 500));
    try
    {
        const PageRange range = GetPageRange(query);
        FUZZ_CHECK(range.limit == page.limit);
        FUZZ_CHECK(!before.empty() || !after.empty() || range.offset == 0);
    }
    catch (const Common::Error& error)
    {
        // Both cursors together and a bad limit were ruled out above, so a refusal now can only
        // come from the one cursor that is present.
        FUZZ_CHECK(error.Code() == kInvalidParameter && !(before.empty() && after.empty()));
    }
}

// Sends the cursor through Encode and the host's parse, as a client's next request would, and
// returns the offset GetPageRange reads from it. A refused cursor leaves as Common::Error.
uint64_t OffsetOf(const char* name, const std::string& cursor)
{
    StandIn::HostUriQuery query;
    query.Append(StandIn::ParseQuery(std::string(name) + "=" + Encode(cursor)));
    return GetPageRange(query).offset;
}

void CheckCursors(FuzzedDataProvider& data)
{
    const uint64_t listSize = data.ConsumeIntegral<uint64_t>();
    const uint64_t offset = data.ConsumeIntegral<uint64_t>();
    const uint64_t limit = data.ConsumeIntegralInRange<uint64_t>(1, 500);
    RestApi::ResponseCursor cursor;
    try
    {
        // The comparison guards the unsigned subtraction against wrapping. With list size 10,
        // offset 8 and limit 5 there is room for 2, so count is 0 to 2 and offset + count cannot
        // pass the list size.
        const uint64_t room = offset < listSize ? listSize - offset : 0;
        const uint64_t count = data.ConsumeIntegralInRange<uint64_t>(0, room < limit ? room : limit);
        cursor = MakeResponseCursor(offset, limit, count, listSize);
        FUZZ_CHECK(offset < listSize);
        FUZZ_CHECK(cursor.after.empty() == (offset + count >= listSize));
        // With the list size 10 and offset 8, a count of 1 must give an "after" cursor naming 9,
        // while a count of 2 reaches the end and gives none. A refusal by OffsetOf lands in the
        // handler below and fails there, because offset < listSize already holds.
        FUZZ_CHECK(cursor.after.empty() || OffsetOf("after", cursor.after) == offset + count);
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(error.Code() == kInvalidParameter && offset >= listSize);
        return;
    }
    FUZZ_CHECK(cursor.before.empty() == (offset == 0));
    // The previous page starts one limit earlier but not below 0: offset 120 with limit 50 gives
    // 70, offset 30 with limit 50 gives 0.
    FUZZ_CHECK(cursor.before.empty() || OffsetOf("before", cursor.before) == (offset > limit ? offset - limit : 0));
    const Json::Value json = RestApi::CursorToJson(cursor);
    FUZZ_CHECK(json.isNull() == (cursor.after.empty() && cursor.before.empty()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    CheckCursors(data);
    // Must follow the cursor checks, since it empties the provider. FuzzedDataProvider takes
    // integers from the end of the input, so the query text stays readable at the front.
    const std::string raw = data.ConsumeRemainingBytesAsString();
    const StandIn::Fields fields = StandIn::ParseQuery(raw);
    FUZZ_CHECK(fields == ReferenceParse(raw));
    FUZZ_CHECK(StandIn::ParseQuery(EncodeQuery(fields)) == fields);
    for (const auto& field : fields)
    {
        CheckConverters(field.first);
        CheckConverters(field.second);
    }
    CheckPaging(fields);
    return 0;
}
