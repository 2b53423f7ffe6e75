#pragma once

#include <cstdint>

#include "core/common/line_tag.h"
#include "logging/logging_api.h"

namespace Logging
{

// Writes one printf-style line through the host's logging library when the level passes.
// A null format is reported through the safe assertion and nothing is written.
void LogFormat(uint32_t level, const char* module, const char* format, Tag tag, ...)
    __attribute__((format(printf, 3, 5)));
void LogFormat(uint32_t level, const char* module, const char* format, Common::LineTag tag, ...)
    __attribute__((format(printf, 3, 5)));

inline Tag MakeTag(const char* path, const char* function, uint32_t line)
{
    Tag tag;
    Logging_BuildLineTag(&tag, path, function, line);
    return tag;
}

inline Tag MakeTag(const Common::LineTag& tag)
{
    return MakeTag(tag.path, tag.function, tag.line);
}

// A scoped log section: entry and leave are written when the level was enabled at construction.
class Section
{
public:
    Section(const char* module, uint32_t level, Tag tag)
        : module_(module), level_(level), enabled_(Logging_CheckLevel(module, level)), tag_(tag), context_()
    {
    }
    Section(const char* module, uint32_t level, const Common::LineTag& tag)
        : Section(module, level, MakeTag(tag))
    {
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    ~Section();

    // Opens the section; a null format opens it without an entry text.
    void Enter(const char* format = nullptr, ...) __attribute__((format(printf, 2, 3)));

private:
    const char* module_;
    uint32_t level_;
    bool enabled_;
    Tag tag_;
    SectionContext context_;
};

} // namespace Logging

#define LOGGING_TAG() ::Logging::MakeTag(__FILE__, __func__, __LINE__)
