/*
 * Builds the parameter errors of the REST handlers and checks or repairs text that came from a
 * request. The Make functions only return an error for the caller to throw, while
 * RequireWellFormedText throws by itself.
 */
#include "enterprise/rest_api/common/errors.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "core/strings/strings.h"
#include "enterprise/rest_api/common/http_format.h"

namespace RestApi
{

namespace
{

// The pieces in order, up to the first null one.
Common::Error MakeParameterError(const Common::LineTag& tag, std::initializer_list<const char*> pieces)
{
    std::string message;
    for (const char* piece : pieces)
    {
        // A null name leaves just "Invalid parameter: "; null details end the message after
        // "Details: ".
        if (!piece)
            break;
        message += piece;
    }
    return Common::Error::CreateWithMessage(kInvalidParameterCode, message.c_str(), tag);
}

} // namespace

Common::Error MakeInvalidParameterError(const Common::LineTag& tag, const char* name, const char* details)
{
    return MakeParameterError(tag, {"Invalid parameter: ", name, "\nDetails: ", details, "\n"});
}

Common::Error MakePageNotFoundError(const Common::LineTag& tag, const char* name)
{
    return MakeInvalidParameterError(tag, name, "Requested page is not found.");
}

Common::Error MakeRequiredParameterNotFoundError(const Common::LineTag& tag, const char* name)
{
    return MakeParameterError(tag, {"Required parameter '", name, "' is not found."});
}

void RequireWellFormedText(const Common::LineTag& tag, const char* bytes, size_t size, const std::string& name)
{
    // The name goes on as a C string and would be cut at a zero byte, so a name taken from a
    // request should first pass through ShownText, as the body check does for member names.
    if (!Strings::IsWellFormedText(bytes, size))
        throw MakeInvalidParameterError(tag, name.c_str(),
                                        "The text holds a zero character or is not well-formed UTF-8.");
}

std::string ShownText(const std::string& bytes)
{
    std::string shown;
    for (size_t at = 0; at < bytes.size();)
    {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        // The lead byte gives the expected sequence length; a stray continuation byte counts as 1
        // and then fails the check below.
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        length = std::min(length, bytes.size() - at);
        if (Strings::IsWellFormedText(bytes.data() + at, length))
        {
            shown.append(bytes, at, length);
            at += length;
        }
        else
        {
            shown += "\xEF\xBF\xBD";
            // Skipping a single byte lets reading resume at the next valid character. A text
            // ending in the cut sequence E2 82 therefore shows two replacement characters.
            ++at;
        }
    }
    return shown;
}

} // namespace RestApi
