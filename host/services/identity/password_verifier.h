#pragma once

#include <cstdint>
#include <string>

namespace Json
{
class Value;
}

namespace StandIn
{

// A salted PBKDF2-HMAC-SHA256 verifier of a secret; the secret itself is never kept.
struct PasswordVerifier
{
    std::string salt; // raw bytes
    std::string hash; // raw bytes
    uint32_t iterations = 0;

    bool Empty() const { return hash.empty(); }
};

constexpr uint32_t kDefaultVerifierIterations = 100000;

// A verifier with a fresh random salt. Throws std::runtime_error when the digest cannot be made.
PasswordVerifier MakeVerifier(const std::string& secret, uint32_t iterations = kDefaultVerifierIterations);
// True when the secret is the one the verifier was made of (compared in constant time).
bool Verify(const PasswordVerifier& verifier, const std::string& secret);

// {"kdf": "pbkdf2-sha256", "iterations": N, "salt": hex, "hash": hex}.
Json::Value VerifierToJson(const PasswordVerifier& verifier);
// Throws std::runtime_error when the value is not such an object.
PasswordVerifier VerifierFromJson(const Json::Value& value);

} // namespace StandIn
