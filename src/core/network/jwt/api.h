#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/network/jwt/errors.h"
#include "core/network/jwt/payload.h"

// Decoding of JSON Web Tokens in compact form. Every function throws Common::Error on failure.
namespace Network
{
namespace JWT
{

// Decodes and checks a token; with a key the signature is verified as the header's "alg" says.
std::unique_ptr<Payload> Decode(const std::string& token, const Key& key, const DecodeOptions& options);

// Decode, filling the caller's header record as well.
std::unique_ptr<Payload> DecodeFull(const std::string& token, const Key& key, Header& header,
                                    const DecodeOptions& options);

// The steps of DecodeFull for the first two parts of a token.
void DecodeHeader(const std::string& part, Header& header);
std::unique_ptr<Payload> DecodePayload(const std::string& part);

// The claims reader and the user check.
void FillPayload(const Json::Value& claims, Payload& payload);
void ValidatePayload(const Payload& payload);

// A payload from a claims document, without the user, time, audience and issuer checks.
std::unique_ptr<Payload> MakePayload(const Json::Value& claims);

// The scope entry the claims reader makes of the object {"tid": tenantId, "role": role, "rn": scopeNamespace},
// with the same checks and errors.
ScopeEntry MakeScopeEntry(const std::string& tenantId, const std::string& scopeNamespace, const std::string& role);

// The bytes of one base64url part.
std::vector<uint8_t> FromBase64(const std::string& text);

} // namespace JWT
} // namespace Network
