#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/common/non_copyable.h"
#include "enterprise/rest_api/common/scope.h"

namespace Network
{
namespace JWT
{
struct Payload;
}
} // namespace Network

namespace Http
{

class Request;

// A status from 200 to 299 lets the request pass.
inline bool IsSuccessStatus(uint16_t status)
{
    return status >= 200 && status <= 299;
}

namespace IdpToken
{
class Validator;
}

// One rule a token must pass; answers an HTTP status and, on refusal, a message.
class Constraint : private Common::NonCopyable
{
public:
    virtual ~Constraint() = default;
    virtual uint16_t Check(const Network::JWT::Payload& token, std::string& message) const = 0;
};

// Passes when one scope entry of the token equals one pair of the role set.
class ScopeConstraint : public Constraint
{
public:
    ScopeConstraint(RoleSet allowed, std::string message) : allowed_(std::move(allowed)), message_(std::move(message))
    {
    }
    uint16_t Check(const Network::JWT::Payload& token, std::string& message) const override;

private:
    RoleSet allowed_;
    std::string message_;
};

// The authorisation of a route: its constraints and the validator that vouches for tokens.
// Never changed once built; shared by every route registered with it.
class LinkConstraints
{
public:
    LinkConstraints(std::list<std::shared_ptr<Constraint>> constraints, std::shared_ptr<IdpToken::Validator> validator)
        : constraints_(std::move(constraints)), validator_(std::move(validator))
    {
    }
    virtual ~LinkConstraints() = default;

    uint16_t Check(const Request& request, std::string& message) const;

    // Splits the "Authorization" header into its scheme word and token.
    static uint16_t ExtractJwtParts(const Request& request, std::string& message, std::vector<std::string>& parts);

private:
    std::list<std::shared_ptr<Constraint>> constraints_;
    std::shared_ptr<IdpToken::Validator> validator_;
};

std::shared_ptr<LinkConstraints> MakeScopeLinkConstraints(const std::shared_ptr<IdpToken::Validator>& validator,
                                                          RoleSet roleSet);

} // namespace Http
