#pragma once

#include <cstdint>

#include "core/common/line_tag.h"
#include "logging/logging_api.h"

namespace Logging
{

// Writes one printf-style line through the host's logging library when the level passes.
void LogFormat(uint32_t level, const char* module, const char* format, Tag tag, ...)
    __attribute__((format(printf, 3, 5)));
void LogFormat(uint32_t level, const char* module, const char* format, const Common::LineTag& tag, ...)
    __attribute__((format(printf, 3, 5)));

inline Tag MakeTag(const char* path, const char* function, uint32_t line)
{
    Tag tag;
    Logging_BuildLineTag(&tag, path, function, line);
    return tag;
}

} // namespace Logging

#define LOGGING_TAG() ::Logging::MakeTag(__FILE__, __func__, __LINE__)
