#pragma once

#include <cstddef>
#include <string>

#include "core/common/error.h"

namespace RestApi
{

// Invalid-parameter errors (0x2900002, answered 400) at the caller's tag; the callers throw them.
// "Invalid parameter: " + name + "\nDetails: " + details + "\n"; a null piece ends the message there.
Common::Error MakeInvalidParameterError(const Common::LineTag& tag, const char* name, const char* details);
// The invalid-parameter error with the details "Requested page is not found.".
Common::Error MakePageNotFoundError(const Common::LineTag& tag, const char* name);
// "Required parameter '" + name + "' is not found."
Common::Error MakeRequiredParameterNotFoundError(const Common::LineTag& tag, const char* name);

// Throws the invalid-parameter error naming the member when the text holds a zero byte or is not
// well-formed UTF-8: no host call may see a shortened or ambiguous path, name or id.
void RequireWellFormedText(const Common::LineTag& tag, const char* bytes, size_t size, const std::string& name);

// The text as it can be shown in an answer: each zero byte and each bad sequence becomes U+FFFD.
std::string ShownText(const std::string& bytes);

} // namespace RestApi
