#pragma once

#include <cstdint>

// A host object; the add-on only stores its address.
class AddonLoaderProviderClient
{
public:
    // Makes the client the process-wide one (defined by the add-on library).
    static void SetGlobal(AddonLoaderProviderClient* client);
    static AddonLoaderProviderClient* Global();
};

namespace Core
{

struct LoaderProviderContext
{
    AddonLoaderProviderClient* client;
    int32_t traceLevel; // threshold of trace delivery
};

} // namespace Core
