#pragma once

#include <cstdint>
#include <string>

#include "core/common/error.h"
#include "core/common/line_tag.h"
#include "core/common/string.h"

namespace Common
{

// "%llu" and "0x%llx".
std::string UInt64ToString(uint64_t value);
std::string UInt64ToHexString(uint64_t value);

// The id in hexadecimal, then ", path:line" and ", function" for the parts the tag has.
std::string LineTagToString(const LineTag& tag);
// LineTagToString's text appended.
void AppendLineTag(std::string& out, const LineTag& tag);

// The localised multi-line text of the whole chain, head first: code, message, source position and
// properties of each record.
String FormatErrorText(const Error& error);
// The text of the error's head record alone.
String FormatErrorRecord(const Error& error, bool head);

} // namespace Common
