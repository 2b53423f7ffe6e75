#include "enterprise/rest_api/common/token_validator.h"

#include "core/common/error.h"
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

} // namespace Http
