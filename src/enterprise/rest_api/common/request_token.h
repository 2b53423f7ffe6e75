#pragma once

#include <memory>

#include "core/common/string.h"
#include "core/network/jwt/payload.h"

namespace Http
{
class Request;
}

namespace RestApi
{

// Code of the refusal of a caller without a user id where the id is compared (answered with 403).
constexpr uint32_t kNoUserIdCode = 0x2900010;

// What the handler does with the caller's user id.
enum class UserIdUse
{
    // Compared with stored ids (session owners, the self-service filter): a token without "uid" is
    // refused with kNoUserIdCode, so an empty id can never match another empty id.
    Compare,
    // Only read or shown: the empty id of a token with "sub" but no "uid" is returned as it is.
    Read,
};

// The request's bearer token ("Authorization", second space-separated piece), decoded without a key and
// checked for "exp" and "nbf" against the current time without leeway. Throws the decoder's errors.
std::unique_ptr<Network::JWT::Payload> GetRequestToken(Http::Request& request);

// The caller's user id ("uid"); `recovery` is set when a scope entry grants ("protection",
// "recovery_user") and cleared otherwise. On failure `recovery` keeps its value.
Common::String GetRequestUser(Http::Request& request, bool& recovery, UserIdUse use = UserIdUse::Compare);

// The caller's user id ("uid").
Common::String GetRequestUserId(Http::Request& request, UserIdUse use = UserIdUse::Compare);

} // namespace RestApi
