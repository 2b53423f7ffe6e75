/*
 * Checks how a GUID is read from a request path and how file type numbers are named. FromPath
 * fills a request with a whole path and an optional third text, then calls ExtractGuidFromUri,
 * which takes the third text if there is one and the last path segment otherwise.
 */
#include <gtest/gtest.h>

#include "enterprise/rest_api/common/utils.h"
#include "services/http/host_request.h"
#include "support/error_capture.h"

namespace
{

constexpr const char* kGuid = "12345678-9ABC-4DEF-0123-456789ABCDEF";

// The name session_id passed here returns in the refusal message, which does not quote the refused
// text.
Common::Guid FromPath(const std::string& whole, const std::string& third = "")
{
    StandIn::HostRequest request;
    Http::UriPath path;
    path.text1 = whole;
    path.text3 = third;
    request.GetUri().SetPath(path);
    return ExtractGuidFromUri(request, "session_id");
}

TEST(ExtractGuidFromUri, ReadsTheThirdTextOrTheLastSegment)
{
    EXPECT_EQ(Common::Guid::ToString(FromPath("/api/x/browse_sessions/12345678-9abc-4def-0123-456789abcdef")),
              kGuid);
    // The last segment is no GUID, so success shows that the third text is preferred.
    EXPECT_EQ(Common::Guid::ToString(FromPath("/anything", kGuid)), kGuid);
}

TEST(ExtractGuidFromUri, RefusesWhatIsNotAGuid)
{
    struct Case
    {
        const char* whole;
        const char* third;
    };
    // The fourth row ends in a valid GUID but has "other" as its third text: a bad third text is
    // refused without falling back to the segment.
    const Case cases[] = {
        {"/api/x/browse_sessions/", ""},
        {"12345678-9ABC-4DEF-0123-456789ABCDEF", ""}, // no "/": nothing to read
        {"/api/x/12345678-9ABC-4DEF-0123-456789ABCDE", ""},
        {"/api/x/12345678-9ABC-4DEF-0123-456789ABCDEF", "other"},
        // GUID syntax that does not read must not become the nil GUID
        {"/api/x/{12345678-9ABC-4DEF-0123-456789ABCDEF}", ""},
        {"/api/x/12345678 9ABC 4DEF 0123 456789ABCDEF", ""},
    };
    for (const Case& c : cases)
    {
        const Common::Error error = RestTest::ErrorOf([&] { FromPath(c.whole, c.third); });
        EXPECT_EQ(RestTest::MessageOf(error), "Invalid parameter: session_id\nDetails: Not a GUID\n") << c.whole;
        ASSERT_NE(error.Head(), nullptr);
        EXPECT_STREQ(error.Head()->tag.function, "ExtractGuidFromUri");
        EXPECT_EQ(error.Head()->tag.line, 84u);
    }
}

TEST(FileTypeName, TableBoundaries)
{
    // 8 and 0x7F lie just inside the gap between two groups of names, and 0x9D is one past the
    // last name. The largest value checks that a number far outside the table still gets an
    // answer.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "regular"},
        {7, "fileDeduplicated"},
        {8, "unknown"},
        {0x7F, "unknown"},
        {0x80, "directory"},
        {0x8E, "netShare"},
        {0x97, "directorySymbolicLink"},
        {0x9C, "logDirectory"},
        {0x9D, "unknown"},
        {0xFFFFFFFF, "unknown"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_STREQ(RestApi::FileTypeName(type), name) << type;
}

} // namespace
