/*
 * Makes, checks and stores salted password verifiers. MakeVerifier and Verify both go through
 * Derive, so a secret matches only with the same salt, iteration count and hash length. The JSON
 * functions carry salt and hash as hex text, and reading refuses values that Verify could not use.
 * Nothing is shared between calls.
 */
#include "services/identity/password_verifier.h"

#include <json/json.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace StandIn
{

namespace
{

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Bounds the work a stored verifier can ask of each Verify call, and keeps a count read from JSON
// within the int that Derive casts it to.
constexpr uint32_t kMaxIterations = 10000000;

std::string Derive(const std::string& secret, const std::string& salt, uint32_t iterations)
{
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          int(salt.size()), int(iterations), EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char*>(&out[0])) != 1)
        throw std::runtime_error("cannot derive a password verifier");
    return out;
}

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The unsigned type matters: a negative char would shift to a negative index for bytes from
    // 0x80 up.
    for (unsigned char byte : bytes)
    {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool FromHex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2)
    {
        int value = 0;
        for (size_t k = i; k < i + 2; ++k)
        {
            const char c = text[k];
            // Only lowercase digits are taken, as ToHex writes them. "a7" becomes 10 * 16 + 7 =
            // 167. On failure `bytes` may hold the part decoded so far.
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        bytes += char(value);
    }
    return true;
}

} // namespace

PasswordVerifier MakeVerifier(const std::string& secret, uint32_t iterations)
{
    PasswordVerifier verifier;
    // Zero is raised to one because Verify refuses a verifier with no iterations.
    verifier.iterations = iterations == 0 ? 1 : iterations;
    verifier.salt.assign(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&verifier.salt[0]), int(kSaltBytes)) != 1)
        throw std::runtime_error("cannot make a salt");
    verifier.hash = Derive(secret, verifier.salt, verifier.iterations);
    return verifier;
}

bool Verify(const PasswordVerifier& verifier, const std::string& secret)
{
    // A default-constructed verifier has an empty hash and so matches no secret. The size test
    // also keeps the comparison below, which reads kHashBytes bytes, inside the stored hash.
    if (verifier.hash.size() != kHashBytes || verifier.iterations == 0)
        return false;
    const std::string hash = Derive(secret, verifier.salt, verifier.iterations);
    return CRYPTO_memcmp(hash.data(), verifier.hash.data(), kHashBytes) == 0;
}

Json::Value VerifierToJson(const PasswordVerifier& verifier)
{
    Json::Value value(Json::objectValue);
    value["kdf"] = "pbkdf2-sha256";
    value["iterations"] = verifier.iterations;
    value["salt"] = ToHex(verifier.salt);
    value["hash"] = ToHex(verifier.hash);
    return value;
}

PasswordVerifier VerifierFromJson(const Json::Value& value)
{
    PasswordVerifier verifier;
    if (!value.isObject() || value["kdf"] != "pbkdf2-sha256" || !value["iterations"].isUInt() ||
        !value["salt"].isString() || !value["hash"].isString())
        throw std::runtime_error("a password verifier must name pbkdf2-sha256, iterations, salt and hash");
    verifier.iterations = value["iterations"].asUInt();
    // The hash must be exactly 64 hex digits, while the salt may have any length but zero.
    if (verifier.iterations == 0 || verifier.iterations > kMaxIterations ||
        !FromHex(value["salt"].asString(), verifier.salt) || !FromHex(value["hash"].asString(), verifier.hash) ||
        verifier.hash.size() != kHashBytes || verifier.salt.empty())
        throw std::runtime_error("a password verifier holds unusable values");
    return verifier;
}

} // namespace StandIn
