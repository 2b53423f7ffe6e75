#include "ext/include/logging/bind.h"

#include "logging/logging_api.h"

namespace Logging
{
namespace
{

// Binds constructed in this process; only the first one registers. Never lowered.
uint32_t g_constructedBinds = 0;

} // namespace

Bind::Bind() : registered_(false)
{
    if (g_constructedBinds++ == 0)
    {
        CompositeTraceLogic::Register(this);
        registered_ = true;
    }
}

Bind::~Bind()
{
    if (registered_)
        CompositeTraceLogic::Unregister(this);
}

void Bind::TraceMessage(int32_t level, uint16_t facility, uint16_t number, const char16_t* text)
{
    TraceMessage(int64_t{0}, level, facility, number, text);
}

void Bind::TraceMessage(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                        const char16_t* text)
{
    Logging_GetTracer()->TraceMessage(source, level, facility, number, text);
}

void Bind::TraceData(int32_t level, uint16_t facility, uint16_t number, const char16_t* text, uint64_t value,
                     uint32_t extra)
{
    TraceData(int64_t{0}, level, facility, number, text, value, extra);
}

void Bind::TraceData(int64_t source, int32_t level, uint16_t facility, uint16_t number, const char16_t* text,
                     uint64_t value, uint32_t extra)
{
    Logging_GetTracer()->TraceData(source, level, facility, number, text, value, extra);
}

void Bind::TraceError(int32_t level, const Common::Error& error)
{
    TraceError(int64_t{0}, level, error);
}

// The tracer's error entry takes a module text, not a source: trace events name no module.
void Bind::TraceError(int64_t, int32_t level, const Common::Error& error)
{
    Logging_GetTracer()->TraceError(nullptr, level, error);
}

} // namespace Logging
