#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/common/error.h"

namespace Common
{

// Component id to the component's type name.
extern const std::map<uint32_t, const char*> ComponentNames;

// The type name of a host component, or the empty string for an id the table does not hold.
std::string ComponentName(uint32_t id);

} // namespace Common

namespace Runtime
{

constexpr uint32_t kComponentNotFoundCode = 0xAC0002;
constexpr uint32_t kComponentBadCastCode = 0x17E0019;

// The host has no component of that id.
Common::Error MakeNotFoundError(uint32_t id);
// The component does not answer the type; typeName is the type key without its leading "P".
Common::Error MakeBadCastError(uint32_t id, const std::string& typeName);

} // namespace Runtime
