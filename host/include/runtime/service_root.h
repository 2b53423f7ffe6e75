#pragma once

#include <cstdint>

namespace Common
{
class DynamicCaster;
}

namespace Runtime
{

// The host's component registry. Components have Common::DynamicCaster as a virtual base.
class ServiceRoot
{
public:
    virtual ~ServiceRoot() = default;
    // The component of that id, or null.
    virtual Common::DynamicCaster* GetComponent(uint32_t id) = 0;
};

} // namespace Runtime
