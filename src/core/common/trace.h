#pragma once

#include <cstdint>

#include "core/common/non_copyable.h"

namespace Common
{

class Error;

// A trace sink: message, data and error events with a level, an event code split into facility and
// number, and a source (0 when the producer names none).
class TraceLogic : private NonCopyable
{
public:
    virtual ~TraceLogic() = default;
    virtual void TraceMessage(int32_t level, uint16_t facility, uint16_t number, const char16_t* text) = 0;
    virtual void TraceMessage(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                              const char16_t* text) = 0;
    virtual void TraceData(int32_t level, uint16_t facility, uint16_t number, const char16_t* text,
                           uint64_t value, uint32_t extra) = 0;
    virtual void TraceData(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                           const char16_t* text, uint64_t value, uint32_t extra) = 0;
    virtual void TraceError(int32_t level, const Error& error) = 0;
    virtual void TraceError(int64_t source, int32_t level, const Error& error) = 0;
    // True when the sink wants events below the level threshold too.
    virtual bool AcceptsAllLevels() = 0;
};

// Plain callbacks that receive trace events beside the sinks; any of them may be null.
struct TraceCallbacks
{
    void (*message)(int32_t level, uint16_t facility, uint16_t number, const char16_t* text);
    void (*data)(int32_t level, uint16_t facility, uint16_t number, const char16_t* text, uint64_t value,
                 uint32_t extra);
    void (*error)(int32_t level, const Error& error);
    void (*sourceMessage)(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                          const char16_t* text);
    void (*sourceData)(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                       const char16_t* text, uint64_t value, uint32_t extra);
    void (*sourceError)(int64_t source, int32_t level, const Error& error);
};

// The level threshold of trace delivery to sinks that do not accept all levels (2 at load).
void SetTraceLevel(int32_t level);
int32_t GetTraceLevel();

// A new[] copy of the text with each byte widened to one unit, or null for null; freed with delete[].
char16_t* AsciiToUtf16(const char* text);

// The safe assertion's event hook: dispatches the text as a message event without a source.
void TraceHook(int32_t level, uint16_t facility, uint16_t number, const char* text);

namespace Trace
{

void DispatchNoSource(int32_t level, uint16_t facility, uint16_t number, const char16_t* text);

} // namespace Trace

} // namespace Common

// The process-wide composite trace logic: created by the first registration, deleted when its last sink
// and callback record are gone. Not locked: sinks come and go at start-up and exit only.
namespace CompositeTraceLogic
{

void Register(Common::TraceLogic* logic);
void Unregister(Common::TraceLogic* logic);
void RegisterCallbacks(const void* key, const Common::TraceCallbacks& callbacks);
void UnregisterCallbacks(const void* key);

// Delivers a message event; nothing happens while no composite exists.
void Dispatch(int64_t source, int32_t level, uint16_t facility, uint16_t number, const char16_t* text);

// The composite as a sink of its own (null while none exists): its operations with a source fan out.
Common::TraceLogic* Get();

} // namespace CompositeTraceLogic
