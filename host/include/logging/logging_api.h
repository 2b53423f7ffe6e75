#pragma once

// The host's logging library.

#include <cstdarg>
#include <cstdint>

namespace Common
{
class Error;
}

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

// Receives the trace events of the add-on. The error entry takes the module text its callers log
// under (for example "rest_api"); a null module stands for the add-on's trace events.
class Tracer
{
public:
    virtual ~Tracer() = default;
    virtual void TraceMessage(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                              const char16_t* text) = 0;
    virtual void TraceData(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                           const char16_t* text, uint64_t value, uint32_t extra) = 0;
    virtual void TraceError(const char* module, int32_t level, const Common::Error& error) = 0;
};

} // namespace Logging

extern "C"
{
    // Never null; lives until the process ends.
    Logging::Tracer* Logging_GetTracer();
    // True when records of that module and level are written (level at or above the threshold).
    bool Logging_CheckLevel(const char* module, uint32_t level);
    void Logging_BuildLineTag(Logging::Tag* out, const char* path, const char* function, uint32_t line);
    // Writes one line when the level passes the threshold.
    void Logging_LogWithTag(const char* module, uint32_t level, const char* format, va_list* arguments,
                            Logging::Tag tag);
    // Sections are written whatever the threshold: the caller checked the level when it built the section.
    // A null format opens a section without an entry text.
    void Logging_LogEnterSection(uint32_t level, const char* module, Logging::SectionContext* context,
                                 const char* format, va_list* arguments, Logging::Tag tag);
    void Logging_LogLeaveSection(uint32_t level, const char* module, Logging::SectionContext* context,
                                 bool byException, Logging::Tag tag);
}
