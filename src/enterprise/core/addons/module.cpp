#include "enterprise/core/addons/module.h"

#include "enterprise/rest_api/archive_browsing/addon.h"
#include "enterprise/rest_api/endpoint_browsing/addon.h"
#include "enterprise/rest_api/vault_management/addon.h"

namespace Core
{
namespace
{

template <typename AreaAddon>
std::unique_ptr<Addon> Make()
{
    return std::unique_ptr<Addon>(new AreaAddon());
}

// The library's add-ons, in the order they are handed to the host: archive browsing, endpoint browsing,
// vault management.
const std::vector<AddonFactory>& LibraryAddons()
{
    static const std::vector<AddonFactory> addons = {&Make<ArchiveBrowsing::Addon>, &Make<EndpointBrowsing::Addon>,
                                                     &Make<VaultManagement::Addon>};
    return addons;
}

} // namespace

void HandOverAddons(AddonHost& host, const std::vector<AddonFactory>& factories)
{
    for (AddonFactory factory : factories)
    {
        std::unique_ptr<Addon> addon = factory();
        host.AddAddon(std::move(addon));
    }
}

void Module::LoadAddons(AddonHost& host)
{
    HandOverAddons(host, LibraryAddons());
}

} // namespace Core
