#pragma once

#include <cstdint>

#include "core/common/error.h"

namespace TestSupport
{

// An error of a record kind of its own, with the message "props" and the given comma-separated
// property names. Values: "field" u"n\u00e4me" and "none" u"" (UTF-16), "uri" "/caf\xc3\xa9" and
// "blank" "" (8-bit), "status" 404 and "delta" -1 (integers); any other name is the integer 0.
// The kind cannot clone its records.
Common::Error MakePropertyError(uint32_t code, const Common::LineTag& tag, const char* names);

} // namespace TestSupport
