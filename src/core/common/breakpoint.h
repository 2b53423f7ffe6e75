#pragma once

#include <csignal>

namespace Common
{

// The processor's breakpoint instruction: an attached debugger stops here and may resume; without one
// the process ends with the trap signal.
inline void BreakpointTrap()
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("int3");
#else
    std::raise(SIGTRAP);
#endif
}

} // namespace Common
