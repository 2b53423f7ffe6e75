#pragma once

#include <cstdint>

namespace SafeAssert
{

// Reports a failed consistency check with the process's configured actions, then returns.
// False when reporting is disabled or a debugger trap was taken.
bool Report(const char* expression, const char* file, int line, const char* message);
bool AssertionFailed(const char* expression, const char* file, int32_t line);

// Number of reports made in this process (tests read it).
uint64_t ReportCount();

} // namespace SafeAssert

// Evaluates to the condition; a false condition is reported and the caller goes on with its fallback.
#define SAFE_ASSERT(condition) \
    ((condition) ? true : (::SafeAssert::AssertionFailed(#condition, __FILE__, __LINE__), false))
