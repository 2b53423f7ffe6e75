#pragma once

#include <string>

#include <json/value.h>

// The member of a JSON object; throws the required-parameter error when the object has no such member
// (a value that is not an object has none).
const Json::Value& Required(const Json::Value& object, const char* name);

namespace Json
{

// Reads a string member; any other type throws the invalid-parameter error "Type mismach." /
// "String expected.".
const Value& operator>>(const Value& member, std::string& out);

} // namespace Json
