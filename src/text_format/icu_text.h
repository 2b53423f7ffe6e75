#pragma once

#include <unicode/unistr.h>

#include "core/common/string.h"

namespace TextFormat
{

// Copies between ICU texts and ours; both are UTF-16.
inline Common::String ToString(const icu::UnicodeString& text)
{
    return Common::String(reinterpret_cast<const char16_t*>(text.getBuffer()), static_cast<size_t>(text.length()));
}

inline icu::UnicodeString ToIcu(const Common::String& text)
{
    return icu::UnicodeString(text.data(), static_cast<int32_t>(text.size()));
}

} // namespace TextFormat
