#pragma once

#include <json/value.h>

#include <string>
#include <vector>

#include "core/common/string.h"

// Typed reads of token members. Unlike jsoncpp's asString, numbers are never taken as text.
namespace Network
{
namespace JWT
{

// Null, an empty array or an empty object: the member is skipped.
inline bool IsAbsent(const Json::Value& value)
{
    return value.empty();
}

// A string's bytes, "true" or "false" for a boolean, nothing for null; other types raise
// jsoncpp's conversion exception.
std::string ReadBytes(const Json::Value& value);

// ReadBytes converted from UTF-8; a zero byte or invalid UTF-8 fails with the invalid-token error.
Common::String ReadText(const Json::Value& value);
// The same for bytes already in hand.
Common::String ReadText(const std::string& bytes);

// Each element of an array or member value of an object as text; any other value as one text.
std::vector<Common::String> ReadTexts(const Json::Value& value);

} // namespace JWT
} // namespace Network
