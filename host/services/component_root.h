#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "core/common/dynamic_caster.h"
#include "runtime/service_root.h"

namespace StandIn
{

// The stand-in host's component registry: components by id, safe to use from several threads.
class ComponentRoot : public Runtime::ServiceRoot
{
public:
    // Test switches: a component reported missing, or replaced by one that answers no type key.
    enum class Fault
    {
        None,
        Missing,
        OtherType,
    };

    ComponentRoot();

    void Add(uint32_t id, std::shared_ptr<Common::DynamicCaster> component);
    void Remove(uint32_t id);
    void SetFault(uint32_t id, Fault fault);
    Common::DynamicCaster* GetComponent(uint32_t id) override;

private:
    std::mutex mutex_;
    std::map<uint32_t, std::shared_ptr<Common::DynamicCaster>> components_;
    std::map<uint32_t, Fault> faults_;
    const std::shared_ptr<Common::DynamicCaster> otherType_;
};

} // namespace StandIn
