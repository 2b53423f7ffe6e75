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

} // namespace StandIn
