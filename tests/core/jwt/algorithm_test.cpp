/*
 * Covers choosing a JWT algorithm by name, signing and verifying with it, and decoding tokens
 * whose signature is checked with a key. One set of HMAC, RSA and EC keys is made on first use and
 * shared by the tests. Two kinds of failure are kept apart throughout: a signature that does not
 * fit makes Verify return false, while a key of the wrong kind raises an error. The decoding tests
 * at the end show how these two outcomes reach the caller of Decode.
 */
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <typeinfo>

#include "core/network/jwt/algorithm.h"
#include "core/network/jwt/api.h"
#include "jwt_test_util.h"

using namespace Network::JWT;
using JwtTest::ErrorOf;
using JwtTest::Expected;

namespace
{

// The unit that errors raised by the algorithms must name; ExpectFailure receives it along with
// the expected code and place.
constexpr const char* kUnit = "core/network/jwt/algorithm";
// Sign and Verify take the two parts as plain text and do not decode them, so any strings would
// serve here.
const std::string kHeader = "eyJhbGciOiJIUzI1NiJ9";
const std::string kPayload = "eyJ1aWQiOiJ1In0";
const std::string kSecret = "0123456789abcdef0123456789abcdef";

Key Adopt(EVP_PKEY* key)
{
    // Pairs the key with its release function, so the tests can copy a Key freely without freeing
    // it by hand.
    return Key(key, EVP_PKEY_free);
}

// Keys made once for all tests.
const unsigned char* SecretBytes()
{
    return reinterpret_cast<const unsigned char*>(kSecret.data());
}

struct Keys
{
    // provider-made; the legacy form is hmacLegacy
    Key hmac = Adopt(EVP_PKEY_new_raw_private_key(EVP_PKEY_HMAC, nullptr, SecretBytes(), kSecret.size()));
    // The same secret wrapped in the older kind of key object. This call takes the length as an
    // int, hence the cast.
    Key hmacLegacy =
        Adopt(EVP_PKEY_new_mac_key(EVP_PKEY_HMAC, nullptr, SecretBytes(), static_cast<int>(kSecret.size())));
    Key rsa = Adopt(EVP_RSA_gen(2048));
    Key ec = Adopt(EVP_EC_gen("P-256"));
    // A second key on the same curve, so that a wrong-key test fails on the signature and not on
    // the kind of key.
    Key otherEc = Adopt(EVP_EC_gen("P-256"));
};

const Keys& TestKeys()
{
    // Built at the first call, when the namespace-level secret it reads has been initialised, and
    // then reused, which avoids generating an RSA key for each test.
    static const Keys keys;
    return keys;
}

std::string KindOf(const Algorithm& algorithm)
{
    // typeid of a reference to a polymorphic object gives its dynamic type. The mangled name
    // spells the template argument 6 as ILi6E, which is how the RSA and EC instances are told
    // apart. An unknown type returns its whole name, which makes the failed comparison readable.
    const std::string name = typeid(algorithm).name();
    for (const char* kind :
         {"NoneAlgorithm", "HMACAlgorithm", "PublicKeyAlgorithmILi6E", "PublicKeyAlgorithmILi408E"})
        if (name.find(kind) != std::string::npos)
            return kind;
    return name;
}

TEST(JwtAlgorithm, NameTable)
{
    // The two letters before the digits may be of either case, but for the unsigned form only "",
    // "none" and "NONE" are accepted, not "None". The three failure places separate an unknown
    // name, a suffix that is not a known number and an unknown family. They follow the source of
    // the unit, so edits above those places there require new values here.
    const struct
    {
        const char* name;
        const char* kind;  // null: fails
        uint32_t line = 0; // of the failure
        size_t macBytes = 0;
    } cases[] = {
        {"", "NoneAlgorithm"},
        {"none", "NoneAlgorithm"},
        {"NONE", "NoneAlgorithm"},
        {"HS256", "HMACAlgorithm", 0, 32},
        {"hs384", "HMACAlgorithm", 0, 48},
        {"Hs512", "HMACAlgorithm", 0, 64},
        {"RS512", "PublicKeyAlgorithmILi6E"},   // EVP_PKEY_RSA
        {"ES384", "PublicKeyAlgorithmILi408E"}, // EVP_PKEY_EC
        {"None", nullptr, 290},
        {"HS25", nullptr, 290},
        {"HX256", nullptr, 290},
        {"HSabc", nullptr, 295},
        {"PS256", nullptr, 310},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.kind)
        {
            JwtTest::ExpectFailure(ErrorOf([&] { GetAlgorithm(c.name); }),
                                   {kUnsupportedAlgorithm, kMsgUnsupportedAlgorithm, "GetAlgorithm", c.line},
                                   kUnit);
            continue;
        }
        const std::shared_ptr<Algorithm> algorithm = GetAlgorithm(c.name);
        EXPECT_EQ(KindOf(*algorithm), c.kind);
        // Only HMAC rows carry a length, the digest size in bytes, such as 384 / 8 = 48; zero
        // skips the signing.
        if (c.macBytes)
        {
            EXPECT_EQ(algorithm->Sign(kHeader, kPayload, TestKeys().hmac).size(), c.macBytes);
        }
    }
}

TEST(JwtAlgorithm, HmacIsTheMacOfTheSigningInput)
{
    const std::string input = kHeader + "." + kPayload;
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The expected value comes straight from OpenSSL's one-shot HMAC, over the two parts joined by
    // a dot, so it does not depend on the code under test.
    HMAC(EVP_sha256(), kSecret.data(), static_cast<int>(kSecret.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), expected, &length);

    const std::shared_ptr<Algorithm> hs256 = GetAlgorithm("HS256");
    const std::vector<uint8_t> mac = hs256->Sign(kHeader, kPayload, TestKeys().hmac);
    EXPECT_EQ(mac, std::vector<uint8_t>(expected, expected + length));
    EXPECT_TRUE(hs256->Verify(kHeader, kPayload, mac, TestKeys().hmac));
    // Both kinds of key object hold the same secret and must give the same MAC.
    EXPECT_EQ(hs256->Sign(kHeader, kPayload, TestKeys().hmacLegacy), mac);

    // Fatal, because the steps below index byte 31 and drop the last byte.
    ASSERT_EQ(mac.size(), 32u);
    std::vector<uint8_t> shorter(mac.begin(), mac.end() - 1);
    std::vector<uint8_t> flipped = mac;
    flipped[31] ^= 1;
    std::vector<uint8_t> longer = mac;
    longer.push_back(0);
    // Lengths of 31, 33 and 0 show that a matching prefix is not enough; the flipped lowest bit of
    // the last byte shows that the comparison runs to the end.
    for (const auto& signature : {shorter, flipped, longer, std::vector<uint8_t>()})
        EXPECT_FALSE(hs256->Verify(kHeader, kPayload, signature, TestKeys().hmac));
    EXPECT_FALSE(hs256->Verify(kHeader, kPayload + "x", mac, TestKeys().hmac));
}

TEST(JwtAlgorithm, RsaAndEcSignAndVerify)
{
    // Signatures are checked by verifying them and not against stored bytes, since ECDSA gives a
    // different result on each signing.
    const struct
    {
        const char* name;
        Key key;
        Key wrongKey;
    } cases[] = {
        {"RS256", TestKeys().rsa, nullptr},
        {"ES256", TestKeys().ec, TestKeys().otherEc},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Algorithm> algorithm = GetAlgorithm(c.name);
        const std::vector<uint8_t> signature = algorithm->Sign(kHeader, kPayload, c.key);
        EXPECT_TRUE(algorithm->Verify(kHeader, kPayload, signature, c.key));
        EXPECT_FALSE(algorithm->Verify(kHeader, kPayload + "x", signature, c.key));
        // Without its first byte an RSA signature has 255 bytes in place of 256, and an EC one
        // loses its DER sequence tag. Both must come back as false, not as an error.
        EXPECT_FALSE(algorithm->Verify(kHeader, kPayload,
                                       std::vector<uint8_t>(signature.begin() + 1, signature.end()), c.key));
        // The RSA row has no second key. A null key must not be passed on, because Verify raises
        // an error for it instead of returning false.
        if (c.wrongKey)
        {
            EXPECT_FALSE(algorithm->Verify(kHeader, kPayload, signature, c.wrongKey));
        }
    }
}

// r and s as 32 bytes each, the form of RFC 7518.
std::vector<uint8_t> RawEcSignature(const std::vector<uint8_t>& der)
{
    // d2i_ECDSA_SIG advances the pointer it is given, so it gets a copy.
    const unsigned char* at = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(der.size()));
    std::vector<uint8_t> raw(64);
    // Pads with leading zeros to 32 bytes. A shorter r would otherwise shift and s would not start
    // at offset 32.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw.data() + 32, 32);
    // r and s were only borrowed from the structure, so this one call frees them too.
    ECDSA_SIG_free(sig);
    return raw;
}

TEST(JwtAlgorithm, EcSignaturesAreDerNotRaw)
{
    const std::shared_ptr<Algorithm> es256 = GetAlgorithm("ES256");
    const std::vector<uint8_t> der = es256->Sign(kHeader, kPayload, TestKeys().ec);
    EXPECT_TRUE(es256->Verify(kHeader, kPayload, der, TestKeys().ec));
    // The same r and s in the fixed 64-byte form are refused, so the encoding alone decides the
    // outcome here.
    EXPECT_FALSE(es256->Verify(kHeader, kPayload, RawEcSignature(der), TestKeys().ec));
}

TEST(JwtAlgorithm, KeysOfAnotherKindAreRefused)
{
    const Keys& keys = TestKeys();
    // Has the length of an HS256 MAC. Its contents do not matter, as the rows expect the key to be
    // refused.
    const std::vector<uint8_t> signature(32, 1);
    // Verifying with HS256 reports "Sign", because the MAC is computed anew by signing. In the
    // public-key algorithms Verify has separate failure places for a null key and for a key of
    // another kind, while Sign uses one place for both.
    const struct
    {
        const char* name;
        bool sign;
        Key key;
        Expected expected;
    } cases[] = {
        {"HS256", true, keys.rsa, {kUnusableKey, kMsgUnusableKey, "Sign", 93}},
        {"HS256", false, keys.ec, {kUnusableKey, kMsgUnusableKey, "Sign", 93}},
        {"HS256", true, nullptr, {kUnusableKey, kMsgUnusableKey, "Sign", 93}},
        {"RS256", true, keys.hmac, {kUnusableKey, kMsgUnusableKey, "Sign", 93}},
        {"ES256", true, keys.rsa, {kUnusableKey, kMsgUnusableKey, "Sign", 93}},
        {"RS256", false, nullptr, {kUnusableKey, kMsgUnusableKey, "Verify", 138}},
        {"RS256", false, keys.ec, {kUnusableKey, kMsgUnusableKey, "Verify", 144}},
        {"ES256", false, keys.rsa, {kUnusableKey, kMsgUnusableKey, "Verify", 144}},
        {"ES256", false, keys.hmac, {kUnusableKey, kMsgUnusableKey, "Verify", 144}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.sign ? " sign" : " verify"));
        const std::shared_ptr<Algorithm> algorithm = GetAlgorithm(c.name);
        const Common::Error error = ErrorOf(
            [&]
            {
                if (c.sign)
                    algorithm->Sign(kHeader, kPayload, c.key);
                else
                    algorithm->Verify(kHeader, kPayload, signature, c.key);
            });
        JwtTest::ExpectFailure(error, c.expected, kUnit);
    }
}

TEST(JwtAlgorithm, NoneNeverVerifies)
{
    const std::shared_ptr<Algorithm> none = GetAlgorithm("");
    EXPECT_TRUE(none->Sign(kHeader, kPayload, TestKeys().hmac).empty());
    // Even the empty signature that Sign has just produced is refused, so a caller that asks for
    // verification cannot get a yes from this algorithm.
    EXPECT_FALSE(none->Verify(kHeader, kPayload, {}, TestKeys().hmac));
    EXPECT_FALSE(none->Verify(kHeader, kPayload, {1, 2}, nullptr));
}

// A token signed with the algorithm and key, its header and payload given as JSON texts.
std::string SignedToken(const char* alg, const std::string& header, const std::string& payload,
                        const Key& key)
{
    // The signature covers the encoded parts, not the JSON texts, so both are encoded before
    // signing.
    const std::string head = JwtTest::Base64Url(header);
    const std::string body = JwtTest::Base64Url(payload);
    // alg picks the signing algorithm independently of what the header says, which lets a test
    // build a token whose header names another one.
    return head + "." + body + "." + JwtTest::Base64Url(GetAlgorithm(alg)->Sign(head, body, key));
}

TEST(JwtDecodeWithKey, VerifiesTheSignatureTheHeaderNames)
{
    const Keys& keys = TestKeys();
    DecodeOptions options;
    options.checkTime = false;
    const std::string payload = R"({"uid":"u"})";
    const std::string hs256 = SignedToken("HS256", R"({"alg":"HS256"})", payload, keys.hmac);
    const std::string es256 = SignedToken("ES256", R"({"alg":"ES256"})", payload, keys.ec);

    EXPECT_EQ(Decode(hs256, keys.hmac, options)->userId, u"u");
    EXPECT_EQ(Decode(es256, keys.ec, options)->userId, u"u");
    // a header without "alg" is verified as HS256
    EXPECT_NO_THROW(Decode(SignedToken("HS256", "{}", payload, keys.hmac), keys.hmac, options));

    // Keeps the header and the signature of the good token and swaps the payload between them. The
    // substring from the last dot brings its own separator along.
    const std::string tampered = hs256.substr(0, hs256.find('.')) + "." +
                                 JwtTest::Base64Url(R"({"uid":"v"})") + hs256.substr(hs256.rfind('.'));
    // The header's alg picks the algorithm and the key must then suit it. A mismatch in kind
    // surfaces as kUnusableKey, and a signature that does not verify as kInvalidToken. A token
    // naming "none" fails whenever a key is given, whatever kind of key it is.
    const struct
    {
        const char* name;
        std::string token;
        Key key;
        Expected expected;
    } cases[] = {
        {"tampered payload", tampered, keys.hmac, {kInvalidToken, kMsgInvalidToken, "DecodeFull", 518}},
        {"other key",
         hs256,
         Adopt(EVP_PKEY_new_raw_private_key(EVP_PKEY_HMAC, nullptr,
                                            reinterpret_cast<const unsigned char*>("k"), 1)),
         {kInvalidToken, kMsgInvalidToken, "DecodeFull", 518}},
        {"alg none",
         JwtTest::Token(R"({"alg":"none"})", payload),
         keys.hmac,
         {kInvalidToken, kMsgInvalidToken, "DecodeFull", 518}},
        {"alg none, EC key",
         JwtTest::Token(R"({"alg":"none"})", payload),
         keys.ec,
         {kInvalidToken, kMsgInvalidToken, "DecodeFull", 518}},
        {"ES256 token, HMAC key", es256, keys.hmac, {kUnusableKey, kMsgUnusableKey, "Verify", 144}},
        {"HS256 token, EC key", hs256, keys.ec, {kUnusableKey, kMsgUnusableKey, "Sign", 93}},
        {"RS256 header on an ES256 signature",
         SignedToken("ES256", R"({"alg":"RS256"})", payload, keys.ec),
         keys.ec,
         {kUnusableKey, kMsgUnusableKey, "Verify", 144}},
        {"signature not base64url",
         hs256 + "+",
         keys.hmac,
         {kInvalidToken, kMsgInvalidToken, "FromBase64", 357}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Common::Error error = ErrorOf([&] { Decode(c.token, c.key, options); });
        // Invalid tokens are reported by the decoding unit and unusable keys by the algorithm
        // unit, so the code tells which unit to expect.
        JwtTest::ExpectFailure(error, c.expected,
                               c.expected.code == kInvalidToken ? "core/network/jwt/api" : kUnit);
    }
}

} // namespace
