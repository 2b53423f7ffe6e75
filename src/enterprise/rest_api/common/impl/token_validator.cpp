#include "enterprise/rest_api/common/token_validator.h"

#include <array>
#include <vector>

#include "core/common/error.h"
#include "core/network/jwt/api.h"
#include "quorin_client/client.h"

namespace Http
{
namespace
{

// The host's error passes unchanged: the same records, no wrapper of ours.
void ThrowIfFailed(const Common::Error& result)
{
    if (result.Failed())
        Common::ThrowError(result);
}

} // namespace

void QuorinValidator::Validate(const std::string& token)
{
    const QuorinClient::Client::ScopeCallback ignore =
        [](const std::string&, const std::string&, const std::string&, const std::string&) { return true; };
    ThrowIfFailed(client_->ValidateToken(token, ignore));
}

void QuorinValidator::ValidateAndQueryClaims(const std::string& token, Json::Value& claims)
{
    // Collected apart and stored only after success, so a failure leaves the claims as they were.
    Json::Value entries(Json::arrayValue);
    const QuorinClient::Client::ScopeCallback collect =
        [&entries](const std::string& tenantId, const std::string& scopeNamespace, const std::string&,
                   const std::string& role)
    {
        Json::Value entry(Json::objectValue);
        entry["tid"] = tenantId;
        entry["role"] = role;
        entry["rn"] = scopeNamespace;
        entries.append(std::move(entry));
        return true;
    };
    ThrowIfFailed(client_->ValidateToken(token, collect));
    claims["scope"] = std::move(entries);
}

std::unique_ptr<Network::JWT::Payload> IdpToken::Validator::ValidateAndMakePayload(const std::string& token)
{
    Json::Value claims;
    ValidateAndQueryClaims(token, claims);
    return Network::JWT::MakePayload(claims);
}

std::unique_ptr<Network::JWT::Payload> QuorinValidator::ValidateAndMakePayload(const std::string& token)
{
    // The texts are read only after success, so a refused token is reported as the host's error.
    std::vector<std::array<std::string, 3>> entries;
    entries.reserve(8); // a client's token holds a few scope entries: no regrowth moving their texts
    const QuorinClient::Client::ScopeCallback collect =
        [&entries](const std::string& tenantId, const std::string& scopeNamespace, const std::string&,
                   const std::string& role)
    {
        entries.push_back({tenantId, scopeNamespace, role});
        return true;
    };
    ThrowIfFailed(client_->ValidateToken(token, collect));
    auto payload = std::make_unique<Network::JWT::Payload>();
    payload->scopes.reserve(entries.size());
    for (const auto& entry : entries)
        payload->scopes.push_back(Network::JWT::MakeScopeEntry(entry[0], entry[1], entry[2]));
    return payload;
}

} // namespace Http
