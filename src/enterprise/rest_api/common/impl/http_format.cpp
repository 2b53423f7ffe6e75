// JSON request and response bodies.
#include "enterprise/rest_api/common/http_format.h"

#include <json/reader.h>

#include "enterprise/common/strings/strings.h"

namespace
{

constexpr const char* kUnitPath = "enterprise/rest_api/common/impl/http_format";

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

std::vector<std::string>& SplitString(const std::string& text, char separator, std::vector<std::string>& out)
{
    size_t start = 0;
    for (size_t found; (found = text.find(separator, start)) != std::string::npos; start = found + 1)
        out.push_back(text.substr(start, found - start));
    out.push_back(text.substr(start));
    return out;
}

} // namespace RestApi

Json::Value GetJsonBody(const std::string& text, const RestApi::JsonTypeSet& types)
{
    Json::Reader reader;
    Json::Value root;
    if (!reader.parse(text, root, true))
    {
        const std::string message = "Failed to parse request json: " + reader.getFormattedErrorMessages();
        throw Common::Error::CreateWithMessage(RestApi::kBadRequestBodyCode, message.c_str(),
                                               Common::MakeLineTag(kUnitPath, "GetJsonBody", 105));
    }
    if (types.count(root.type()))
        return root;
    const std::string message =
        Strings::FormatPlaceholders("Body type mismatch. Expected one of '{0}' types. Actual type is '{1}'.",
                                    {RestApi::JsonTypeNames(types), RestApi::JsonTypeName(root.type())});
    throw Common::Error::CreateWithMessage(RestApi::kInvalidParameterCode, message.c_str(),
                                           Common::MakeLineTag(kUnitPath, "GetJsonBody", 112));
}
