/*
 * Reads the caller's identity from the token in the Authorization header. GetRequestToken extracts
 * and decodes the token, and the two user functions build on it, so a request without one fails
 * with the same error in each. Each call decodes the header again; nothing is cached.
 */
#include "enterprise/rest_api/common/request_token.h"

#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/network/jwt/api.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/scope.h"
#include "ext/include/http/utility/request.h"

namespace RestApi
{
namespace
{

// The scope pair of a caller acting as the recovery user; not a member of any role set.
const Http::ScopePair kRecoveryUser("protection", "recovery_user");

bool GrantsRecovery(const Network::JWT::Payload& payload)
{
    for (const Network::JWT::ScopeEntry& entry : payload.scopes)
    {
        // Namespace and role must both match within a single scope entry.
        if (Http::ScopePair(entry.rn, entry.role) == kRecoveryUser)
            return true;
    }
    return false;
}

// Returns a reference into the payload, so the payload must outlive its use. An empty id is
// refused only for UserIdUse::Compare; other uses get the empty string.
const Common::String& CheckedUserId(const Network::JWT::Payload& payload, UserIdUse use)
{
    if (use == UserIdUse::Compare && payload.userId.empty())
        throw Common::Error::CreateWithMessage(kNoUserIdCode, "The bearer token names no user id (\"uid\").",
                                               COMMON_LINE_TAG());
    return payload.userId;
}

} // namespace

std::unique_ptr<Network::JWT::Payload> GetRequestToken(Http::Request& request)
{
    std::string authorization;
    request.GetHeaders().Get("Authorization", authorization);
    std::vector<std::string> pieces;
    SplitString(authorization, ' ', pieces);
    // "Bearer abc" splits into two pieces and the second, "abc", is decoded; a missing header
    // leaves too few.
    if (pieces.size() < 2)
        throw Common::Error::CreateWithMessage(Network::JWT::kInvalidToken,
                                               "The request carries no bearer token.", COMMON_LINE_TAG());
    Network::JWT::DecodeOptions options;
    options.checkTime = true;
    options.leewaySeconds = 0;
    return Network::JWT::Decode(pieces[1], nullptr, options);
}

Common::String GetRequestUser(Http::Request& request, bool& recovery, UserIdUse use)
{
    const std::unique_ptr<Network::JWT::Payload> payload = GetRequestToken(request);
    Common::String userId = CheckedUserId(*payload, use);
    recovery = GrantsRecovery(*payload);
    return userId;
}

Common::String GetRequestUserId(Http::Request& request, UserIdUse use)
{
    // The temporary payload lives until the return value has been copied from it.
    return CheckedUserId(*GetRequestToken(request), use);
}

} // namespace RestApi
