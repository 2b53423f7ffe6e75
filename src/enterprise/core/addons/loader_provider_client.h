#pragma once

#include <memory>

#include "core/common/error.h"
#include "core/common/non_copyable.h"

namespace Core
{

class AddonsLoader
{
public:
    virtual Common::Error LoadModule(const char* path) = 0;
    virtual void UnloadModules() = 0;
    virtual ~AddonsLoader() = default;
};

class AddonLoaderProvider : private Common::NonCopyable
{
public:
    virtual ~AddonLoaderProvider() = default;
    virtual std::shared_ptr<AddonsLoader> GetLoader() = 0;
};

// The provider used while the host has given none.
AddonLoaderProvider& DefaultLoaderProvider();

} // namespace Core
