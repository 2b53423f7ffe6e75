#pragma once

#include <string>

namespace Common
{

// UTF-16 text: any unit values, unpaired surrogates and zero units included.
using String = std::u16string;

} // namespace Common
