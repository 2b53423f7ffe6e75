#pragma once

#include <string>
#include <sys/types.h>

namespace Json
{
class Value;
}

namespace StandIn
{

// Replaces the file in one step: a temporary file beside it, written and synced, renamed over it, and the
// folder synced. A failure leaves the old file as it was. Throws std::runtime_error naming the step.
void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode = 0600);

// Indented JSON, UTF-8 kept as is.
std::string JsonFileText(const Json::Value& value);

// Reads a JSON file; false with the reason in error when it is missing, unreadable or not JSON.
bool ReadJsonFile(const std::string& path, Json::Value& value, std::string& error);

} // namespace StandIn
