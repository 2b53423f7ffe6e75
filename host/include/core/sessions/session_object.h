#pragma once

#include "core/common/dynamic_caster.h"
#include "core/common/non_copyable.h"

namespace Core
{
namespace Sessions
{

// An object that an add-on stores in a browsing session. The session calls Shutdown when it closes,
// then drops its reference; the object is destroyed with its last reference.
// The destructor is defined by the host runtime, so one copy of the class identity is loaded.
class __attribute__((visibility("default"))) SessionObject : private Common::NonCopyable,
                                                             public Common::DynamicCasterImpl
{
public:
    ~SessionObject() override;
    // Stops the object's own work and releases what it holds.
    virtual void Shutdown() = 0;
};

} // namespace Sessions
} // namespace Core
