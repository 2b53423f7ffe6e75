#pragma once

#include <cstdint>

namespace Resources
{

// The stamp a text bundle must carry to belong to this build.
constexpr uint32_t kTextBundleStamp = 11995;

// The UTF-16 text of a localised message, or null while no bundle has been accepted.
const char16_t* GetText(uint32_t messageNumber);

// Language-event callback: fetches the host's bundle again; a missing or foreign bundle aborts.
void ReloadTextBundle();

// Exit handler: stops following the host's language events.
void UnsubscribeTextBundle();

// True when the address lies inside the bundle accepted last (from its start up to its size word).
bool IsInCurrentBundle(const void* address);

} // namespace Resources
