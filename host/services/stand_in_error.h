#pragma once

#include <cstdint>

#include "core/common/error.h"

namespace StandIn
{

// The facility of every failure of the stand-in host that the add-on does not react to by code.
constexpr uint32_t kFacility = 0x7E5;

inline Common::Error MakeError(uint32_t number, const char* message, const Common::LineTag& tag)
{
    return Common::Error::CreateWithMessage(Common::MakeErrorCode(kFacility, number), message, tag);
}

} // namespace StandIn
