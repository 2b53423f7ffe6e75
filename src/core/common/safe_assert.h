#pragma once

#include <cstdint>

namespace SafeAssert
{

// Reports a failed consistency check with the actions configured by "PELMORA_SAFE_ASSERT" (read on the
// first report), then returns. False when reporting is disabled or a debugger trap was taken.
bool Report(const char* expression, const char* file, int line, const char* message);
bool AssertionFailed(const char* expression, const char* file, int32_t line);

// Reports an unexpected system error number, naming this library's file.
void UnexpectedError(int error, const char* file, uint32_t line, const char* context);

// Calls back with each formatted frame of the calling thread's stack, innermost (index 0) first, until
// the callback answers false. The result is the callback's last answer; false without frames.
using BacktraceLineCallback = bool (*)(int index, const char* line, void* data);
bool PrintBacktrace(int maxFrames, BacktraceLineCallback callback, void* data);

// True when a tracer is attached to the process.
bool IsDebuggerPresent();

// The receiver of the "event" action: (level, facility, number, text). Unset, events are dropped.
using TraceHookFunction = void (*)(int32_t level, uint16_t facility, uint16_t number, const char* text);
void SetTraceHook(TraceHookFunction hook);

// Number of reports made in this process (tests read it).
uint64_t ReportCount();

} // namespace SafeAssert

// Evaluates to the condition; a false condition is reported and the caller goes on with its fallback.
#define SAFE_ASSERT(condition) \
    ((condition) ? true : (::SafeAssert::AssertionFailed(#condition, __FILE__, __LINE__), false))
