/*
 * Loads an add-on library and looks up its LoadAddons entry by name.
 */
#include "services/addon_loading.h"

#include <dlfcn.h>

#include <stdexcept>

namespace StandIn
{

LoadAddonsFunction OpenAddonLibrary(const std::string& path)
{
    // RTLD_NOW resolves the library's undefined symbols here, so a missing function fails this
    // call and not a later one.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(std::string("cannot load add-on: ") + dlerror());
    void* entry = dlsym(handle, "LoadAddons");
    if (!entry)
        throw std::runtime_error("add-on has no LoadAddons: " + path);
    return reinterpret_cast<LoadAddonsFunction>(entry);
}

} // namespace StandIn
