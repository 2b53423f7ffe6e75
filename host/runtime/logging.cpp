// The host's logging library: one line per record on standard error.
#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "logging/logging_api.h"

extern "C" {

bool Logging_CheckLevel(const char*, uint32_t)
{
    return true;
}

void Logging_BuildLineTag(Logging::Tag* out, const char* path, const char* function, uint32_t line)
{
    *out = Logging::Tag{path, function, line};
}

void Logging_LogWithTag(const char* module, uint32_t level, const char* format, va_list* arguments,
                        Logging::Tag)
{
    char text[4096];
    va_list copy;
    va_copy(copy, *arguments);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    std::fprintf(stderr, "%u %s: %s\n", level, module ? module : "", text);
}

void Logging_LogEnterSection(uint32_t, const char*, Logging::SectionContext*, const char*, va_list*, Logging::Tag)
{
}

void Logging_LogLeaveSection(uint32_t, const char*, Logging::SectionContext*, bool, Logging::Tag)
{
}
}
