#include "services/component_root.h"

namespace StandIn
{

void ComponentRoot::Add(uint32_t id, std::shared_ptr<Common::DynamicCaster> component)
{
    std::lock_guard<std::mutex> lock(mutex_);
    components_[id] = std::move(component);
}

void ComponentRoot::Remove(uint32_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    components_.erase(id);
}

Common::DynamicCaster* ComponentRoot::GetComponent(uint32_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = components_.find(id);
    return found == components_.end() ? nullptr : found->second.get();
}

} // namespace StandIn
