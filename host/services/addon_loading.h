#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/addon_host.h"
#include "core/loader_provider.h"
#include "enterprise/core/addons/addon.h"

namespace StandIn
{

// Keeps every add-on the library hands over.
class RecordingAddonHost : public Core::AddonHost
{
public:
    void AddAddon(std::unique_ptr<Core::Addon> addon) override { addons.push_back(std::move(addon)); }
    virtual ~RecordingAddonHost() = default;

    std::vector<std::unique_ptr<Core::Addon>> addons;
};

using LoadAddonsFunction = void (*)(Core::AddonHost*);

// Opens the add-on library (never closed) and finds its entry; throws std::runtime_error on failure.
LoadAddonsFunction OpenAddonLibrary(const std::string& path);

} // namespace StandIn
