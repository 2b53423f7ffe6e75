/*
 * Keeps the loading triggers of the process and runs them against the host. Both public functions
 * reach the same function-local Controller, so what is registered through GetAddonController is
 * what RunLoadingTriggers runs.
 */
#include "enterprise/core/addons/controller.h"

#include <list>

#include "ext/include/logging/bind.h"

namespace Core
{
namespace
{

class Controller : public AddonController
{
public:
    void RegisterTrigger(std::unique_ptr<AddonLoadingTrigger> trigger) override
    {
        std::shared_ptr<AddonLoadingTrigger> shared(std::move(trigger));
        triggers_.push_back(std::move(shared));
    }

    void RunTriggers(AddonHost& host)
    {
        // A list keeps its iterators valid on push_back, so a trigger may register another while
        // it runs; the new one is reached in the same pass.
        for (const auto& entry : triggers_)
        {
            const std::shared_ptr<AddonLoadingTrigger> trigger = entry;
            if (trigger)
                trigger->Trigger(host);
        }
    }

private:
    // Forwards trace events to the host's logging library; registered by the first controller only.
    Logging::Bind bind_;
    std::list<std::shared_ptr<AddonLoadingTrigger>> triggers_;
};

Controller& TheController()
{
    static Controller controller;
    return controller;
}

} // namespace

AddonController& GetAddonController()
{
    return TheController();
}

void RunLoadingTriggers(AddonHost& host)
{
    TheController().RunTriggers(host);
}

} // namespace Core
