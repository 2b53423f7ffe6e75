/*
 * Maps component ids to shared objects under one mutex, with a second map of faults that overrides
 * what a lookup returns.
 */
#include "services/component_root.h"

namespace StandIn
{

ComponentRoot::ComponentRoot() : otherType_(std::make_shared<Common::DynamicCasterImpl>()) {}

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

void ComponentRoot::SetFault(uint32_t id, Fault fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fault == Fault::None)
        faults_.erase(id);
    else
        faults_[id] = fault;
}

Common::DynamicCaster* ComponentRoot::GetComponent(uint32_t id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto fault = faults_.find(id);
    // The fault is checked first, so it hides a registered component and also works for an id
    // never added.
    if (fault != faults_.end())
        return fault->second == Fault::Missing ? nullptr : otherType_.get();
    const auto found = components_.find(id);
    // The caller gets a bare pointer; the map's shared_ptr keeps the object alive until Remove or
    // a replacing Add drops it.
    return found == components_.end() ? nullptr : found->second.get();
}

} // namespace StandIn
