#pragma once

#include <boost/variant.hpp>
#include <cstdint>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/common/string.h"
#include "core/common/time/datetime.h"

namespace TextFormat
{

// The kinds of a message argument: the index of its alternative in Argument.
enum ArgumentKind : int
{
    kDoubleArgument = 0,
    kInt64Argument = 1,
    kUInt64Argument = 2,
    kStringArgument = 3,
    kDateTimeArgument = 4,
    kErrorArgument = 5,
    kGuidArgument = 6,
};

using Argument =
    boost::variant<double, int64_t, uint64_t, Common::String, Common::DateTime, Common::Error, Common::Guid>;

} // namespace TextFormat
