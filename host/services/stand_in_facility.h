#pragma once

#include <cstdint>

#include "core/common/error.h"

namespace StandIn
{

// Facility of the stand-in host's own failures, those the add-on does not react to by code.
constexpr uint32_t kStandInFacility = 0x7F0;

constexpr uint32_t StandInErrorCode(uint32_t number)
{
    return Common::MakeErrorCode(kStandInFacility, number);
}

// A client's mistake the stand-in finds itself (a name that is not one name, a path over the system's
// limit): the add-on answers it 400 like its own invalid-parameter refusals.
constexpr uint32_t kInvalidParameterCode = 0x2900002;

} // namespace StandIn
