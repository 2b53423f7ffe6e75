// Token decoding throughput: tokens per second without a key and with an HS256 key, on a token as the
// stand-in host mints it for the demo.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <ctime>
#include <string>

#include "core/network/jwt/api.h"
#include "services/identity/token_client.h"

namespace
{

// Times the decoding of one minted token, first with a null key and then with an HMAC key. This
// secret both signs the token and builds the verifying key, so the two must keep sharing it.
const StandIn::TokenKey kSecret(32, 'k');

Network::JWT::Key HmacKey()
{
    // The new EVP_PKEY is handed over together with EVP_PKEY_free, which releases it when the key
    // is dropped.
    return Network::JWT::Key(
        EVP_PKEY_new_mac_key(EVP_PKEY_HMAC, nullptr, kSecret.data(), static_cast<int>(kSecret.size())),
        EVP_PKEY_free);
}

std::string DemoToken()
{
    StandIn::TokenRequest request;
    request.uid = "demo";
    request.scopes = {{"generic", "readonly"},
                      {"generic", "readwrite"},
                      {"archive-browser", "readonly"},
                      {"vault_manager", "admin"}};
    return StandIn::MintToken(kSecret, request, std::time(nullptr));
}

void Run(benchmark::State& state, const Network::JWT::Key& verifyKey)
{
    // Minted before the loop, so signing is not timed.
    const std::string token = DemoToken();
    const Network::JWT::DecodeOptions options;
    for (auto _ : state)
        benchmark::DoNotOptimize(Network::JWT::Decode(token, verifyKey, options));
    // One token per iteration, so the items rate reads as tokens per second.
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
