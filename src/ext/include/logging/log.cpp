/*
 * Passes printf-style lines and scoped section events to the host logging library as a format and
 * a va_list. A Section fixes at construction whether it logs; Enter and the destructor both follow
 * that one decision.
 */
#include "ext/include/logging/log.h"

#include <cstdarg>
#include <exception>

#include "core/common/safe_assert.h"

namespace Logging
{
namespace
{

// Reports a null format; handing it on would crash the logging library.
bool FormatMissing(const char* format)
{
    if (format)
        return false;
    SafeAssert::AssertionFailed("format", "ext/include/logging/log", 251);
    return true;
}

} // namespace

void LogFormat(uint32_t level, const char* module, const char* format, Tag tag, ...)
{
    if (FormatMissing(format))
        return;
    // va_start works only inside the variadic function itself, so each overload opens and closes
    // its own list.
    va_list arguments;
    va_start(arguments, tag);
    Logging_LogWithTag(module, level, format, &arguments, tag);
    va_end(arguments);
}

void LogFormat(uint32_t level, const char* module, const char* format, Common::LineTag tag, ...)
{
    if (FormatMissing(format))
        return;
    va_list arguments;
    va_start(arguments, tag);
    Logging_LogWithTag(module, level, format, &arguments, MakeTag(tag));
    va_end(arguments);
}

void Section::Enter(const char* format, ...)
{
    if (!enabled_)
        return;
    va_list arguments;
    va_start(arguments, format);
    Logging_LogEnterSection(level_, module_, &context_, format, &arguments, tag_);
    va_end(arguments);
}

Section::~Section()
{
    // The flag tells the library that the section is being left while an exception unwinds the
    // stack.
    if (enabled_)
        Logging_LogLeaveSection(level_, module_, &context_, std::uncaught_exceptions() > 0, tag_);
}

} // namespace Logging
