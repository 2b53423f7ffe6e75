#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "core/common/non_copyable.h"
#include "core/network/jwt/payload.h"

namespace QuorinClient
{
class Client;
}

namespace Http
{
namespace IdpToken
{

// Judges a bearer token; throws Common::Error when it is not valid.
class Validator : private Common::NonCopyable
{
public:
    virtual ~Validator() = default;
    virtual void Validate(const std::string& token) = 0;
    // As Validate; on success the token's scope entries become the member "scope" of the claims.
    virtual void ValidateAndQueryClaims(const std::string& token, Json::Value& claims) = 0;
    // The payload the claims reader makes of ValidateAndQueryClaims' claims document.
    virtual std::unique_ptr<Network::JWT::Payload> ValidateAndMakePayload(const std::string& token);
};

} // namespace IdpToken

// Leaves the judgement to the host's agent-core client and collects the scope entries it reports.
// Stateless: one instance serves any number of threads. The client is the host's and outlives it.
class QuorinValidator : public IdpToken::Validator
{
public:
    explicit QuorinValidator(QuorinClient::Client* client) : client_(client) {}

    void Validate(const std::string& token) override;
    void ValidateAndQueryClaims(const std::string& token, Json::Value& claims) override;
    // The reported entries go straight into the payload, with the claims reader's checks: no claims
    // document is built only to be read back.
    std::unique_ptr<Network::JWT::Payload> ValidateAndMakePayload(const std::string& token) override;

private:
    QuorinClient::Client* client_;
};

} // namespace Http
