/*
 * Lets an area register its routes without handling constraints or validators itself: a route
 * names its role set by index only. SetRoleSets has to come first, because the index is a position
 * in the list it receives. The agent-core variant keeps a constraints object per role set, and
 * RoleSet turns an index into that object. The factory returns the variant as the abstract type,
 * so its users need only the interface.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "enterprise/rest_api/common/register_handler.h"

namespace Runtime
{
class ServiceRoot;
}

namespace RestApi
{

// Registers an area's routes, each guarded by one of the role sets handed over first.
class EndpointRegistrar
{
public:
    virtual ~EndpointRegistrar() = default;
    // With two sets handed over, indices 0 and 1 are usable and 2 names none.
    virtual void SetRoleSets(const std::vector<Http::RoleSet>& roleSets) = 0;
    virtual void RegisterRegex(const Http::Server::RegexPath& path, const Http::HandlerFunction& handler,
                               bool localOnly, std::size_t roleSetIndex) = 0;
    virtual void RegisterSimple(const Http::Server::SimplePath& path, const Http::HandlerFunction& handler,
                                bool localOnly, std::size_t roleSetIndex) = 0;
    virtual void RegisterLocalRegex(const Http::Server::RegexPath& path, const Http::HandlerFunction& handler,
                                    std::size_t roleSetIndex) = 0;
    virtual void RegisterLocalSimple(const Http::Server::SimplePath& path, const Http::HandlerFunction& handler,
                                     std::size_t roleSetIndex) = 0;
};

// Role sets guarded by tokens that the host's agent-core client (component 722) validates.
class QuorinAuthRegistrar : public EndpointRegistrar
{
public:
    QuorinAuthRegistrar(Http::Server::HandlerRegistry& registry, Runtime::ServiceHolder services)
        : registry_(&registry), services_(services)
    {
    }

    void SetRoleSets(const std::vector<Http::RoleSet>& roleSets) override;
    void RegisterRegex(const Http::Server::RegexPath& path, const Http::HandlerFunction& handler, bool localOnly,
                       std::size_t roleSetIndex) override;
    void RegisterSimple(const Http::Server::SimplePath& path, const Http::HandlerFunction& handler, bool localOnly,
                        std::size_t roleSetIndex) override;
    void RegisterLocalRegex(const Http::Server::RegexPath& path, const Http::HandlerFunction& handler,
                            std::size_t roleSetIndex) override;
    void RegisterLocalSimple(const Http::Server::SimplePath& path, const Http::HandlerFunction& handler,
                             std::size_t roleSetIndex) override;

private:
    // The constraints of the role set, or null (reported) when the index names none.
    std::shared_ptr<Http::LinkConstraints> RoleSet(std::size_t roleSetIndex) const;

    // Not owned: the registry has to outlive the registrar's last register call. It is never null,
    // being taken from a reference.
    Http::Server::HandlerRegistry* registry_;
    Runtime::ServiceHolder services_;
    // Starts empty, so before SetRoleSets no index names a set. Shared pointers let registered
    // routes keep their constraints after the registrar is gone.
    std::vector<std::shared_ptr<Http::LinkConstraints>> IndexedLinkConstraints;
};

std::shared_ptr<EndpointRegistrar> MakeQuorinAuthRegistrar(Http::Server::HandlerRegistry& registry,
                                                           Runtime::ServiceRoot& services);

} // namespace RestApi
