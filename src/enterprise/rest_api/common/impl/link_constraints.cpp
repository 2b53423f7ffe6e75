/*
 * Decides whether a request may use a route, answering with an HTTP status and, on refusal, a
 * message. The bearer token is taken from the request header, handed to the validator, and only
 * the payload that comes back is shown to the constraints. A header or validation failure gives
 * 401, and a scope that does not match gives 403. The factory at the end builds the usual setup of
 * a single scope constraint.
 */
#include "enterprise/rest_api/common/link_constraints.h"

#include <json/value.h>

#include "core/network/jwt/api.h"
#include "core/network/jwt/payload.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/request_log.h"
#include "enterprise/rest_api/common/token_validator.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/logging/log.h"

namespace Http
{
namespace
{

constexpr const char* kSource = "enterprise/rest_api/common/register_handler";
constexpr const char* kAuthorization = "Authorization";

// Logs a malformed header with its scheme word only (the text before the first space, empty when there is
// none): the credential never reaches the log, also when the header holds a token without a scheme.
void LogInvalidHeader(const Request& request, const std::string& value, uint32_t line)
{
    const size_t space = value.find(' ');
    const std::string scheme = space == std::string::npos ? std::string() : value.substr(0, space);
    Logging::LogFormat(2, "rest_api", "%llu: Invalid token header format %s : %s.",
                       Common::MakeLineTag(kSource, "ExtractJwtParts", line),
                       static_cast<unsigned long long>(request.GetId()), kAuthorization, scheme.c_str());
}

void ToLowerAscii(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

} // namespace

// One match between a granted pair and an allowed pair is enough. The resource and the role must
// match within the same token entry, and with no allowed pairs the answer is 403. The message is
// written only on refusal.
uint16_t ScopeConstraint::Check(const Network::JWT::Payload& token, std::string& message) const
{
    for (const Network::JWT::ScopeEntry& entry : token.scopes)
    {
        const ScopePair granted(entry.rn, entry.role);
        for (const ScopePair& pair : allowed_)
            if (pair == granted)
                return 200;
    }
    message = message_;
    return 403;
}

uint16_t LinkConstraints::ExtractJwtParts(const Request& request, std::string& message,
                                          std::vector<std::string>& parts)
{
    std::string value;
    if (!request.GetHeaders().Get(kAuthorization, value))
    {
        message = "Authorization header not found";
        return 401;
    }
    RestApi::SplitString(value, ' ', parts);
    // More than two pieces pass this test, and the caller reads just parts[1] as the token.
    if (parts.size() < 2)
    {
        LogInvalidHeader(request, value, 312);
        message = "Invalid token header format";
        return 401;
    }
    // Lowercased in place so that "Bearer" and "BEARER" both match; the token in parts[1] keeps
    // its case.
    ToLowerAscii(parts[0]);
    if (parts[0] != "bearer")
    {
        LogInvalidHeader(request, value, 320);
        message = "Invalid token header format";
        return 401;
    }
    return 200;
}

uint16_t LinkConstraints::Check(const Request& request, std::string& message) const
{
    // With no constraints the route is open: the header is not read and no validator is needed.
    if (constraints_.empty())
        return 200;
    std::vector<std::string> parts;
    const uint16_t status = ExtractJwtParts(request, message, parts);
    if (!IsSuccessStatus(status))
        return status;

    std::unique_ptr<Network::JWT::Payload> token;
    // The missing validator is thrown inside the try so that it is logged and answered with 401
    // like a rejected token. Exceptions of types other than Common::Error pass through to the
    // caller.
    try
    {
        // Only a validator may vouch for a token: nothing authorises on an unverified one.
        if (!validator_)
            throw Common::Error::CreateWithMessage(Common::MakeErrorCode(0x290, 0xa),
                                                   "No token validator is configured for this route.",
                                                   Common::MakeLineTag(kSource, "Check", 300));
        token = validator_->ValidateAndMakePayload(parts[1]);
    }
    catch (const Common::Error& error)
    {
        RestApi::LogError(request, 401, "Link Constraints", error);
        message = Strings::ConvertToUtf8(error.Message());
        return 401;
    }

    // All constraints must agree; the first refusal ends the loop and its status and message are
    // the answer.
    for (const auto& constraint : constraints_)
    {
        const uint16_t verdict = constraint->Check(*token, message);
        if (!IsSuccessStatus(verdict))
            return verdict;
    }
    return 200;
}

std::shared_ptr<LinkConstraints> MakeScopeLinkConstraints(const std::shared_ptr<IdpToken::Validator>& validator,
                                                          RoleSet roleSet)
{
    auto scope = std::make_shared<ScopeConstraint>(std::move(roleSet), "Forbidden");
    return std::make_shared<LinkConstraints>(std::list<std::shared_ptr<Constraint>>{scope}, validator);
}

} // namespace Http
