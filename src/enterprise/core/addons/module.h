#pragma once

#include <memory>
#include <vector>

#include "core/addon_host.h"
#include "core/common/non_copyable.h"
#include "enterprise/core/addons/addon.h"

namespace Core
{

using AddonFactory = std::unique_ptr<Addon> (*)();

// Creates each add-on and hands it to the host before creating the next one. What the host leaves in
// the pointer is destroyed when AddAddon returns; an exception stops the hand-over.
void HandOverAddons(AddonHost& host, const std::vector<AddonFactory>& factories);

class Module : private Common::NonCopyable
{
public:
    virtual ~Module() = default;
    void LoadAddons(AddonHost& host);
};

} // namespace Core
