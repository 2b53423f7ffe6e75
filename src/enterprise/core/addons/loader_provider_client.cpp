/*
 * Keeps the global loader client pointer under a lock and supplies a default provider whose loader
 * refuses to load. AddonImpl::SetLoaderProvider stores the client through SetGlobal, and Global
 * reads it back. The pointer is not owned here, so the client must outlive its use.
 */
#include "enterprise/core/addons/loader_provider_client.h"

#include <cstdlib>

#include "core/common/recursive_lock.h"
#include "core/common/safe_assert.h"
#include "core/loader_provider.h"

namespace Core
{
namespace
{

constexpr const char* kSource = "enterprise/core/addons/impl/loader_provider_client";

class NullAddonLoader : public AddonsLoader
{
public:
    Common::Error LoadModule(const char*) override
    {
        return Common::Error::CreateWithMessage(0xC10001, "Null AddonLoader is being used.",
                                                Common::MakeLineTag(kSource, "LoadModule", 35));
    }
    void UnloadModules() override {}
};

class NullAddonLoaderProvider : public AddonLoaderProvider
{
public:
    std::shared_ptr<AddonsLoader> GetLoader() override { return std::make_shared<NullAddonLoader>(); }
};

NullAddonLoaderProvider g_defaultProvider;
AddonLoaderProviderClient* g_client = nullptr;

// Guards the client pointer; destroyed at exit.
Common::RecursiveLock& ClientLock()
{
    // Created on first use, so it works in whatever order static objects are built. Destroy runs
    // at exit, but the object itself is not deleted.
    static Common::RecursiveLock* lock = [] {
        auto* created = new Common::RecursiveLock;
        std::atexit([] { ClientLock().Destroy(); });
        return created;
    }();
    return *lock;
}

} // namespace

AddonLoaderProvider& DefaultLoaderProvider()
{
    return g_defaultProvider;
}

} // namespace Core

void AddonLoaderProviderClient::SetGlobal(AddonLoaderProviderClient* client)
{
    Common::RecursiveLockGuard guard(Core::ClientLock());
    // Storing the same client again passes quietly; replacing it by another one, or by null, is
    // reported first.
    if (Core::g_client && Core::g_client != client)
        SafeAssert::AssertionFailed("!\"AddonLoaderProviderClient: global instance is being set more than once.\"",
                                    Core::kSource, 79);
    Core::g_client = client;
}

AddonLoaderProviderClient* AddonLoaderProviderClient::Global()
{
    Common::RecursiveLockGuard guard(Core::ClientLock());
    return Core::g_client;
}
