/*
 * Registers HTTP routes together with the constraints that guard them. SetRoleSets builds one
 * constraints object per role set, and the registration methods pick one by its position in that
 * list. The list must therefore be set before any route that refers to it is registered, and its
 * order is part of the contract with the callers.
 */
#include "enterprise/rest_api/common/registrar.h"

#include "core/common/safe_assert.h"
#include "enterprise/rest_api/common/token_validator.h"
#include "quorin_client/client.h"

namespace RestApi
{

void QuorinAuthRegistrar::SetRoleSets(const std::vector<Http::RoleSet>& roleSets)
{
    // Indexes restart at zero with each call. Routes registered earlier were handed their own
    // shared pointer, so clearing the table does not take their constraints away.
    IndexedLinkConstraints.clear();
    auto* client = services_.Get<QuorinClient::Client>(722);
    // One validator is shared by the constraints of all role sets in this call.
    const std::shared_ptr<Http::IdpToken::Validator> validator = std::make_shared<Http::QuorinValidator>(client);
    for (const Http::RoleSet& roleSet : roleSets)
        IndexedLinkConstraints.push_back(Http::MakeScopeLinkConstraints(validator, roleSet));
}

std::shared_ptr<Http::LinkConstraints> QuorinAuthRegistrar::RoleSet(std::size_t roleSetIndex) const
{
    // With three role sets the indexes 0 to 2 are valid; 3 reaches the assertion, and then null if
    // the assertion returns.
    if (roleSetIndex < IndexedLinkConstraints.size())
        return IndexedLinkConstraints[roleSetIndex];
    SafeAssert::AssertionFailed("roleSetIndex < IndexedLinkConstraints.size()", "enterprise/rest_api/common/impl/utils",
                                54);
    return nullptr;
}

void QuorinAuthRegistrar::RegisterRegex(const Http::Server::RegexPath& path, const Http::HandlerFunction& handler,
                                        bool localOnly, std::size_t roleSetIndex)
{
    // A route without a role set would be unguarded: it is not registered.
    if (auto constraints = RoleSet(roleSetIndex))
        Http::Register(*registry_, services_, path, handler, std::move(constraints), localOnly, 0);
}

void QuorinAuthRegistrar::RegisterSimple(const Http::Server::SimplePath& path, const Http::HandlerFunction& handler,
                                         bool localOnly, std::size_t roleSetIndex)
{
    // As for regex paths, a null result means that the route is left out.
    if (auto constraints = RoleSet(roleSetIndex))
        Http::Register(*registry_, services_, path, handler, std::move(constraints), localOnly, 0);
}

void QuorinAuthRegistrar::RegisterLocalRegex(const Http::Server::RegexPath& path,
                                             const Http::HandlerFunction& handler, std::size_t roleSetIndex)
{
    RegisterRegex(path, handler, true, roleSetIndex);
}

void QuorinAuthRegistrar::RegisterLocalSimple(const Http::Server::SimplePath& path,
                                              const Http::HandlerFunction& handler, std::size_t roleSetIndex)
{
    RegisterSimple(path, handler, true, roleSetIndex);
}

std::shared_ptr<EndpointRegistrar> MakeQuorinAuthRegistrar(Http::Server::HandlerRegistry& registry,
                                                           Runtime::ServiceRoot& services)
{
    // The registry comes in by reference and is used again at each later registration, so the
    // caller must keep it alive as long as routes are added.
    return std::make_shared<QuorinAuthRegistrar>(registry, Runtime::ServiceHolder(&services));
}

} // namespace RestApi
