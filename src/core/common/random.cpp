/*
 * Fills buffers with random bytes from one of two process-wide devices. Fill picks the device and
 * FillFrom opens it on first use, reads from it and hands whatever is still missing to
 * FillFallback, which serves ordinary requests only.
 */
#include "core/common/random.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "core/common/safe_assert.h"
#include "core/common/safe_close.h"

namespace Common
{
namespace Random
{
namespace
{

Device g_ordinary("/dev/urandom");
Device g_strong("/dev/random");
std::once_flag g_seeded;

void CloseDevices()
{
    for (Device* device : {&g_ordinary, &g_strong})
        if (device->fd >= 0)
            Common::SafeClose(device->fd);
}

// Reads until the length is filled or the device fails; returns the bytes read.
uint32_t ReadAll(int fd, uint8_t* bytes, uint32_t length)
{
    uint32_t filled = 0;
    while (filled < length)
    {
        // A read may return fewer bytes than asked, so the loop continues after the part already
        // filled. An interrupted read is repeated; end of file or another error ends the loop with
        // a short count.
        const ssize_t got = ::read(fd, bytes + filled, length - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            SAFE_ASSERT(!"Can't read from random device");
            break;
        }
        filled += uint32_t(got);
    }
    return filled;
}

bool FillFallback(uint8_t* bytes, uint32_t length, bool strong)
{
    if (strong)
        return false;
    // Seeded once per process; seeding on each call would repeat the same bytes within one second.
    std::call_once(g_seeded, [] { std::srand(unsigned(std::time(nullptr))); });
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(std::rand() & 0xFF);
    return true;
}

} // namespace

bool Fill(void* buffer, uint32_t length, bool strong)
{
    // The static initialiser registers the exit handler once, however often Fill runs.
    static const int registered = std::atexit(CloseDevices);
    (void)registered;
    return FillFrom(strong ? g_strong : g_ordinary, buffer, length, strong);
}

bool FillFrom(Device& device, void* buffer, uint32_t length, bool strong)
{
    std::call_once(device.opened, [&device] { device.fd = ::open(device.path, O_RDONLY | O_CLOEXEC); });
    uint8_t* const bytes = static_cast<uint8_t*>(buffer);
    if (device.fd < 0)
    {
        SAFE_ASSERT(!"Can't open random device");
        return FillFallback(bytes, length, strong);
    }
    const uint32_t filled = ReadAll(device.fd, bytes, length);
    // Only the unread tail goes to the fallback: with 10 of 16 bytes read, it gets bytes + 10 and
    // length 6. When a strong request fails here, the bytes already read stay in the buffer.
    return filled == length || FillFallback(bytes + filled, length - filled, strong);
}

} // namespace Random
} // namespace Common
