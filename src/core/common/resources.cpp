/*
 * Looks up UTF-16 messages in a text bundle that the resource API supplies. While no bundle has
 * been accepted, each lookup subscribes ReloadTextBundle to language events; that callback checks
 * the stamp and publishes the bundle's address, which lookups then read. An exit handler,
 * registered once, ends the subscription.
 */
#include "core/common/resources.h"

#include <cerrno>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>

#include "resources/resource_api.h"

namespace Resources
{
namespace
{

// Written by the language-event callback, read by lookups on any thread.
std::atomic<const uint8_t*> g_bundle{nullptr};
std::atomic<bool> g_accepted{false};
std::once_flag g_exitHandler;

uint32_t ReadWord(const uint8_t* at)
{
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

} // namespace

void ReloadTextBundle()
{
    const auto* bundle = static_cast<const uint8_t*>(ulo_text_bundle_get_text());
    if (!bundle || ReadWord(bundle + 4) != kTextBundleStamp)
        std::abort();
    g_bundle.store(bundle, std::memory_order_release);
    g_accepted.store(true, std::memory_order_release);
}

void UnsubscribeTextBundle()
{
    ResourceApi::UnsubscribeLanguageEvents(&ReloadTextBundle);
}

const char16_t* GetText(uint32_t messageNumber)
{
    if (!g_accepted.load(std::memory_order_acquire))
    {
        // Subscribing may change errno, so it is put back and a lookup leaves the caller's error
        // number alone.
        const int saved = errno;
        ResourceApi::SubscribeLanguageEvents(&ReloadTextBundle);
        std::call_once(g_exitHandler, [] { std::atexit(&UnsubscribeTextBundle); });
        errno = saved;
    }
    const uint8_t* bundle = g_bundle.load(std::memory_order_acquire);
    if (!bundle)
        return nullptr;
    // The word in the slot is the distance from the slot itself: message 3 reads the word at byte
    // 12, and a value of 100 there puts its text at byte 112.
    const uint8_t* slot = bundle + 4 * static_cast<uint64_t>(messageNumber);
    return reinterpret_cast<const char16_t*>(slot + ReadWord(slot));
}

bool IsInCurrentBundle(const void* address)
{
    const uint8_t* bundle = g_bundle.load(std::memory_order_acquire);
    if (!bundle)
        return false;
    const auto* at = static_cast<const uint8_t*>(address);
    return at >= bundle && at < bundle + ReadWord(bundle);
}

} // namespace Resources
