#pragma once

#include "core/common/error.h"

namespace Por
{
namespace Util
{

// Orders two errors by their codes, then their causes, then the properties their kinds name: -1, 0, 1.
int CompareErrors(const Common::Error& a, const Common::Error& b);

} // namespace Util
} // namespace Por
