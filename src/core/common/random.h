#pragma once

#include <cstdint>
#include <mutex>

namespace Common
{
namespace Random
{

// Fills the buffer from "/dev/urandom", or from "/dev/random" when strong. Without its device an
// ordinary request falls back to the C library's seeded generator and still succeeds; a strong one fails.
bool Fill(void* buffer, uint32_t length, bool strong);

// A random device, opened once on first use (an open that fails is not retried) and kept open.
struct Device
{
    constexpr explicit Device(const char* devicePath) : path(devicePath) {}

    const char* path;
    int fd = -1;
    std::once_flag opened;
};

// Fill from the given device; Fill uses the process's two.
bool FillFrom(Device& device, void* buffer, uint32_t length, bool strong);

} // namespace Random
} // namespace Common
