/*
 * Decodes a token of three base64url parts and checks it. DecodeFull splits the text, fills the
 * header, builds and validates the payload, and then checks the signature if a key is given, the
 * times if asked for, and the audience and issuer. Each step throws on failure, so a returned
 * payload has passed the checks that were requested. The signature is verified over the encoded
 * parts as received, not over the decoded JSON.
 */
#include "core/network/jwt/api.h"

#include <json/reader.h>

#include <exception>

#include "core/network/jwt/algorithm.h"
#include "core/network/jwt/errors.h"
#include "core/network/jwt/json_text.h"
#include "enterprise/rest_api/common/http_format.h"

namespace Network
{
namespace JWT
{
namespace
{

constexpr const char* kUnit = "core/network/jwt/api";

constexpr char kAlg[] = "alg";
constexpr char kIri[] = "iri";
constexpr char kIrn[] = "irn";

[[noreturn]] void ThrowInvalid(const char* function, uint32_t line)
{
    ThrowLocalised(kInvalidToken, kMsgInvalidToken, Common::MakeLineTag(kUnit, function, line));
}

// The value of a base64url symbol, or -1.
int SymbolValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    // The "+" and "/" of ordinary base64 also end here, as only the URL alphabet is accepted.
    return -1;
}

bool IsSkipped(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Parses with jsoncpp's default rules: comments allowed and dropped, any value at the top.
// Answers false when the text is not JSON; a standard exception of the parser passes.
bool ParseJson(const std::vector<uint8_t>& bytes, Json::Value& out)
{
    // Built once on the first call and then only read, so calls can share it.
    static const Json::CharReaderBuilder builder = []
    {
        Json::CharReaderBuilder defaults;
        defaults["collectComments"] = false;
        return defaults;
    }();
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    // The null argument drops the parser's messages; callers learn only whether the text was JSON.
    return reader->parse(begin, begin + bytes.size(), &out, nullptr);
}

void ReadHeaderMembers(const Json::Value& document, Header& header)
{
    // A null document is let through because looking up a member in it gives null, so it acts like
    // an empty object. Arrays, numbers and strings do not allow the lookup and are refused first.
    if (!document.isObject() && !document.isNull())
        ThrowInvalid("DecodeHeader", 430);
    if (!IsAbsent(document[kAlg]))
        header.alg = ReadBytes(document[kAlg]);
    if (!IsAbsent(document[kIri]))
        header.iri = ReadText(document[kIri]);
    if (!IsAbsent(document[kIrn]))
    {
        for (Common::String& text : ReadTexts(document[kIrn]))
            header.irn.push_back(std::move(text));
    }
}

void CheckSignature(const std::vector<std::string>& parts, const Key& key, const Header& header)
{
    // The name comes from the token itself, so the algorithm's own test of the key's kind ties the
    // two together. An absent name or "none" yields the algorithm that refuses every signature.
    const std::shared_ptr<Algorithm> algorithm = GetAlgorithm(header.alg);
    if (!algorithm->Verify(parts[0], parts[1], FromBase64(parts[2]), key))
        ThrowInvalid("DecodeFull", 518);
}

// The time claims are whole seconds while the clock has milliseconds; equal times pass.
void CheckTime(const Payload& payload, uint16_t leewaySeconds)
{
    const Common::DateTime now = Common::DateTime::Now();
    // Converted to milliseconds in 64 bits: a leeway of 60 becomes 60000.
    const int64_t leeway = int64_t{leewaySeconds} * 1000;
    if (payload.expiresAt.IsValid())
    {
        Common::DateTime expiryWithLeeway = payload.expiresAt; // operator+ adds in place
        // With an expiry of 12:00:00 and a leeway of 60, a clock at 12:01:00.000 still passes and
        // 12:01:00.001 is expired.
        if ((expiryWithLeeway + leeway).Compare(now) < 0)
            ThrowLocalised(kTokenExpired, kMsgExpired, Common::MakeLineTag(kUnit, "DecodeFull", 526));
    }
    if (payload.notBefore.IsValid())
    {
        Common::DateTime nowWithLeeway = now;
        // Here the leeway is added to the clock: a token valid from 12:00:00 with a leeway of 60
        // is accepted from 11:59:00.000 on.
        if (payload.notBefore.Compare(nowWithLeeway + leeway) > 0)
            ThrowLocalised(kTokenNotYetValid, kMsgNotYetValid, Common::MakeLineTag(kUnit, "DecodeFull", 529));
    }
}

void CheckAudienceAndIssuer(const Payload& payload, const DecodeOptions& options)
{
    // Each comparison is made only when both the option and the claim are non-empty. The audience
    // claim is a set, and one matching member is enough.
    if (!options.audience.empty() && !payload.audience.empty() && !payload.audience.count(options.audience))
        ThrowLocalised(kWrongAudience, kMsgWrongAudience, Common::MakeLineTag(kUnit, "DecodeFull", 532));
    if (!options.issuer.empty() && !payload.issuer.empty() && payload.issuer != options.issuer)
        ThrowLocalised(kWrongIssuer, kMsgWrongIssuer, Common::MakeLineTag(kUnit, "DecodeFull", 535));
}

} // namespace

std::vector<uint8_t> FromBase64(const std::string& text)
{
    std::vector<uint8_t> bytes;
    // Enough for any input, so the vector does not grow: seven symbols reserve 1 * 3 + 2 = 5
    // bytes, which is just what they decode to.
    bytes.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int symbols = 0; // of the unfinished group
    bool ended = false;
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        // White space is passed over wherever it stands and does not count as a symbol.
        if (IsSkipped(byte))
            continue;
        if (ended)
            ThrowInvalid("FromBase64", 357);
        if (byte == '=')
        {
            if (symbols < 2)
                ThrowInvalid("FromBase64", 357);
            ended = true;
            continue;
        }
        const int value = SymbolValue(byte);
        if (value < 0)
            ThrowInvalid("FromBase64", 357);
        // Each symbol adds six bits at the low end, so four make 24 bits, which are cut into three
        // bytes from the top down.
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++symbols == 4)
        {
            bytes.push_back(static_cast<uint8_t>(group >> 16));
            bytes.push_back(static_cast<uint8_t>(group >> 8));
            bytes.push_back(static_cast<uint8_t>(group));
            group = 0;
            symbols = 0;
        }
    }
    // A single leftover symbol has six bits, too few for a byte.
    if (symbols == 1)
        ThrowInvalid("FromBase64", 357);
    // Two symbols hold 12 bits, and the lowest four are dropped: "TQ" is 19 and 16, so the group
    // is 1232 and 1232 >> 4 is 77, the letter M.
    if (symbols == 2)
        bytes.push_back(static_cast<uint8_t>(group >> 4));
    if (symbols == 3)
    {
        // Three symbols hold 18 bits, and the lowest two are dropped: "TWE" gives 79236, whose
        // shifts by 10 and 2 yield the bytes 77 and 97, "Ma".
        bytes.push_back(static_cast<uint8_t>(group >> 10));
        bytes.push_back(static_cast<uint8_t>(group >> 2));
    }
    return bytes;
}

void DecodeHeader(const std::string& part, Header& header)
{
    static constexpr Common::LineTag kReadTag = Common::MakeLineTag(kUnit, "DecodeHeader", 434);
    // Decoded outside the try block, so a base64 error passes on unchanged.
    const std::vector<uint8_t> bytes = FromBase64(part);
    try
    {
        Json::Value document;
        if (!ParseJson(bytes, document))
            ThrowInvalid("DecodeHeader", 426);
        ReadHeaderMembers(document, header);
    }
    catch (const std::exception& failure)
    {
        ThrowInvalidTokenFrom(failure, kReadTag);
    }
}

std::unique_ptr<Payload> DecodePayload(const std::string& part)
{
    const std::vector<uint8_t> bytes = FromBase64(part);
    // Declared outside the try block because the payload is built from it afterwards. Errors from
    // building and validating are not wrapped.
    Json::Value claims;
    try
    {
        if (!ParseJson(bytes, claims))
            ThrowInvalid("DecodePayload", 474);
    }
    catch (const std::exception& failure)
    {
        ThrowInvalidTokenFrom(failure, Common::MakeLineTag(kUnit, "DecodePayload", 474));
    }
    std::unique_ptr<Payload> payload = MakePayload(claims);
    ValidatePayload(*payload);
    return payload;
}

std::unique_ptr<Payload> DecodeFull(const std::string& token, const Key& key, Header& header,
                                    const DecodeOptions& options)
{
    std::vector<std::string> parts;
    RestApi::SplitString(token, '.', parts);
    if (parts.size() != 3)
        ThrowInvalid("DecodeFull", 509);
    // The header is filled before any check of the signature, so after a throw the caller's object
    // may hold values that were never verified.
    DecodeHeader(parts[0], header);
    std::unique_ptr<Payload> payload = DecodePayload(parts[1]);
    // This follows the payload's validation, so a malformed payload is reported ahead of a wrong
    // signature. Without a key the signature is not looked at.
    if (key)
        CheckSignature(parts, key, header);
    if (options.checkTime)
        CheckTime(*payload, options.leewaySeconds);
    CheckAudienceAndIssuer(*payload, options);
    return payload;
}

std::unique_ptr<Payload> Decode(const std::string& token, const Key& key, const DecodeOptions& options)
{
    // Serves only this call; callers who need the header use DecodeFull.
    Header header;
    return DecodeFull(token, key, header, options);
}

} // namespace JWT
} // namespace Network
