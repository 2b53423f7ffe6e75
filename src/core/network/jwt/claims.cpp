// The claims reader: from a claims document to a payload.
#include <json/value.h>

#include <exception>

#include "core/common/resources.h"
#include "core/network/jwt/api.h"
#include "core/network/jwt/claim_error.h"
#include "core/network/jwt/errors.h"
#include "core/network/jwt/json_text.h"

namespace Network
{
namespace JWT
{
namespace
{

constexpr const char* kUnit = "core/network/jwt/api";

// Claim names.
constexpr char kIssuer[] = "iss";
constexpr char kRegisteredSubject[] = "sub";
constexpr char kClientId[] = "client_id";
constexpr char kAudience[] = "aud";
constexpr char kExpiresAt[] = "exp";
constexpr char kNotBefore[] = "nbf";
constexpr char kIssuedAt[] = "iat";
constexpr char kSubjectType[] = "sub_type";
constexpr char kUserId[] = "uid";
constexpr char kEmail[] = "email";
constexpr char kName[] = "name";
constexpr char kTenantId[] = "tenantId";
constexpr char kTenantUuid[] = "tenantUUID";
constexpr char kSessionId[] = "sid";
constexpr char kMemberOf[] = "isMemberOf";
constexpr char kScope[] = "scope";
constexpr char kImpersonatorUid[] = "impersonatorUid";
constexpr char kIamUserId[] = "iamUserId";
constexpr char kRoles[] = "roles";
constexpr char kTokenId[] = "jti";
constexpr char kSubject[] = "sub";

// Members of a scope entry.
constexpr char kEntryTenant[] = "tid";
constexpr char kEntryNamespace[] = "rn";
constexpr char kEntryRp[] = "rp";
constexpr char kEntryRs[] = "rs";
constexpr char kEntryRole[] = "role";

constexpr char kUserField[] = "sub|uid";

[[noreturn]] void ThrowMissing(const char* field, const char* function, uint32_t line)
{
    throw MakeClaimError(Resources::GetText(kMsgMissingClaim), field,
                         Common::MakeLineTag(kUnit, function, line));
}

// Empty counts as missing, so an absent member, null and "" all end in the same missing-claim
// error naming the member.
Common::String RequiredText(Common::String text, const char* name, uint32_t line)
{
    if (text.empty())
        ThrowMissing(name, "Do", line);
    return text;
}

Common::String ReadRequiredMember(const Json::Value& entry, const char* name, uint32_t line)
{
    return RequiredText(ReadText(entry[name]), name, line);
}

// A plain string is a role on its own, so "admin" gives role "admin" with the other fields empty.
// An object must have a non-empty "tid" and "role"; "rn", "rp" and "rs" may be left out. The
// members are checked in the order tid, rn, role, and MakeScopeEntry has to keep to it so that
// both report the same first error.
ScopeEntry ReadScopeEntry(const Json::Value& element)
{
    ScopeEntry entry;
    if (element.isString())
    {
        entry.role = ReadText(element);
        if (entry.role.empty())
            ThrowLocalised(kInvalidToken, kMsgInvalidToken, Common::MakeLineTag(kUnit, "Do", 226));
        return entry;
    }
    // Null passes here and then fails on the missing "tid", so it gets the missing-claim message
    // and not the general one.
    if (!element.isObject() && !element.isNull())
        ThrowLocalised(kInvalidToken, kMsgInvalidToken, Common::MakeLineTag(kUnit, "Do", 222));
    entry.tid = ReadRequiredMember(element, kEntryTenant, 232);
    entry.rn = ReadText(element[kEntryNamespace]);
    entry.role = ReadRequiredMember(element, kEntryRole, 238);
    entry.rp = ReadText(element[kEntryRp]);
    entry.rs = ReadText(element[kEntryRs]);
    return entry;
}

// Claim readers by field type; each replaces the field.
using ClaimReader = void (*)(const Json::Value& value, Payload& payload);

template <Common::String Payload::*Field> void ReadTextClaim(const Json::Value& value, Payload& payload)
{
    payload.*Field = ReadText(value);
}

template <std::set<Common::String> Payload::*Field>
void ReadTextSetClaim(const Json::Value& value, Payload& payload)
{
    const std::vector<Common::String> texts = ReadTexts(value);
    // ReadTexts answers one text for a plain value, so "aud": "api" and "aud": ["api", "api"] both
    // give the set {"api"}.
    payload.*Field = std::set<Common::String>(texts.begin(), texts.end());
}

// Seconds since 1970; the 64 bits are taken as signed, so values from 2^63 up lie before 1970.
template <Common::DateTime Payload::*Field> void ReadTimeClaim(const Json::Value& value, Payload& payload)
{
    // jsoncpp throws here for a negative number or a text, which FillPayload reports as an invalid
    // token; a fraction is cut off, so 100.9 gives 100.
    const auto seconds = static_cast<int64_t>(value.asUInt64());
    payload.*Field = Common::DateTime(Common::DateTime::kUtc, seconds, 0);
}

void ReadIamUserId(const Json::Value& value, Payload& payload)
{
    payload.iamUserId = value.asUInt64();
}

void ReadScopes(const Json::Value& value, Payload& payload)
{
    // Filled apart and moved in at the end, so a bad entry leaves the payload's scopes as they
    // were.
    std::vector<ScopeEntry> scopes;
    for (const Json::Value& element : value)
        scopes.push_back(ReadScopeEntry(element));
    payload.scopes = std::move(scopes);
}

// Each element's members by name; an element that is not an object gives an empty map (the members
// of an array element are numbered, and a number is no name).
void ReadRoles(const Json::Value& value, Payload& payload)
{
    std::vector<std::map<std::string, Common::String>> roles;
    for (const Json::Value& element : value)
    {
        // The map is added before its members are read, which leaves an empty map for an element
        // without members and keeps the roles in step with the elements.
        std::map<std::string, Common::String>& role = roles.emplace_back();
        for (auto member = element.begin(); member != element.end(); ++member)
            role[ReadBytes(member.key())] = ReadText(*member);
    }
    payload.roles = std::move(roles);
}

// A claim's name and the function that stores its value; a further text claim needs a Payload
// field and a row in kClaims.
struct Claim
{
    const char* name;
    ClaimReader read;
};

// In reading order: when several claims are unusable, the first of them is reported.
const Claim kClaims[] = {
    {kIssuer, ReadTextClaim<&Payload::issuer>},
    {kRegisteredSubject, ReadTextClaim<&Payload::registeredSubject>},
    {kClientId, ReadTextClaim<&Payload::clientId>},
    {kAudience, ReadTextSetClaim<&Payload::audience>},
    {kExpiresAt, ReadTimeClaim<&Payload::expiresAt>},
    {kNotBefore, ReadTimeClaim<&Payload::notBefore>},
    {kIssuedAt, ReadTimeClaim<&Payload::issuedAt>},
    {kMemberOf, ReadTextSetClaim<&Payload::memberOf>},
    {kImpersonatorUid, ReadTextClaim<&Payload::impersonatorUid>},
    {kIamUserId, ReadIamUserId},
    {kScope, ReadScopes},
    {kSessionId, ReadTextClaim<&Payload::sessionId>},
    {kSubject, ReadTextClaim<&Payload::subject>},
    {kSubjectType, ReadTextClaim<&Payload::subjectType>},
    {kUserId, ReadTextClaim<&Payload::userId>},
    {kEmail, ReadTextClaim<&Payload::email>},
    {kName, ReadTextClaim<&Payload::name>},
    {kTenantId, ReadTextClaim<&Payload::tenantId>},
    {kTenantUuid, ReadTextClaim<&Payload::tenantUuid>},
    {kRoles, ReadRoles},
    {kTokenId, ReadTextClaim<&Payload::tokenId>},
};

} // namespace

// Runs the rows of kClaims over the document. Absent claims are skipped, so their fields keep
// whatever the payload held before; a null document changes nothing. The payload is filled in
// place, and when a claim fails, the ones read before it stay stored. "sub" has two rows and so
// fills both registeredSubject and subject.
void FillPayload(const Json::Value& claims, Payload& payload)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(kUnit, "FillPayload", 466);
    if (!claims.isObject() && !claims.isNull())
        ThrowLocalised(kInvalidToken, kMsgInvalidToken, kTag);
    try
    {
        for (const Claim& claim : kClaims)
        {
            const Json::Value& value = claims[claim.name];
            if (!IsAbsent(value))
                claim.read(value, payload);
        }
    }
    catch (const std::exception& failure)
    {
        // jsoncpp's own exceptions, such as the one for a number where text is expected, become
        // the invalid-token error with their text as its cause.
        ThrowInvalidTokenFrom(failure, kTag);
    }
}

// One of the two is enough: a "uid" without "sub" passes. FillPayload does not call this, so a
// caller that needs a user must do so after filling.
void ValidatePayload(const Payload& payload)
{
    if (payload.subject.empty() && payload.userId.empty())
        ThrowMissing(kUserField, "ValidatePayload", 366);
}

// rp and rs stay empty, as they do for an object without those members. The numbers 232 and 238
// match those in ReadScopeEntry, so the errors carry the same tags.
ScopeEntry MakeScopeEntry(const std::string& tenantId, const std::string& scopeNamespace, const std::string& role)
{
    ScopeEntry entry;
    entry.tid = RequiredText(ReadText(tenantId), kEntryTenant, 232);
    entry.rn = ReadText(scopeNamespace);
    entry.role = RequiredText(ReadText(role), kEntryRole, 238);
    return entry;
}

std::unique_ptr<Payload> MakePayload(const Json::Value& claims)
{
    auto payload = std::make_unique<Payload>();
    FillPayload(claims, *payload);
    return payload;
}

} // namespace JWT
} // namespace Network
