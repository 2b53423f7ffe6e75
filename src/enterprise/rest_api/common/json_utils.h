#pragma once

#include <string>

#include <json/value.h>

// Readers of request-body members. A member read as text: a string gives its bytes, null "", a boolean
// "true" or "false"; numbers, arrays and objects throw std::runtime_error "Type is not convertible to
// string". A body that is neither an object nor null throws the required-parameter error for the name.

// The optional text member, or the default when the body has no such member.
std::string GetValue(const Json::Value& object, const char* name, std::string defaultValue);

// The required member, as text or as the JSON value itself; a missing one throws the required-parameter
// error for the name.
template <typename T>
T Get(const Json::Value& object, const char* name);

template <>
std::string Get<std::string>(const Json::Value& object, const char* name);
template <>
Json::Value Get<Json::Value>(const Json::Value& object, const char* name);

namespace RestApi
{
// A member's text by the rule above.
std::string MemberText(const Json::Value& member);
} // namespace RestApi
