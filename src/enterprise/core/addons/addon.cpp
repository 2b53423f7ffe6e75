/*
 * Stores the host's loader client globally and applies the host's trace level.
 */
#include "enterprise/core/addons/addon.h"

#include "core/common/trace.h"

namespace Core
{

void AddonImpl::SetLoaderProvider(const LoaderProviderContext& context)
{
    AddonLoaderProviderClient::SetGlobal(context.client);
    Common::SetTraceLevel(context.traceLevel);
}

} // namespace Core
