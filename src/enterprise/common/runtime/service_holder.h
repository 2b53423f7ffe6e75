#pragma once

#include <cstdint>

#include "core/common/dynamic_caster.h"
#include "enterprise/common/runtime/component_registry.h"
#include "runtime/service_root.h"

namespace Runtime
{

// The host's component registry as the add-on uses it: components fetched by id and cast by type key.
// Keeps nothing of its own; every call asks the host again.
class ServiceHolder
{
public:
    explicit ServiceHolder(ServiceRoot* root) : root_(root) {}

    bool Has(uint32_t id) const { return root_->GetComponent(id) != nullptr; }

    // Never null: throws MakeNotFoundError or MakeBadCastError. The key is the type key of T*.
    template <typename T> T* Get(uint32_t id, const char* key = Common::TypeKey<T>()) const
    {
        if (Common::DynamicCaster* component = root_->GetComponent(id))
        {
            if (void* found = component->Cast(key))
                return static_cast<T*>(found);
        }
        throw Has(id) ? MakeBadCastError(id, key + 1) : MakeNotFoundError(id);
    }

private:
    ServiceRoot* root_;
};

} // namespace Runtime
