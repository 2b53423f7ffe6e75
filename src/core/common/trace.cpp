#include "core/common/trace.h"

#include <atomic>

namespace Common
{
namespace
{

std::atomic<int32_t> g_traceLevel{2};

} // namespace

void SetTraceLevel(int32_t level)
{
    g_traceLevel.store(level, std::memory_order_relaxed);
}

int32_t GetTraceLevel()
{
    return g_traceLevel.load(std::memory_order_relaxed);
}

} // namespace Common
