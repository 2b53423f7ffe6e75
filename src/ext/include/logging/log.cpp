#include "ext/include/logging/log.h"

#include <cstdarg>

#include "core/common/safe_assert.h"

namespace Logging
{

void LogFormat(uint32_t level, const char* module, const char* format, Tag tag, ...)
{
    if (!format)
    {
        SafeAssert::AssertionFailed("format", "ext/include/logging/log", 251);
        return; // the logging library would crash on it
    }
    va_list arguments;
    va_start(arguments, tag);
    Logging_LogWithTag(module, level, format, &arguments, tag);
    va_end(arguments);
}

void LogFormat(uint32_t level, const char* module, const char* format, const Common::LineTag& tag, ...)
{
    if (!format)
    {
        SafeAssert::AssertionFailed("format", "ext/include/logging/log", 251);
        return;
    }
    va_list arguments;
    va_start(arguments, tag);
    Logging_LogWithTag(module, level, format, &arguments, MakeTag(tag.path, tag.function, tag.line));
    va_end(arguments);
}

} // namespace Logging
