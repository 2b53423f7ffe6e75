/*
 * Looks up members of a JSON body and turns them into text or a copied value. The lookups share
 * one search that tells a malformed body from an absent member; the required reads then throw on
 * absence, while the read with a default falls back to it.
 */
#include "enterprise/rest_api/common/json_utils.h"

#include <cstring>
#include <stdexcept>

#include "enterprise/rest_api/common/errors.h"

namespace
{

constexpr char kSource[] = "enterprise/rest_api/common/json_utils";

// The member of that name, or null when the body has none; a body that is neither object nor null throws.
const Json::Value* FindMember(const Json::Value& object, const char* name, const char* function, uint32_t line)
{
    if (!object.isObject() && !object.isNull())
        throw RestApi::MakeRequiredParameterNotFoundError(Common::MakeLineTag(kSource, function, line), name);
    if (object.isNull())
        return nullptr;
    return object.find(name, name + std::strlen(name));
}

const Json::Value& RequiredMember(const Json::Value& object, const char* name)
{
    const Json::Value* member = FindMember(object, name, "Get", 254);
    if (!member)
        throw RestApi::MakeRequiredParameterNotFoundError(Common::MakeLineTag(kSource, "Get", 257), name);
    return *member;
}

} // namespace

namespace RestApi
{

std::string MemberText(const Json::Value& member)
{
    switch (member.type())
    {
    case Json::stringValue:
    {
        // Built from the begin and end pointers, so a zero byte inside the string does not cut it
        // short.
        const char* begin = nullptr;
        const char* end = nullptr;
        member.getString(&begin, &end);
        return begin ? std::string(begin, end) : std::string();
    }
    case Json::nullValue:
        return std::string();
    case Json::booleanValue:
        return member.asBool() ? "true" : "false";
    default:
        // Numbers, arrays and objects land here, so a member holding 5 throws instead of giving
        // "5".
        throw std::runtime_error("Type is not convertible to string");
    }
}

} // namespace RestApi

std::string GetValue(const Json::Value& object, const char* name, std::string defaultValue)
{
    const Json::Value* member = FindMember(object, name, "GetValue", 272);
    // The default stands in for an absent member only: one that is present but null gives an empty
    // string.
    return member ? RestApi::MemberText(*member) : defaultValue;
}

template <>
std::string Get<std::string>(const Json::Value& object, const char* name)
{
    return RestApi::MemberText(RequiredMember(object, name));
}

template <>
Json::Value Get<Json::Value>(const Json::Value& object, const char* name)
{
    return RequiredMember(object, name);
}
