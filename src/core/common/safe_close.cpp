/*
 * Closes descriptors and streams through function pointers looked up in the C library by name.
 * SafeClose and SafeFclose find their function on first use, keep it in an atomic, and pass the
 * failures that matter to ApplyPolicy, which aborts, traps or returns the result.
 */
#include "core/common/safe_close.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/common/breakpoint.h"

namespace Common
{
namespace
{

enum class ClosePolicy
{
    ReturnFailure = 0,
    Abort = 1,
    Trap = 2,
};

ClosePolicy ReadPolicy()
{
    const char* value = std::getenv("PELMORA_SAFE_CLOSE");
    if (!value)
        return ClosePolicy::Abort;
    // Tested first, so a value containing both words traps.
    if (std::strstr(value, "break"))
        return ClosePolicy::Trap;
    if (std::strstr(value, "abort"))
        return ClosePolicy::Abort;
    return ClosePolicy::ReturnFailure;
}

ClosePolicy Policy()
{
    // A local static, so a close made while other static objects are still being set up finds the
    // policy ready.
    static const ClosePolicy policy = ReadPolicy();
    return policy;
}

// Fixes the policy when the library loads.
const ClosePolicy g_policyAtLoad = Policy();

// The C library's own function of that name; without it the process cannot go on.
template <typename Function>
Function ResolveLibc(std::atomic<Function>& cache, const char* name)
{
    Function function = cache.load(std::memory_order_relaxed);
    if (function)
        return function;
    if (void* libc = dlopen("libc.so.6", RTLD_NOW))
    {
        function = reinterpret_cast<Function>(dlsym(libc, name));
        // On success the handle stays open, because the cached pointer must remain valid.
        if (!function)
            dlclose(libc);
    }
    if (!function)
    {
        // Even the policy of returning failures aborts here, as there is no function to call.
        if (Policy() == ClosePolicy::Trap)
            BreakpointTrap();
        std::abort();
    }
    cache.store(function, std::memory_order_relaxed);
    return function;
}

using CloseFunction = int (*)(int);
using FcloseFunction = int (*)(FILE*);

std::atomic<CloseFunction> g_close{nullptr};
std::atomic<FcloseFunction> g_fclose{nullptr};

int ApplyPolicy(int result)
{
    switch (Policy())
    {
    case ClosePolicy::Trap:
        BreakpointTrap();
        return result;
    case ClosePolicy::Abort:
        std::abort();
    case ClosePolicy::ReturnFailure:
        break;
    }
    return result;
}

} // namespace

int SafeClose(int fd)
{
    const int result = ResolveLibc(g_close, "close")(fd);
    // Other errors, such as EIO, go back to the caller without the policy.
    if (result == 0 || errno != EBADF)
        return result;
    return ApplyPolicy(result);
}

int SafeFclose(FILE* stream)
{
    const int result = ResolveLibc(g_fclose, "fclose")(stream);
    if (result == 0)
        return result;
    return ApplyPolicy(result);
}

} // namespace Common
