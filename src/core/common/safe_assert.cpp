#include "core/common/safe_assert.h"

#include <atomic>
#include <cstdio>

namespace SafeAssert
{
namespace
{

std::atomic<uint64_t> g_reports{0};

} // namespace

bool Report(const char* expression, const char* file, int line, const char* message)
{
    g_reports.fetch_add(1, std::memory_order_relaxed);
    std::fprintf(stderr, "%s(%d): Assertion failed: %s%s%s\n", file ? file : "", line, expression ? expression : "",
                 message ? " " : "", message ? message : "");
    return true;
}

bool AssertionFailed(const char* expression, const char* file, int32_t line)
{
    return Report(expression, file, line, nullptr);
}

uint64_t ReportCount()
{
    return g_reports.load(std::memory_order_relaxed);
}

} // namespace SafeAssert
