#pragma once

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

} // namespace RestApi
