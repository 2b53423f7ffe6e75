/*
 * Checked access to JSON values: a lookup that finds nothing and a value of the wrong type both
 * end in a thrown REST API error.
 */
#include "enterprise/rest_api/common/json_members.h"

#include <cstring>

#include "enterprise/rest_api/common/errors.h"

const Json::Value& Required(const Json::Value& object, const char* name)
{
    const Json::Value* member = nullptr;
    // A null, array or scalar body skips the lookup and so reports the member as missing.
    if (object.isObject() && name)
        member = object.find(name, name + std::strlen(name));
    if (!member)
        throw RestApi::MakeRequiredParameterNotFoundError(COMMON_LINE_TAG(), name);
    return *member;
}

namespace Json
{

const Value& operator>>(const Value& member, std::string& out)
{
    if (!member.isString())
        throw RestApi::MakeInvalidParameterError(COMMON_LINE_TAG(), "Type mismach.", "String expected.");
    out = member.asString();
    return member;
}

} // namespace Json
