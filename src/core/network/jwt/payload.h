#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/common/string.h"
#include "core/common/time/datetime.h"

namespace Network
{
namespace JWT
{

// A key for signature checks; null means the signature is not verified.
using Key = std::shared_ptr<EVP_PKEY>;

// One entry of the "scope" claim.
struct ScopeEntry
{
    Common::String tid;
    Common::String rn;
    Common::String role;
    Common::String rp;
    Common::String rs;
};

// The claims of one token. Created empty: texts and collections empty, date-times invalid.
struct Payload
{
    Common::String subject;
    Common::String clientId;
    Common::String subjectType;
    Common::String userId;
    Common::String email;
    Common::String name;
    Common::String tenantId;
    Common::String tenantUuid;
    std::set<Common::String> memberOf;
    Common::String sessionId;
    Common::String impersonatorUid;
    uint64_t iamUserId = 0;
    std::vector<ScopeEntry> scopes;
    Common::String issuer;
    Common::String registeredSubject;
    std::set<Common::String> audience;
    Common::DateTime expiresAt;
    Common::DateTime notBefore;
    Common::DateTime issuedAt;
    Common::String tokenId;
    std::vector<std::map<std::string, Common::String>> roles;
};

// What is read from a token's header. A header without "alg" names HS256.
struct Header
{
    std::string alg = "HS256";
    Common::String iri;
    std::vector<Common::String> irn;
};

struct DecodeOptions
{
    bool checkTime = true;
    uint16_t leewaySeconds = 0;
    Common::String issuer;   // empty: any issuer
    Common::String audience; // empty: any audience
};

} // namespace JWT
} // namespace Network
