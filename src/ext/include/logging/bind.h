#pragma once

#include "core/common/trace.h"

namespace Logging
{

// The trace logic that forwards every event to the host logging library's tracer. The first bind of
// the process registers itself with the composite trace logic; a registered bind unregisters itself
// when destroyed.
class Bind : public Common::TraceLogic
{
public:
    Bind();
    ~Bind() override;

    bool Registered() const { return registered_; }

    void TraceMessage(int32_t level, uint16_t facility, uint16_t number, const char16_t* text) override;
    void TraceMessage(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                      const char16_t* text) override;
    void TraceData(int32_t level, uint16_t facility, uint16_t number, const char16_t* text, uint64_t value,
                   uint32_t extra) override;
    void TraceData(int64_t source, int32_t level, uint16_t facility, uint16_t number, const char16_t* text,
                   uint64_t value, uint32_t extra) override;
    void TraceError(int32_t level, const Common::Error& error) override;
    void TraceError(int64_t source, int32_t level, const Common::Error& error) override;
    bool AcceptsAllLevels() override { return true; }

private:
    bool registered_;
};

} // namespace Logging
