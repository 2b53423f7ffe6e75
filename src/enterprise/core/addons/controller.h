#pragma once

#include <memory>

#include "core/addon_host.h"
#include "core/common/non_copyable.h"

namespace Core
{

class AddonLoadingTrigger
{
public:
    virtual ~AddonLoadingTrigger() = default;
    virtual void Trigger(AddonHost& host) = 0;
};

class AddonController : private Common::NonCopyable
{
public:
    virtual ~AddonController() = default;
    virtual void RegisterTrigger(std::unique_ptr<AddonLoadingTrigger> trigger) = 0;
};

// The process's one controller, built on first use.
AddonController& GetAddonController();

// Runs every registered trigger, first to last (used by LoadAddons).
void RunLoadingTriggers(AddonHost& host);

} // namespace Core
