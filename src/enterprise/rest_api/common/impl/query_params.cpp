/*
 * Turns the text of query parameters into typed values: booleans, unsigned numbers, GUIDs and sort
 * orders. Each converter either returns a complete value or throws through ThrowInvalidValue, so
 * callers have no error flag to test. Where the code compares text itself the match is exact and
 * case-sensitive: "True" is accepted, "TRUE" throws.
 */
#include "enterprise/rest_api/common/query_params.h"

#include "core/strings/strings.h"
#include "enterprise/rest_api/common/errors.h"

namespace
{

constexpr const char* kUnitPath = "enterprise/rest_api/common/impl/query_params";

[[noreturn]] void ThrowInvalidValue(const std::string& value, const char* details, const char* function,
                                    uint32_t line)
{
    throw RestApi::MakeInvalidParameterError(Common::MakeLineTag(kUnitPath, function, line), value.c_str(),
                                             details);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The text between the prefix and a closing ")" at the end; false when the value has not that shape.
bool Argument(const std::string& value, const std::string& prefix, std::string& out)
{
    // The size test also keeps back() from being called on an empty value.
    if (!StartsWith(value, prefix.c_str()) || value.size() <= prefix.size() || value.back() != ')')
        return false;
    // For "asc(name)", 9 characters with a prefix of 4, this takes 9 - 4 - 1 = 4 characters from
    // index 4: "name". "asc()" matches too and gives an empty field.
    out = value.substr(prefix.size(), value.size() - prefix.size() - 1);
    return true;
}

} // namespace

bool ToBool(const std::string& value)
{
    if (value == "true" || value == "True" || value == "1")
        return true;
    if (value == "false" || value == "False" || value == "0")
        return false;
    ThrowInvalidValue(value, "value must be 'true|True|1' or 'false|False|0'.", "ToBool", 22);
}

uint64_t ToNumber(const std::string& value)
{
    uint64_t number = 0;
    if (!Common::StringToUInt64(number, value.c_str(), 10))
        ThrowInvalidValue(value, "value must be a positive integer", "ToNumber", 30);
    return number;
}

Common::Guid ToGuid(const std::string& value)
{
    Common::Guid guid{};
    if (!Common::Guid::Parse(guid, value.c_str()))
        ThrowInvalidValue(value, "value must be a GUID", "ToGuid", 38);
    return guid;
}

SortFunc ToSortFunc(const std::string& value)
{
    SortFunc sort{std::string(), true};
    if (StartsWith(value, "asc("))
    {
        // A value such as "asc(name" fails here, skips the desc branch and reaches the throw at
        // the end.
        if (Argument(value, "asc(", sort.field))
            return sort;
    }
    else if (Argument(value, "desc(", sort.field))
    {
        sort.ascending = false;
        return sort;
    }
    ThrowInvalidValue(value, "value must be 'asc(field)' or 'desc(field)'", "ToSortFunc", 48);
}
