// Archive-browsing request readers. Body GUIDs: a member that is not text is refused as not convertible; a
// text that fails the GUID check is the invalid parameter; one that passes reads as itself or, when it does
// not parse (braces, blanks), as the zero GUID; a credential id is returned as given. Query values: the
// exclude mask reads as strtoull in base 16 reads it, the order as "asc(f)"/"desc(f)" with a known field.
// The self-service rule accepts only paths inside the home without a ".." component.
#include <json/reader.h>
#include <json/writer.h>
#include <json/value.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/archive_browsing/browse.h"
#include "enterprise/rest_api/archive_browsing/open_slice.h"
#include "fuzz_support.h"
#include "services/http/host_request.h"

namespace
{

// Splits one input into a home folder, a path, a raw query and a JSON body, and holds the request
// readers to expectations worked out independently from the same text. Each reader may either
// return a value or throw, and both outcomes are checked: a value must match the expectation, and
// an error must be one the input deserves and carry this code. A failed check aborts rather than
// throws, so the surrounding handlers can't swallow it.
constexpr uint32_t kInvalidParameter = 0x2900002;

bool NotText(const std::runtime_error& error)
{
    return std::strcmp(error.what(), "Type is not convertible to string") == 0;
}

void CheckGuidReaders(const Json::Value& body)
{
    for (const char* key : {"vault_id", "archive_cred_id"})
    {
        const Json::Value& member = body[key];
        const bool text = member.isString() || member.isNull() || member.isBool();
        // Null and absent members both read as empty text here, and booleans as their JSON words;
        // numbers, arrays and objects are the kinds expected to be refused as not text.
        const std::string given = member.isString() ? member.asString() : member.isBool() ? (member.asBool() ? "true" : "false") : "";
        const bool guidText = Common::IsGuidString(given.c_str());
        try
        {
            const Common::Guid id = AsGuid(body, key);
            FUZZ_CHECK(text && guidText);
            Common::Guid parsed{};
            FUZZ_CHECK(Common::Guid::Parse(parsed, given.c_str()) ? id == parsed : id == Common::Guid{});
        }
        catch (const std::runtime_error& error)
        {
            FUZZ_CHECK(!text && NotText(error));
        }
        catch (const Common::Error& error)
        {
            FUZZ_CHECK(text && !guidText && error.Code() == kInvalidParameter);
        }
        try
        {
            const std::string id = AsOptCredId(body, key);
            // Absence is what yields the empty id. A member that is present but null still has to
            // pass the GUID check as empty text.
            FUZZ_CHECK(body.isMember(key) ? text && guidText && id == given : id.empty());
        }
        catch (const std::runtime_error& error)
        {
            FUZZ_CHECK(!text && NotText(error));
        }
        catch (const Common::Error& error)
        {
            FUZZ_CHECK(body.isMember(key) && text && !guidText && error.Code() == kInvalidParameter);
        }
    }
}

void CheckQuery(const std::string& rawQuery)
{
    StandIn::IncomingRequest incoming;
    incoming.query = rawQuery;
    const auto request = StandIn::MakeHostRequest(incoming);
    const Http::UriQuery& query = request->GetUri().GetQueryParameters();
    const std::string maskText = ArchiveBrowsing::GetQueryParameter(query, "file_mode_exclude_mask", "0x0");
    // strtoull sets errno on overflow but never clears it, so it must be zero beforehand for the
    // ERANGE test to mean anything.
    errno = 0;
    char* end = nullptr;
    const unsigned long long expected = std::strtoull(maskText.c_str(), &end, 16);
    // Unreadable means no digits at all or a value beyond 64 bits. Trailing text is ignored: "1fz"
    // reads as 0x1f, which is 31.
    const bool readable = end != maskText.c_str() && errno != ERANGE;
    // A marker value: the mask reader must leave the caller's errno as it found it, whether it
    // returns or throws, which is checked after the try block.
    errno = 77;
    try
    {
        FUZZ_CHECK(ArchiveBrowsing::GetFileModeExcludeMask(query) == expected && readable);
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(!readable && error.Code() == kInvalidParameter);
    }
    FUZZ_CHECK(errno == 77);

    const std::string order = ArchiveBrowsing::GetQueryParameter(query, "order", "");
    try
    {
        const ArchiveBrowsing::Sorting sorting = ArchiveBrowsing::GetSorting(order);
        if (order.empty())
            FUZZ_CHECK(sorting.field == 0 && sorting.ascending == 1);
        else
        {
            static const char* const kFields[] = {"name", "size", "lastChange"};
            // Must come before the lookup below, which uses field - 1 as an index into three
            // names.
            FUZZ_CHECK(sorting.field >= 1 && sorting.field <= 3);
            const std::string field = kFields[sorting.field - 1];
            // Rebuilds the text from the result, so the match is exact: field 2 descending can
            // only have come from "desc(size)", and other letter case or extra blanks must be
            // refused.
            FUZZ_CHECK(order == (sorting.ascending ? "asc(" : "desc(") + field + ")");
        }
    }
    catch (const Common::Error& error)
    {
        FUZZ_CHECK(!order.empty() && error.Code() == kInvalidParameter);
    }
}

void CheckSelfService(const std::string& home, const std::string& path)
{
    ArchiveBrowsing::AttributeMap attributes;
    Json::Value profiles(Json::arrayValue);
    Json::Value profile(Json::objectValue);
    profile["UserID"] = "u";
    profile["HomeDir"] = home;
    profiles.append(profile);
    attributes["user-profile-list"] = Strings::StringFromUtf8(Json::FastWriter().write(profiles).c_str());
    // The home is compared as read back from the attributes, because arbitrary bytes may not
    // survive the JSON and string conversions unchanged.
    const std::string recorded = GetUserHomeDirectory("u", attributes);
    try
    {
        CheckSelfServicePath(path, "u", attributes);
        FUZZ_CHECK(!recorded.empty() && path.compare(0, recorded.size(), recorded) == 0);
        std::size_t start = 0;
        // Walks the components between separators of either kind. For "a/../b" the starts are 0, 2
        // and 5, and the second component is the one that would fail. Using <= lets the empty
        // component after a trailing separator be visited; start then moves past the size and the
        // loop ends.
        while (start <= path.size())
        {
            const std::size_t stop = path.find_first_of("/\\", start);
            const std::size_t length = (stop == std::string::npos ? path.size() : stop) - start;
            FUZZ_CHECK(path.compare(start, length, "..") != 0);
            start += length + 1;
        }
    }
    catch (const Common::Error& error)
    {
        // Only the code of a refusal is checked, not whether the path deserved it.
        FUZZ_CHECK(error.Code() == kInvalidParameter);
    }
}

} // namespace

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const std::string home = data.ConsumeRandomLengthString(24);
    const std::string path = data.ConsumeRandomLengthString(48);
    const std::string query = data.ConsumeRandomLengthString(96);
    const std::string body = data.ConsumeRemainingBytesAsString();
    CheckSelfService(home, path);
    CheckQuery(query);
    Json::Value parsed;
    // Member lookup by name needs an object, so other JSON values are skipped.
    if (Json::Reader().parse(body, parsed) && parsed.isObject())
        CheckGuidReaders(parsed);
    return 0;
}
