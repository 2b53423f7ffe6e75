#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "core/common/string.h"

namespace Json
{
class Value;
}

namespace StandIn
{

// Replaces the file in one step: a temporary file beside it, written and synced, renamed over it, and the
// folder synced. A failure leaves the old file as it was. Throws std::runtime_error naming the step.
void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode = 0600);

// Syncs a folder, so the names just made or moved in it last. Throws std::runtime_error.
void SyncFolder(const std::string& folder);

// Indented JSON, UTF-8 kept as is.
std::string JsonFileText(const Json::Value& value);

// Reads a JSON text as the stand-in's files are read (no comments, no repeated member names); false with
// the reader's message in error.
bool ParseJsonText(const std::string& text, Json::Value& value, std::string& error);

// Reads a JSON file; false with the reason in error when it is missing, unreadable or not JSON.
bool ReadJsonFile(const std::string& path, Json::Value& value, std::string& error);

// Readers of the stand-in's own files: an absent member (or null) gives the fallback, a member of another
// type throws std::runtime_error naming it.
namespace JsonRead
{
const Json::Value& Member(const Json::Value& object, const char* name);
std::string Utf8(const Json::Value& object, const char* name);
Common::String Text(const Json::Value& object, const char* name);
uint64_t Number(const Json::Value& object, const char* name, uint64_t fallback = 0);
uint32_t Number32(const Json::Value& object, const char* name, uint32_t fallback = 0);
int64_t Time(const Json::Value& object, const char* name);
bool Flag(const Json::Value& object, const char* name);
} // namespace JsonRead

} // namespace StandIn
