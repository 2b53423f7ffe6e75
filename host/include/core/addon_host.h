#pragma once

#include <memory>

namespace Core
{

class Addon;

// The host's add-on interface. AddAddon is its first virtual operation; the host takes the add-on by
// moving it out of the pointer, and the caller destroys whatever the pointer still holds.
class AddonHost
{
public:
    virtual void AddAddon(std::unique_ptr<Addon> addon) = 0;

protected:
    ~AddonHost() = default;
};

} // namespace Core
