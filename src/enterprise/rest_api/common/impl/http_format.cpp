// JSON request and response bodies.
#include "enterprise/rest_api/common/http_format.h"

#include <json/reader.h>

#include "core/common/time/datetime.h"
#include "core/common/time/time_format_iso.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace
{

constexpr const char* kUnitPath = "enterprise/rest_api/common/impl/http_format";
constexpr uint16_t kNoContent = 204;

// The JSON text of the body as the response's body. A 204 answer gets no body whatever the caller
// wrote: HTTP forbids it, and on a kept-alive connection it would be read as the next response.
std::unique_ptr<Http::Response> MakeWrittenResponse(uint32_t status, const RestApi::HeaderMap& headers,
                                                    std::string text)
{
    const auto code = static_cast<uint16_t>(status);
    std::unique_ptr<Http::Body> content;
    if (code != kNoContent)
        content = std::make_unique<Http::StringBody>(std::move(text));
    return std::make_unique<Http::SimpleResponse>(code, Http::StdMapHeaders(headers), std::move(content));
}

std::unique_ptr<Http::Response> MakeTextResponse(uint32_t status, const RestApi::HeaderMap& headers,
                                                 const Json::Value& body)
{
    return MakeWrittenResponse(status, headers,
                               static_cast<uint16_t>(status) != kNoContent ? RestApi::WriteJson(body) : std::string());
}

const RestApi::HeaderMap kJsonHeaders{{"Content-Type", "application/json"}};

} // namespace

namespace RestApi
{

std::string JsonTypeName(Json::ValueType type)
{
    switch (type)
    {
    case Json::nullValue: return "null";
    case Json::intValue: return "int";
    case Json::uintValue: return "uint";
    case Json::realValue: return "real";
    case Json::stringValue: return "string";
    case Json::booleanValue: return "boolean";
    case Json::arrayValue: return "array";
    case Json::objectValue: return "object";
    default: return "unknown";
    }
}

std::string JsonTypeNames(const JsonTypeSet& types)
{
    std::string names;
    for (Json::ValueType type : types)
    {
        if (!names.empty())
            names += ", ";
        names += JsonTypeName(type);
    }
    return names;
}

std::string GetBodyText(const Http::Request& request)
{
    Http::Body& body = *request.GetBody();
    const size_t size = body.Size();
    const uint8_t* data = body.Data(size);
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

std::unique_ptr<Http::Response> MakeJsonResponse(uint32_t status, const Json::Value& body, HeaderMap headers)
{
    headers["Content-Type"] = "application/json";
    return MakeTextResponse(status, headers, body);
}

std::unique_ptr<Http::Response> MakeWrittenJsonResponse(uint32_t status, std::string text)
{
    return MakeWrittenResponse(status, kJsonHeaders, std::move(text));
}

std::unique_ptr<Http::Response> MakeErrorResponse(uint32_t status, const Common::Error& error)
{
    std::string text;
    AppendErrorDocument(text, error);
    text += '\n';
    return MakeWrittenJsonResponse(status, std::move(text));
}

std::unique_ptr<Http::Response> MakeErrorResponse(uint32_t status, const HeaderMap& headers,
                                                  const Common::Error& error)
{
    return MakeTextResponse(status, headers, ErrorToJson(error));
}

std::unique_ptr<Http::Response> MakeMappedErrorResponse(const Common::Error& error)
{
    return MakeErrorResponse(error.Failed() ? ErrorToHttpStatus(error) : 200, error);
}

std::unique_ptr<Http::Response> MakeRestErrorResponse(const Error& error)
{
    return MakeTextResponse(error.status, kJsonHeaders, error.body);
}

Json::Value DateTimeToJson(const Common::DateTime& time)
{
    if (!time.IsValid())
        return Json::Value();
    const Common::TimeFormatISO format(Common::TimeFormatISO::kDateTime, Common::TimeFormatISO::kWithZone, true);
    Common::String text;
    format.Format(time, text);
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t unit : text)
        bytes.push_back(static_cast<char>(unit)); // the text is ASCII
    return Json::Value(bytes);
}

Json::Value TimeToJson(int64_t secondsSince1970)
{
    return DateTimeToJson(Common::DateTime(Common::DateTime::kUtc, secondsSince1970, 0));
}

std::vector<std::string>& SplitString(const std::string& text, char separator, std::vector<std::string>& out)
{
    size_t start = 0;
    for (size_t found; (found = text.find(separator, start)) != std::string::npos; start = found + 1)
        out.push_back(text.substr(start, found - start));
    out.push_back(text.substr(start));
    return out;
}

} // namespace RestApi

Json::Value GetJsonBody(const Http::Request& request, const RestApi::JsonTypeSet& types)
{
    return GetJsonBody(RestApi::GetBodyText(request), types);
}

namespace
{

// False with the reader's messages when the text does not parse. A member name given twice in one object
// does not parse either: a check reading one copy and an action reading the other would disagree.
// Nesting beyond the reader's limit makes it throw instead of answering false: that too is a body that
// does not parse.
bool Parse(const std::string& text, Json::Value& root, std::string& errors)
{
    // The plain reader decides what parses (the strict one would also take "+1" and a byte-order mark);
    // the strict one, which accepts all the plain one does, only looks for a repeated name.
    static const Json::CharReaderBuilder kNoRepeats = []
    {
        Json::CharReaderBuilder builder;
        builder["rejectDupKeys"] = true;
        return builder;
    }();
    Json::Reader reader;
    try
    {
        if (!reader.parse(text, root, true))
        {
            errors = reader.getFormattedErrorMessages();
            return false;
        }
        const std::unique_ptr<Json::CharReader> strict(kNoRepeats.newCharReader());
        Json::Value copy;
        return strict->parse(text.data(), text.data() + text.size(), &copy, &errors);
    }
    catch (const Json::Exception& failure)
    {
        errors = failure.what();
    }
    return false;
}

constexpr Common::LineTag kTextTag = Common::MakeLineTag(kUnitPath, "GetJsonBody", 108);

// Every text of the body, names and values, holds no zero unit and is well-formed UTF-8; a refusal names
// the member (the array's member for its elements).
void CheckTexts(const Json::Value& value, const std::string& name)
{
    if (value.isString())
    {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        RestApi::RequireWellFormedText(kTextTag, begin, static_cast<size_t>(end - begin), name);
        return;
    }
    if (value.isArray())
    {
        for (const Json::Value& element : value)
            CheckTexts(element, name);
        return;
    }
    if (!value.isObject())
        return;
    for (auto member = value.begin(); member != value.end(); ++member)
    {
        const std::string key = member.name();
        RestApi::RequireWellFormedText(kTextTag, key.data(), key.size(), RestApi::ShownText(key));
        CheckTexts(*member, key);
    }
}

} // namespace

Json::Value GetJsonBody(const std::string& text, const RestApi::JsonTypeSet& types)
{
    Json::Value root;
    std::string errors;
    if (!Parse(text, root, errors))
    {
        const std::string message = "Failed to parse request json: " + errors;
        throw Common::Error::CreateWithMessage(RestApi::kBadRequestBodyCode, message.c_str(),
                                               Common::MakeLineTag(kUnitPath, "GetJsonBody", 105));
    }
    if (types.count(root.type()))
    {
        CheckTexts(root, std::string());
        return root;
    }
    const std::string message =
        Strings::FormatPlaceholders("Body type mismatch. Expected one of '{0}' types. Actual type is '{1}'.",
                                    {RestApi::JsonTypeNames(types), RestApi::JsonTypeName(root.type())});
    throw Common::Error::CreateWithMessage(RestApi::kInvalidParameterCode, message.c_str(),
                                           Common::MakeLineTag(kUnitPath, "GetJsonBody", 112));
}
