// The stand-in token client: any text is refused with the client's code or accepted; what it accepts
// reports exactly the token's scope entries. A minted token is accepted with the scopes asked for, and
// no change of one of its characters is accepted.
#include <json/reader.h>
#include <openssl/hmac.h>

#include <ctime>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "services/identity/token_client.h"

namespace
{

using Entry = std::vector<std::string>; // tid, rn, third, role

const StandIn::TokenKey& Key()
{
    static const StandIn::TokenKey key(32, 0x5A);
    return key;
}

StandIn::QuorinTokenClient& Client()
{
    static StandIn::QuorinTokenClient client(Key());
    return client;
}

// Validates; true when accepted, with the reported entries.
bool Validate(const std::string& token, std::vector<Entry>& reported)
{
    reported.clear();
    const Common::Error result = Client().ValidateToken(
        token, [&reported](const std::string& tid, const std::string& rn, const std::string& third, const std::string& role)
        {
            reported.push_back({tid, rn, third, role});
            return true;
        });
    FUZZ_CHECK(result.Code() == 0 || result.Code() == StandIn::kTokenRejectedCode);
    return result.Code() == 0;
}

std::string Text(const Json::Value& entry, const char* name)
{
    const Json::Value& value = entry[name];
    return value.isString() ? value.asString() : std::string();
}

// The scope entries of an accepted token's claims, read on their own.
std::vector<Entry> ScopeEntries(const std::string& claims)
{
    Json::Value document;
    std::vector<Entry> entries;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(claims.data(), claims.data() + claims.size(), &document, nullptr) || !document.isObject() ||
        !document["scope"].isArray())
        return entries;
    for (const Json::Value& entry : document["scope"])
    {
        if (entry.isObject())
            entries.push_back({Text(entry, "tid"), Text(entry, "rn"), Text(entry, "rp"), Text(entry, "role")});
    }
    return entries;
}

// Minted texts are UTF-8 (the claims are JSON text): bytes above 0x7F become U+00E9.
std::string ConsumeUtf8(FuzzedDataProvider& data, size_t maxLength)
{
    std::string text;
    for (char c : data.ConsumeRandomLengthString(maxLength))
        text += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string("\xC3\xA9");
    return text;
}

std::string Sign(const std::string& input)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), Key().data(), static_cast<int>(Key().size()), reinterpret_cast<const unsigned char*>(input.data()),
         input.size(), mac, &length);
    return std::string(reinterpret_cast<const char*>(mac), length);
}

} // namespace

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    std::vector<Entry> reported;

    // A header and claims of the input's choosing, signed with the key.
    const std::string header = data.ConsumeRandomLengthString(128);
    const std::string claims = data.ConsumeRandomLengthString(1024);
    const std::string input = Fuzz::Base64Url(header) + "." + Fuzz::Base64Url(claims);
    if (Validate(input + "." + Fuzz::Base64Url(Sign(input)), reported))
        FUZZ_CHECK(reported == ScopeEntries(claims));

    // A minted token, then the same with one character changed.
    StandIn::TokenRequest request;
    request.uid = ConsumeUtf8(data, 32);
    request.tenant = ConsumeUtf8(data, 16);
    std::vector<Entry> asked;
    for (int i = data.ConsumeIntegralInRange(0, 3); i > 0; --i)
    {
        std::string scopeNamespace = ConsumeUtf8(data, 16);
        request.scopes.emplace_back(std::move(scopeNamespace), ConsumeUtf8(data, 16));
        asked.push_back({request.tenant, request.scopes.back().first, "", request.scopes.back().second});
    }
    request.ttlSeconds = data.ConsumeIntegralInRange<int64_t>(600, 86400 * 365);
    const std::string minted = StandIn::MintToken(Key(), request, static_cast<int64_t>(std::time(nullptr)));
    FUZZ_CHECK(Validate(minted, reported) && reported == asked);
    std::string changed = minted;
    const size_t at = data.ConsumeIntegralInRange<size_t>(0, changed.size() - 1);
    const char by = static_cast<char>(data.ConsumeIntegralInRange<int>(1, 255));
    changed[at] = static_cast<char>(changed[at] ^ by);
    FUZZ_CHECK(!Validate(changed, reported)); // one token, one spelling

    // The rest of the input as a token.
    Validate(data.ConsumeRemainingBytesAsString(), reported);
    return 0;
}
