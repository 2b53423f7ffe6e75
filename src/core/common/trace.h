#pragma once

#include <cstdint>

namespace Common
{

// The level threshold of trace delivery to sinks that do not accept all levels (2 at load).
void SetTraceLevel(int32_t level);
int32_t GetTraceLevel();

} // namespace Common
