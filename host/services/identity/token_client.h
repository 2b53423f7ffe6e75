#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/common/dynamic_caster.h"
#include "quorin_client/client.h"
#include "services/stand_in_facility.h"

namespace StandIn
{

constexpr uint32_t kQuorinClientComponent = 722;
constexpr uint32_t kTokenRejectedCode = StandInErrorCode(0x722);

using TokenKey = std::vector<uint8_t>;

// The HS256 key of a state directory, a file of random bytes readable by its owner only.
std::string TokenKeyPath(const std::string& stateDir);
// Creates the key at the first start; afterwards reads it. Throws std::runtime_error.
TokenKey EnsureTokenKey(const std::string& stateDir);
// Reads an existing key. Throws std::runtime_error when there is none or it is unusable.
TokenKey ReadTokenKey(const std::string& stateDir);

struct TokenRequest
{
    std::string uid;
    std::string sub; // empty: no "sub" claim
    std::string tenant = "local";
    std::vector<std::pair<std::string, std::string>> scopes; // (namespace, role)
    int64_t ttlSeconds = 3600;
};

// An HS256 token valid from `now` (seconds since 1970) for the request's lifetime.
std::string MintToken(const TokenKey& key, const TokenRequest& request, int64_t now);

// Component 722: checks the HS256 signature against the state directory's key, then "exp" (which a token
// must have) and "nbf", and reports each "scope" entry as (tid, rn, rp, role). Up to cacheSize tokens
// already verified are remembered by their whole text, so that their signature and claims are not read
// again; their times are still checked on every use, and an expired one is forgotten.
class QuorinTokenClient : public QuorinClient::Client, public Common::DynamicCasterImpl
{
public:
    static constexpr std::size_t kDefaultCacheSize = 1024;

    explicit QuorinTokenClient(TokenKey key, std::size_t cacheSize = kDefaultCacheSize);
    ~QuorinTokenClient() override;
    Common::Error ValidateToken(const std::string& token, ScopeCallback callback) override;

private:
    class MacContext;
    struct Claims;

    Common::Error Verify(const std::string& token, std::shared_ptr<const Claims>& claims) const;
    void Remember(const std::string& token, const std::shared_ptr<const Claims>& claims, int64_t now);

    const TokenKey key_;
    const std::unique_ptr<MacContext> mac_;
    const std::size_t cacheSize_;
    std::mutex cacheMutex_;
    std::unordered_map<std::string, std::shared_ptr<const Claims>> cache_;
};

// A client for tests: reports its entries, then answers its result, and counts the calls.
class ScriptedQuorinClient : public QuorinClient::Client, public Common::DynamicCasterImpl
{
public:
    struct Entry
    {
        std::string tenantId;
        std::string scopeNamespace;
        std::string third;
        std::string role;
    };

    ScriptedQuorinClient();
    void Script(std::vector<Entry> entries, Common::Error result = Common::Error());
    Common::Error ValidateToken(const std::string& token, ScopeCallback callback) override;
    std::vector<std::string> Tokens() const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    Common::Error result_;
    std::vector<std::string> tokens_;
};

} // namespace StandIn
