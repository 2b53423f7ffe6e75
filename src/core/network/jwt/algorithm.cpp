/*
 * Signs and verifies the text "header.payload" with OpenSSL, using an algorithm object chosen by
 * name. GetAlgorithm splits a name into a key family and a SHA digest and returns the matching
 * class; the object holds only the digest, and the key comes with each call. OpenSSLAlgorithm does
 * the shared signing and public-key verification and asks its subclasses through IsValidKey
 * whether a key is of their kind. HMAC verifies by signing again and comparing, while RSA and
 * elliptic curves use OpenSSL's verification. A wrong signature gives false, whereas an unusable
 * key throws.
 */
#include "core/network/jwt/algorithm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "core/network/jwt/errors.h"

namespace Network
{
namespace JWT
{
namespace
{

constexpr const char* kUnit = "core/network/jwt/algorithm";

// Digests and ciphers are registered before any token is read.
const bool g_openSslReady = []
{
    // This runs during static initialisation and fills the table of names that
    // EVP_get_digestbyname searches in GetAlgorithm.
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    return true;
}();

[[noreturn]] void Fail(uint32_t code, uint32_t messageNumber, const char* function, uint32_t line)
{
    ThrowLocalised(code, messageNumber, Common::MakeLineTag(kUnit, function, line));
}

[[noreturn]] void FailNoContext(const char* function, uint32_t line)
{
    throw Common::Error::Create(Common::kOutOfMemoryCode, Common::MakeLineTag(kUnit, function, line));
}

using DigestContext = std::shared_ptr<EVP_MD_CTX>;

DigestContext NewContext()
{
    // If the allocation fails the pointer is null, which the callers test before use.
    return DigestContext(EVP_MD_CTX_new(), EVP_MD_CTX_free);
}

class NoneAlgorithm : public Algorithm
{
public:
    // The signature is empty for this kind, whatever the key.
    std::vector<uint8_t> Sign(const std::string&, const std::string&, const Key&) override { return {}; }
    // A token that names no algorithm never passes a signature check.
    bool Verify(const std::string&, const std::string&, const std::vector<uint8_t>&, const Key&) override
    {
        return false;
    }
};

class OpenSSLAlgorithm : public Algorithm
{
public:
    explicit OpenSSLAlgorithm(const EVP_MD* digest) : digest_(digest) {}

    std::vector<uint8_t> Sign(const std::string& header, const std::string& payload, const Key& key) override
    {
        // The key is checked before OpenSSL sees it, so a null key or one of another family is
        // reported as unusable and not as a failed step.
        if (!IsValidKey(key))
            Fail(kUnusableKey, kMsgUnusableKey, "Sign", 93);
        const DigestContext context = NewContext();
        if (!context)
            FailNoContext("Sign", 101);
        // OpenSSL answers 1 for success. The line passed in tells the failed steps apart, since
        // they share one code and message.
        auto step = [](int result, uint32_t line)
        {
            if (result != 1)
                Fail(kSignatureStepFailed, kMsgSignatureStep, "Sign", line);
        };
        step(EVP_DigestSignInit(context.get(), nullptr, digest_, nullptr, key.get()), 104);
        step(EVP_DigestSignUpdate(context.get(), header.data(), header.size()), 107);
        // The dot is fed separately, so the two parts need not be joined into a new string; the
        // digest is the same as over the joined text.
        step(EVP_DigestSignUpdate(context.get(), ".", 1), 110);
        step(EVP_DigestSignUpdate(context.get(), payload.data(), payload.size()), 113);
        size_t length = 0;
        // The first call, without a buffer, only reports the largest possible size. The second
        // writes the signature and sets length to the real size, which can be smaller for
        // elliptic-curve keys, hence the resize.
        step(EVP_DigestSignFinal(context.get(), nullptr, &length), 117);
        std::vector<uint8_t> signature(length, 0);
        step(EVP_DigestSignFinal(context.get(), signature.data(), &length), 121);
        signature.resize(length);
        return signature;
    }

    virtual bool IsValidKey(const Key& key) const = 0;

protected:
    // Digest verification for public-key kinds. A key of another kind is refused, so a token cannot
    // choose an algorithm other than the one the key is for.
    bool VerifyWithKey(const std::string& header, const std::string& payload,
                       const std::vector<uint8_t>& signature, const Key& key)
    {
        const DigestContext context = NewContext();
        if (!key)
            Fail(kUnusableKey, kMsgUnusableKey, "Verify", 138);
        if (!context)
            FailNoContext("Verify", 141);
        // The kind is tested before the key reaches OpenSSL, and a mismatch throws the same error
        // as a missing key.
        if (!IsValidKey(key) ||
            EVP_DigestVerifyInit(context.get(), nullptr, digest_, nullptr, key.get()) != 1)
            Fail(kUnusableKey, kMsgUnusableKey, "Verify", 144);
        if (EVP_DigestVerifyUpdate(context.get(), header.data(), header.size()) != 1)
            Fail(kSignatureStepFailed, kMsgSignatureStep, "Verify", 147);
        if (EVP_DigestVerifyUpdate(context.get(), ".", 1) != 1)
            Fail(kSignatureStepFailed, kMsgSignatureStep, "Verify", 150);
        if (EVP_DigestVerifyUpdate(context.get(), payload.data(), payload.size()) != 1)
            return false;
        // A mismatch gives 0 and other failures, such as a malformed signature, can give a
        // negative number, so only exactly 1 counts as verified.
        return EVP_DigestVerifyFinal(context.get(), signature.data(), signature.size()) == 1;
    }

private:
    const EVP_MD* digest_;
};

class HMACAlgorithm : public OpenSSLAlgorithm
{
public:
    using OpenSSLAlgorithm::OpenSSLAlgorithm;

    // The time taken does not depend on the signature's bytes.
    bool Verify(const std::string& header, const std::string& payload, const std::vector<uint8_t>& signature,
                const Key& key) override
    {
        // Signing also checks the key, so a key of the wrong kind throws here instead of giving
        // false.
        const std::vector<uint8_t> mac = Sign(header, payload, key);
        const bool sameLength = signature.size() == mac.size();
        // With a different length the computed code is compared with itself: the same number of
        // bytes is read, nothing beyond the given signature is touched, and sameLength alone makes
        // the answer false.
        const uint8_t* given = sameLength ? signature.data() : mac.data();
        return CRYPTO_memcmp(given, mac.data(), mac.size()) == 0 && sameLength;
    }

    // Keys made by a provider (EVP_PKEY_new_raw_private_key) carry no legacy type id.
    bool IsValidKey(const Key& key) const override
    {
        // The null test comes first because the calls after it need a key.
        return key && (EVP_PKEY_get_id(key.get()) == EVP_PKEY_HMAC ||
                       EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_HMAC || EVP_PKEY_is_a(key.get(), "HMAC"));
    }
};

// RSA and elliptic-curve keys: digest verification, told apart by the key's base type.
template <int KeyType> class PublicKeyAlgorithm : public OpenSSLAlgorithm
{
public:
    using OpenSSLAlgorithm::OpenSSLAlgorithm;

    bool Verify(const std::string& header, const std::string& payload, const std::vector<uint8_t>& signature,
                const Key& key) override
    {
        return VerifyWithKey(header, payload, signature, key);
    }

    bool IsValidKey(const Key& key) const override
    {
        // The base type maps the aliases of a key type to one id, so an RSA key under its
        // alternative id is accepted too.
        return key && EVP_PKEY_get_base_id(key.get()) == KeyType;
    }
};

using RSAAlgorithm = PublicKeyAlgorithm<EVP_PKEY_RSA>;
using ECAlgorithm = PublicKeyAlgorithm<EVP_PKEY_EC>;

bool IsNone(const std::string& name)
{
    // Only these spellings count. "None" goes on to GetAlgorithm, where its four characters are
    // too few, and ends as unsupported.
    return name.empty() || name == "NONE" || name == "none";
}

} // namespace

std::shared_ptr<Algorithm> GetAlgorithm(const std::string& name)
{
    if (IsNone(name))
        return std::make_shared<NoneAlgorithm>();
    // The length is tested first, so name[1] exists and at least three characters are left for the
    // digest.
    if (name.size() <= 4 || (name[1] != 'S' && name[1] != 's'))
        Fail(kUnsupportedAlgorithm, kMsgUnsupportedAlgorithm, "GetAlgorithm", 290);
    // "HS256" leaves "256" and looks up "sha256"; "RS512" looks up "sha512". A name OpenSSL does
    // not know gives null.
    const EVP_MD* digest = EVP_get_digestbyname(("sha" + name.substr(2)).c_str());
    if (!digest)
        Fail(kUnsupportedAlgorithm, kMsgUnsupportedAlgorithm, "GetAlgorithm", 295);
    // Only the first letter is left to decide. "PS256" gets this far, as its second letter and
    // digest fit, and is refused by the default case.
    switch (name[0])
    {
    case 'H':
    case 'h':
        return std::make_shared<HMACAlgorithm>(digest);
    case 'R':
    case 'r':
        return std::make_shared<RSAAlgorithm>(digest);
    case 'E':
    case 'e':
        return std::make_shared<ECAlgorithm>(digest);
    default:
        Fail(kUnsupportedAlgorithm, kMsgUnsupportedAlgorithm, "GetAlgorithm", 310);
    }
}

} // namespace JWT
} // namespace Network
