// Token decoding throughput: tokens per second without a key and with an HS256 key.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <ctime>
#include <string>

#include "core/network/jwt/algorithm.h"
#include "core/network/jwt/api.h"

namespace
{

const std::string kSecret(32, 'k');

std::string Base64Url(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char& c : out)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

Network::JWT::Key HmacKey()
{
    return Network::JWT::Key(EVP_PKEY_new_mac_key(EVP_PKEY_HMAC, nullptr,
                                                  reinterpret_cast<const unsigned char*>(kSecret.data()),
                                                  static_cast<int>(kSecret.size())),
                             EVP_PKEY_free);
}

// A token shaped like the stand-in host's: a user, four scope entries and an hour of validity.
std::string HostSizedToken(const Network::JWT::Key& key)
{
    const long now = static_cast<long>(std::time(nullptr));
    std::string scope;
    for (const char* entry :
         {"generic:readonly", "generic:readwrite", "archive-browser:readonly", "vault_manager:admin"})
    {
        const std::string text = entry;
        const size_t colon = text.find(':');
        scope += std::string(scope.empty() ? "" : ",") +
                 R"({"tid":"00000000-0000-0000-0000-000000000000","rn":")" + text.substr(0, colon) +
                 R"(","role":")" + text.substr(colon + 1) + R"("})";
    }
    const std::string header = Base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const std::string payload =
        Base64Url(R"({"uid":"demo","sub":"demo","scope":[)" + scope + R"(],"iat":)" + std::to_string(now) +
                  R"(,"nbf":)" + std::to_string(now) + R"(,"exp":)" + std::to_string(now + 3600) + "}");
    const std::vector<uint8_t> mac = Network::JWT::GetAlgorithm("HS256")->Sign(header, payload, key);
    return header + "." + payload + "." + Base64Url(std::string(mac.begin(), mac.end()));
}

void Run(benchmark::State& state, const Network::JWT::Key& verifyKey)
{
    const std::string token = HostSizedToken(HmacKey());
    const Network::JWT::DecodeOptions options;
    for (auto _ : state)
        benchmark::DoNotOptimize(Network::JWT::Decode(token, verifyKey, options));
    state.SetItemsProcessed(state.iterations());
    state.counters["token_bytes"] = static_cast<double>(token.size());
}

void BM_DecodeWithoutKey(benchmark::State& state)
{
    Run(state, nullptr);
}
void BM_DecodeHs256(benchmark::State& state)
{
    Run(state, HmacKey());
}

BENCHMARK(BM_DecodeWithoutKey);
BENCHMARK(BM_DecodeHs256);

} // namespace

BENCHMARK_MAIN();
