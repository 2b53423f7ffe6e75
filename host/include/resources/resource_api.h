#pragma once

// The host's resource and text-bundle libraries.

namespace ResourceApi
{

using LanguageCallback = void (*)();

// Registers a callback for the host's language events; the host calls it at once when it has a bundle.
void SubscribeLanguageEvents(LanguageCallback callback);
void UnsubscribeLanguageEvents(LanguageCallback callback);

} // namespace ResourceApi

extern "C" const void* ulo_text_bundle_get_text();
