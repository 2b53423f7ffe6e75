// The library's only exported function.
#include "core/addon_host.h"
#include "enterprise/core/addons/controller.h"
#include "enterprise/core/addons/module.h"

// The first call makes sure the controller and its logging Bind exist before add-ons are created;
// host must not be null.
extern "C" __attribute__((visibility("default"))) void LoadAddons(Core::AddonHost* host)
{
    Core::Module module;
    Core::GetAddonController();
    Core::RunLoadingTriggers(*host);
    module.LoadAddons(*host);
}
