// JSON Web Tokens: decoding answers a payload or Common::Error, never anything else. A key only ever
// refuses more: what decodes with the key decodes without it to the same claims. A token signed with
// the key decodes with it exactly when it decodes without it (for the header's "HS256"), and a changed
// signature never passes.
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "core/common/error.h"
#include "core/network/jwt/algorithm.h"
#include "core/network/jwt/api.h"
#include "fuzz_support.h"

using namespace Network::JWT;

namespace
{

const Key& HmacKey()
{
    static const unsigned char kSecret[] = "fuzzing-secret-of-thirty-two-b!";
    static const Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_HMAC, nullptr, kSecret, sizeof kSecret - 1),
                         EVP_PKEY_free);
    return key;
}

std::unique_ptr<Payload> TryDecode(const std::string& token, const Key& key, Header& header)
{
    DecodeOptions options;
    options.checkTime = false; // the clock must not decide the outcome
    try
    {
        return DecodeFull(token, key, header, options);
    }
    catch (const Common::Error&)
    {
        return nullptr;
    }
}

bool SameScopes(const std::vector<ScopeEntry>& a, const std::vector<ScopeEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].tid != b[i].tid || a[i].rn != b[i].rn || a[i].role != b[i].role || a[i].rp != b[i].rp ||
            a[i].rs != b[i].rs)
            return false;
    }
    return true;
}

bool SamePayload(const Payload& a, const Payload& b)
{
    return a.subject == b.subject && a.clientId == b.clientId && a.subjectType == b.subjectType &&
           a.userId == b.userId && a.email == b.email && a.name == b.name && a.tenantId == b.tenantId &&
           a.tenantUuid == b.tenantUuid && a.memberOf == b.memberOf && a.sessionId == b.sessionId &&
           a.impersonatorUid == b.impersonatorUid && a.iamUserId == b.iamUserId && SameScopes(a.scopes, b.scopes) &&
           a.issuer == b.issuer && a.registeredSubject == b.registeredSubject && a.audience == b.audience &&
           a.expiresAt.Compare(b.expiresAt) == 0 && a.notBefore.Compare(b.notBefore) == 0 &&
           a.issuedAt.Compare(b.issuedAt) == 0 && a.tokenId == b.tokenId && a.roles == b.roles;
}

// Decodes with and without the key; returns whether the keyed decode passed.
bool CheckKeyOnlyRefuses(const std::string& token)
{
    Header plainHeader;
    Header keyedHeader;
    const std::unique_ptr<Payload> plain = TryDecode(token, nullptr, plainHeader);
    const std::unique_ptr<Payload> keyed = TryDecode(token, HmacKey(), keyedHeader);
    FUZZ_CHECK(!keyed || (plain && SamePayload(*plain, *keyed)));
    return keyed != nullptr;
}

} // namespace

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const std::string header = data.ConsumeRandomLengthString(256);
    const std::string claims = data.ConsumeRandomLengthString(2048);
    const size_t flip = data.ConsumeIntegral<uint8_t>();
    const std::string raw = data.ConsumeRemainingBytesAsString();

    // Arbitrary text as a token.
    CheckKeyOnlyRefuses(raw);
    try
    {
        const std::vector<uint8_t> decoded = FromBase64(raw);
        const std::string again = Fuzz::Base64Url(std::string(decoded.begin(), decoded.end()));
        const std::vector<uint8_t> twice = FromBase64(again);
        FUZZ_CHECK(twice == decoded);
    }
    catch (const Common::Error&)
    {
    }

    // The JSON texts signed with the key.
    const std::string headerPart = Fuzz::Base64Url(header);
    const std::string claimsPart = Fuzz::Base64Url(claims);
    const std::vector<uint8_t> mac = GetAlgorithm("HS256")->Sign(headerPart, claimsPart, HmacKey());
    std::string signature(mac.begin(), mac.end());
    const std::string token = headerPart + "." + claimsPart + "." + Fuzz::Base64Url(signature);
    Header read;
    const bool decodes = TryDecode(token, nullptr, read) != nullptr;
    const bool verified = CheckKeyOnlyRefuses(token);
    if (read.alg == "HS256")
        FUZZ_CHECK(verified == decodes);
    signature[flip % signature.size()] ^= static_cast<char>(1 + flip / signature.size());
    FUZZ_CHECK(!CheckKeyOnlyRefuses(headerPart + "." + claimsPart + "." + Fuzz::Base64Url(signature)));
    return 0;
}
