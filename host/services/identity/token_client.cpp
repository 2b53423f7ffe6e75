/*
 * Mints and validates HS256 JSON Web Tokens and looks after the key file they are signed with.
 * EnsureTokenKey creates the key when there is none and reads it back, MintToken signs claims with
 * it, and QuorinTokenClient checks a token's form, signature and times before passing its scope
 * entries to a callback. Verified claims are remembered by token text under a mutex, so a repeated
 * token skips the signature check but not the time checks. ScriptedQuorinClient replays preset
 * entries and a preset result instead, and records the tokens it is given.
 */
#include "services/identity/token_client.h"

#include <fcntl.h>
#include <json/reader.h>
#include <json/writer.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace StandIn
{
namespace
{

constexpr size_t kKeyBytes = 32;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Base64UrlEncode(const uint8_t* bytes, size_t size)
{
    std::string out;
    // Rounds up without padding: 1, 2 and 3 bytes need 2, 3 and 4 symbols.
    out.reserve((size * 4 + 2) / 3);
    for (size_t i = 0; i < size; i += 3)
    {
        const size_t take = std::min<size_t>(3, size - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < take ? bytes[i + k] : 0);
        // `take` bytes yield `take` + 1 symbols. The single byte 0xFF makes the group 0xFF0000,
        // whose first two six-bit values are 63 and 48, giving "_w".
        for (size_t k = 0; k <= take; ++k)
            out += kAlphabet[(group >> (18 - 6 * k)) & 63];
    }
    return out;
}

std::string Base64UrlEncode(const std::string& text)
{
    return Base64UrlEncode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The value of each base64url symbol, -1 for every other byte.
struct SymbolTable
{
    int8_t value[256];
    SymbolTable()
    {
        std::memset(value, -1, sizeof value);
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
};

// Unpadded base64url only, as the minter writes it: one spelling per byte text, so the bits a last symbol
// does not use must be zero.
bool Base64UrlDecode(const char* text, size_t size, std::string& out)
{
    static const SymbolTable table;
    if (size % 4 == 1) // one symbol alone cannot end a text
        return false;
    // Each four symbols give three bytes, and a tail of two or three gives one or two: 7 symbols
    // make 3 + 2 = 5 bytes.
    out.resize(size / 4 * 3 + (size % 4 == 0 ? 0 : size % 4 - 1));
    char* target = out.data();
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    const auto* end = at + size;
    for (; end - at >= 4; at += 4)
    {
        const int a = table.value[at[0]], b = table.value[at[1]], c = table.value[at[2]], d = table.value[at[3]];
        // Valid symbols are 0 to 63, so the combined value is negative exactly when at least one
        // of them is -1.
        if ((a | b | c | d) < 0)
            return false;
        const uint32_t group = static_cast<uint32_t>(a << 18 | b << 12 | c << 6 | d);
        *target++ = static_cast<char>(group >> 16);
        *target++ = static_cast<char>(group >> 8);
        *target++ = static_cast<char>(group);
    }
    if (at == end)
        return true;
    // The tail has two or three symbols here; an absent third one counts as zero.
    const int a = table.value[at[0]], b = table.value[at[1]], c = end - at == 3 ? table.value[at[2]] : 0;
    if ((a | b | c) < 0)
        return false;
    const uint32_t group = static_cast<uint32_t>(a << 18 | b << 12 | c << 6);
    *target++ = static_cast<char>(group >> 16);
    if (end - at == 3)
        *target++ = static_cast<char>(group >> 8);
    // Three symbols carry 18 bits for 16, two carry 12 for 8; the surplus lies in the low bits of
    // the group. "_w" leaves 0xFF0000 and passes, while "_x" leaves 0xFF1000 and is refused.
    return (group & (end - at == 3 ? 0xFFu : 0xFFFFu)) == 0;
}

std::string Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation writes the object on one line without extra white space, which keeps
    // the token short.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool ParseObject(const char* part, size_t size, Json::Value& out)
{
    std::string text;
    if (!Base64UrlDecode(part, size, text))
        return false;
    // A reader is not safe to share between threads; building one costs more than a parse.
    thread_local const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    try
    {
        return reader->parse(text.data(), text.data() + text.size(), &out, nullptr) && out.isObject();
    }
    catch (const Json::Exception&)
    {
        return false; // nested beyond the reader's limit
    }
}

std::string Mac(const TokenKey& key, const std::string& input)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
    return std::string(reinterpret_cast<const char*>(mac), length);
}

Common::Error Rejected(const char* why, const Common::LineTag& tag)
{
    return Common::Error::CreateWithMessage(kTokenRejectedCode, why, tag);
}

const Json::Value* Member(const Json::Value& object, const char* name)
{
    // Unlike the non-const operator[], find adds no null member for an absent name; it returns
    // null. `object` must be a JSON object.
    return object.find(name, name + std::strlen(name));
}

// A time claim: absent, or a whole number of seconds.
bool ReadTime(const Json::Value& claims, const char* name, bool& present, int64_t& seconds)
{
    const Json::Value* value = Member(claims, name);
    // A JSON null counts as absent. `seconds` is written only when the claim is present and whole,
    // so callers must look at `present` too.
    present = value && !value->isNull();
    if (!present)
        return true;
    if (!value->isInt64())
        return false;
    seconds = value->asInt64();
    return true;
}

std::string Text(const Json::Value& entry, const char* name)
{
    const Json::Value* value = Member(entry, name);
    // A missing member and one of another type both read as empty, so a callback cannot tell them
    // from an empty string.
    return value && value->isString() ? value->asString() : std::string();
}

[[noreturn]] void KeyFailure(const std::string& what, const std::string& path)
{
    // The reason comes from errno, so callers need it to be either fresh from the failed call or
    // set to zero, which leaves the reason out.
    throw std::runtime_error(what + " " + path + (errno ? std::string(": ") + std::strerror(errno) : ""));
}

void WriteAll(int fd, const TokenKey& key, const std::string& path)
{
    size_t written = 0;
    while (written < key.size())
    {
        // write may take only part of the key, so the loop goes on from the first unwritten byte;
        // a signal before any byte is written only repeats the call.
        const ssize_t n = write(fd, key.data() + written, key.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            KeyFailure("cannot write the token key", path);
        written += static_cast<size_t>(n);
    }
    // Flushed before the caller links the file, so the final name is not given to a key whose
    // bytes have yet to reach the disk.
    if (fsync(fd) != 0)
        KeyFailure("cannot write the token key", path);
}

// Written under a private name and linked into place, so a reader never sees a partial key and two
// starts cannot both create one.
void CreateTokenKey(const std::string& path)
{
    TokenKey key(kKeyBytes);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw std::runtime_error("no random bytes for the token key");
    // In the same directory as the final path, since a hard link cannot cross file systems. The
    // process id keeps two processes starting together from using one temporary file.
    const std::string temporary = path + ".new." + std::to_string(getpid());
    // O_EXCL refuses a file that already exists, and the mode lets only the owner read the key.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        KeyFailure("cannot create", temporary);
    try
    {
        WriteAll(fd, key, temporary);
    }
    catch (...)
    {
        close(fd);
        unlink(temporary.c_str());
        throw;
    }
    close(fd);
    // EEXIST means another start has linked its key first. That counts as success, because
    // EnsureTokenKey then reads whichever key is in place.
    const bool linked = link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST;
    // unlink can change errno, and KeyFailure below has to report why link failed.
    const int linkErrno = errno;
    unlink(temporary.c_str());
    errno = linkErrno;
    if (!linked)
        KeyFailure("cannot create", path);
}

} // namespace

std::string TokenKeyPath(const std::string& stateDir)
{
    return stateDir + "/token.key";
}

TokenKey ReadTokenKey(const std::string& stateDir)
{
    const std::string path = TokenKeyPath(stateDir);
    // Cleared so that a failure to open does not report the error of some earlier call.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        KeyFailure("no token key at", path);
    TokenKey key((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A longer file is accepted, and all its bytes form the key, a trailing newline included.
    if (key.size() < kKeyBytes)
    {
        errno = 0;
        KeyFailure("the token key is too short:", path);
    }
    return key;
}

TokenKey EnsureTokenKey(const std::string& stateDir)
{
    const std::string path = TokenKeyPath(stateDir);
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
    {
        // Only a missing file leads to a new key. Creating one after another error could hide a
        // key that exists, and tokens signed with that key would not verify under a new one.
        if (errno != ENOENT)
            KeyFailure("cannot read", path);
        CreateTokenKey(path);
    }
    // Read back from disk rather than handed over by CreateTokenKey, as the key in place may be
    // the one another process made.
    return ReadTokenKey(stateDir);
}

std::string MintToken(const TokenKey& key, const TokenRequest& request, int64_t now)
{
    Json::Value header(Json::objectValue);
    header["alg"] = "HS256";
    header["typ"] = "JWT";
    Json::Value claims(Json::objectValue);
    claims["uid"] = request.uid;
    if (!request.sub.empty())
        claims["sub"] = request.sub;
    // Created even when there are no scopes, so the claim is then an empty array instead of being
    // absent.
    Json::Value& scope = claims["scope"] = Json::Value(Json::arrayValue);
    for (const auto& [scopeNamespace, role] : request.scopes)
    {
        Json::Value entry(Json::objectValue);
        entry["tid"] = request.tenant;
        entry["rn"] = scopeNamespace;
        entry["role"] = role;
        scope.append(entry);
    }
    claims["iat"] = Json::Int64(now);
    claims["nbf"] = Json::Int64(now);
    // The end is exclusive: minted at 1000 with a lifetime of 3600, the token carries 4600 and is
    // last accepted at 4599.
    claims["exp"] = Json::Int64(now + request.ttlSeconds);
    // The MAC covers the encoded header, the dot and the encoded claims, the same bytes that
    // Verify passes on as everything before the second dot.
    const std::string input = Base64UrlEncode(Compact(header)) + "." + Base64UrlEncode(Compact(claims));
    return input + "." + Base64UrlEncode(Mac(key, input));
}

// HMAC-SHA256 with the key set once: each check copies the keyed context instead of fetching the
// digest and the MAC and keying them again.
class QuorinTokenClient::MacContext
{
public:
    explicit MacContext(const TokenKey& key)
        : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)), keyed_(mac_ ? EVP_MAC_CTX_new(mac_) : nullptr)
    {
        char digest[] = "SHA256";
        // The length 0 tells OpenSSL to measure the string itself. The parameters point into
        // `digest`, so it must live until EVP_MAC_init has returned.
        const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                         OSSL_PARAM_construct_end()};
        if (!keyed_ || EVP_MAC_init(keyed_, key.data(), key.size(), parameters) != 1)
            throw std::runtime_error("HMAC-SHA256 is not available");
    }
    ~MacContext()
    {
        EVP_MAC_CTX_free(keyed_);
        EVP_MAC_free(mac_);
    }
    // A copy would free the same two OpenSSL objects a second time.
    MacContext(const MacContext&) = delete;
    MacContext& operator=(const MacContext&) = delete;

    // Whether the MAC of the input is the given one, compared in constant time.
    bool Verifies(const char* input, size_t size, const std::string& given) const
    {
        unsigned char mac[EVP_MAX_MD_SIZE];
        size_t length = 0;
        // The keyed context itself is never updated; each check works on its own duplicate, so
        // simultaneous checks do not mix their input.
        EVP_MAC_CTX* context = EVP_MAC_CTX_dup(keyed_);
        const bool computed = context && EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(input), size) == 1 &&
                              EVP_MAC_final(context, mac, &length, sizeof mac) == 1;
        EVP_MAC_CTX_free(context);
        // The length is compared first, because CRYPTO_memcmp reads `length` bytes from both
        // sides.
        return computed && given.size() == length && CRYPTO_memcmp(given.data(), mac, length) == 0;
    }

private:
    EVP_MAC* mac_;
    EVP_MAC_CTX* keyed_;
};

// What a verified token's claims say that a check needs.
struct QuorinTokenClient::Claims
{
    int64_t expires = 0;
    bool hasNotBefore = false;
    int64_t notBefore = 0;
    std::vector<std::array<std::string, 4>> entries; // tid, rn, rp, role
};

QuorinTokenClient::QuorinTokenClient(TokenKey key, size_t cacheSize)
    : key_(std::move(key)), mac_(std::make_unique<MacContext>(key_)), cacheSize_(cacheSize)
{
    RegisterInterface<QuorinClient::Client>(this);
}

// Defined here, where MacContext is a complete type, as destroying the owned context requires.
QuorinTokenClient::~QuorinTokenClient() = default;

// Checks everything that does not depend on the clock, which is why the result can be remembered;
// ValidateToken checks the times. The payload is parsed only after the signature holds, and `out`
// is set only on success.
Common::Error QuorinTokenClient::Verify(const std::string& token, std::shared_ptr<const Claims>& out) const
{
    const size_t first = token.find('.');
    // Exactly two dots are required; the conditional keeps the search from starting at npos + 1
    // when there is none.
    const size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        return Rejected("the token is not a compact JSON Web Token", COMMON_LINE_TAG());
    Json::Value header;
    if (!ParseObject(token.data(), first, header))
        return Rejected("the token header is not a JSON object in base64url", COMMON_LINE_TAG());
    const Json::Value* alg = Member(header, "alg");
    // The algorithm is fixed, not chosen by the token: a header naming "none" or another algorithm
    // ends here, before the MAC is computed.
    if (!alg || !alg->isString() || alg->asString() != "HS256")
        return Rejected("the token is not signed with HS256", COMMON_LINE_TAG());
    std::string signature;
    if (!Base64UrlDecode(token.data() + second + 1, token.size() - second - 1, signature) ||
        !mac_->Verifies(token.data(), second, signature))
        return Rejected("the token signature does not verify", COMMON_LINE_TAG());
    Json::Value claims;
    if (!ParseObject(token.data() + first + 1, second - first - 1, claims))
        return Rejected("the token payload is not a JSON object in base64url", COMMON_LINE_TAG());

    auto read = std::make_shared<Claims>();
    bool present = false;
    if (!ReadTime(claims, "exp", present, read->expires))
        return Rejected("the token's \"exp\" is not a number of seconds", COMMON_LINE_TAG());
    if (!present) // the host issues no token that is valid for ever
        return Rejected("the token has no \"exp\"", COMMON_LINE_TAG());
    if (!ReadTime(claims, "nbf", read->hasNotBefore, read->notBefore))
        return Rejected("the token's \"nbf\" is not a number of seconds", COMMON_LINE_TAG());
    const Json::Value* scope = Member(claims, "scope");
    // A missing scope or one of another type does not reject the token; it just has no entries to
    // report.
    if (scope && scope->isArray()) // the entries of a list; an object's members are no entries
    {
        for (const Json::Value& entry : *scope)
        {
            if (entry.isObject())
                read->entries.push_back({Text(entry, "tid"), Text(entry, "rn"), Text(entry, "rp"), Text(entry, "role")});
        }
    }
    out = std::move(read);
    return Common::Error();
}

Common::Error QuorinTokenClient::ValidateToken(const std::string& token, ScopeCallback callback)
{
    // Shared ownership keeps the claims alive for this call even if another thread drops them from
    // the cache meanwhile.
    std::shared_ptr<const Claims> claims;
    if (cacheSize_ > 0)
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        const auto found = cache_.find(token);
        if (found != cache_.end())
            claims = found->second;
    }
    const bool cached = claims != nullptr;
    if (!cached)
    {
        // Runs without the lock, so a slow check holds up no other caller; two threads may verify
        // the same new token at once.
        Common::Error error = Verify(token, claims);
        if (error.Failed())
            return error;
    }

    // The times are checked on every use, a remembered token too.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (now >= claims->expires)
    {
        if (cached)
        {
            std::lock_guard<std::mutex> lock(cacheMutex_);
            cache_.erase(token);
        }
        return Rejected("the token has expired", COMMON_LINE_TAG());
    }
    if (claims->hasNotBefore && now < claims->notBefore)
        return Rejected("the token is not valid yet", COMMON_LINE_TAG());
    // Placed after the time checks, so an expired or not yet valid token never takes a place in
    // the cache.
    if (!cached && cacheSize_ > 0)
        Remember(token, claims, now);

    // The lock is not held here, so a callback may itself validate a token. A callback that
    // returns false ends the listing, and the result is still success.
    for (const auto& entry : claims->entries)
    {
        if (!callback(entry[0], entry[1], entry[2], entry[3]))
            break;
    }
    return Common::Error();
}

// Makes room by dropping expired tokens first and, if the cache is still full, whichever entry
// comes first in it. It must not be called with a cache size of zero, as there would then be no
// entry to erase.
void QuorinTokenClient::Remember(const std::string& token, const std::shared_ptr<const Claims>& claims, int64_t now)
{
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (cache_.size() >= cacheSize_)
    {
        for (auto at = cache_.begin(); at != cache_.end();)
            at = now >= at->second->expires ? cache_.erase(at) : std::next(at);
        if (cache_.size() >= cacheSize_)
            cache_.erase(cache_.begin());
    }
    // emplace keeps an existing entry, so it does no harm when another thread has stored the same
    // token first.
    cache_.emplace(token, claims);
}

ScriptedQuorinClient::ScriptedQuorinClient()
{
    RegisterInterface<QuorinClient::Client>(this);
}

void ScriptedQuorinClient::Script(std::vector<Entry> entries, Common::Error result)
{
    // Entries and result change under one lock, so a validation sees both from the same script.
    std::lock_guard<std::mutex> lock(mutex_);
    entries_ = std::move(entries);
    result_ = std::move(result);
}

Common::Error ScriptedQuorinClient::ValidateToken(const std::string& token, ScopeCallback callback)
{
    std::vector<Entry> entries;
    Common::Error result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tokens_.push_back(token);
        // Copied so that the callback runs without the lock and may call Script or Tokens itself.
        entries = entries_;
        result = result_;
    }
    // The entries are reported even when the scripted result is a failure, unlike in
    // QuorinTokenClient, which reports none for a rejected token.
    for (const Entry& entry : entries)
    {
        if (!callback(entry.tenantId, entry.scopeNamespace, entry.third, entry.role))
            break;
    }
    return result;
}

std::vector<std::string> ScriptedQuorinClient::Tokens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tokens_;
}

} // namespace StandIn
