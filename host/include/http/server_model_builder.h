#pragma once

#include "core/common/non_copyable.h"

namespace Runtime
{
class ServiceRoot;
}

namespace Http
{
namespace Server
{
class HandlerRegistry;
}

// The facet through which the host has an add-on register its routes.
class ServerModelBuilder : private Common::NonCopyable
{
public:
    virtual ~ServerModelBuilder() = default;
    virtual void BuildServerModel(Server::HandlerRegistry& registry, Runtime::ServiceRoot* services) = 0;
};

} // namespace Http
