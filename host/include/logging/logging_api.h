#pragma once

// The host's logging library.

#include <cstdarg>
#include <cstdint>

namespace Logging
{

// The logging library's source position, passed by value.
struct Tag
{
    const char* path;
    const char* function;
    uint32_t line;
};

// A scoped section's context, owned by the caller and read only by the logging library.
struct SectionContext
{
    uint64_t startNanoseconds;
    uint64_t reserved[3];
};

} // namespace Logging

extern "C" {
bool Logging_CheckLevel(const char* module, uint32_t level);
void Logging_BuildLineTag(Logging::Tag* out, const char* path, const char* function, uint32_t line);
void Logging_LogWithTag(const char* module, uint32_t level, const char* format, va_list* arguments,
                        Logging::Tag tag);
void Logging_LogEnterSection(uint32_t level, const char* module, Logging::SectionContext* context,
                             const char* format, va_list* arguments, Logging::Tag tag);
void Logging_LogLeaveSection(uint32_t level, const char* module, Logging::SectionContext* context,
                             bool byException, Logging::Tag tag);
}
