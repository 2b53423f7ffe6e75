#pragma once

#include "core/common/string.h"

namespace Common
{

// Whether the whole text matches the pattern, in which `many` stands for any run of units and `one`
// for exactly one unit (a unit equal to both counts as `many`). An empty pattern matches every text.
bool WildcardMatch(const String& text, const String& pattern, char16_t many, char16_t one);

} // namespace Common
