/*
 * Makes and checks HS256 JSON Web Tokens with a key kept in the state folder. EnsureTokenKey
 * creates the key file on first use and reads it back, MintToken signs a request's claims with
 * that key, and QuorinTokenClient verifies a token before it reports the scopes to a callback.
 * Both directions share the same base64url and HMAC helpers, so minter and checker must hold the
 * same key. ScriptedQuorinClient checks nothing: it replays set entries and a set result and
 * remembers the tokens it was given.
 */
#include "services/token_client.h"

#include <fcntl.h>
#include <json/reader.h>
#include <json/writer.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The exact unpadded length: 1, 2 or 3 bytes give 2, 3 or 4 symbols.
    out.reserve((size * 4 + 2) / 3);
    for (size_t i = 0; i < size; i += 3)
    {
        const size_t take = std::min<size_t>(3, size - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < take ? bytes[i + k] : 0);
        // A group of n bytes yields n + 1 symbols, the missing bytes counting as zero. The single
        // byte 0x4D makes the group 0x4D0000, whose top two sextets are 19 and 16, hence "TQ".
        for (size_t k = 0; k <= take; ++k)
            out += kAlphabet[(group >> (18 - 6 * k)) & 63];
    }
    return out;
}

std::string Base64UrlEncode(const std::string& text)
{
    return Base64UrlEncode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Unpadded base64url only, as the minter writes it.
bool Base64UrlDecode(const std::string& text, std::string& out)
{
    out.clear();
    uint32_t group = 0;
    int bits = 0;
    for (const char c : text)
    {
        // strchr also finds the closing zero of the alphabet, so a zero character has to be ruled
        // out first.
        const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
        if (!at)
            return false;
        // Old bits may shift out at the top; only the lowest few, counted by bits, are still
        // needed.
        group = (group << 6) | static_cast<uint32_t>(at - kAlphabet);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bits < 6; // one symbol alone cannot end a text
}

std::string Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

bool ParseObject(const std::string& part, Json::Value& out)
{
    std::string text;
    if (!Base64UrlDecode(part, text))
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

// Returns the raw 32 bytes of the digest, not text; callers encode them or compare them as they
// are.
std::string Mac(const TokenKey& key, const std::string& input)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
    return std::string(reinterpret_cast<const char*>(mac), length);
}

bool SameMac(const std::string& expected, const std::string& given)
{
    // The lengths are compared first because CRYPTO_memcmp reads the same count from both sides.
    // Its running time does not depend on where the bytes differ.
    return given.size() == expected.size() &&
           CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

Common::Error Rejected(const char* why, const Common::LineTag& tag)
{
    return Common::Error::CreateWithMessage(kTokenRejectedCode, why, tag);
}

// A time claim: absent, or a whole number of seconds.
bool ReadTime(const Json::Value& claims, const char* name, bool& present, int64_t& seconds)
{
    const Json::Value& value = claims[name];
    // A missing claim and a JSON null look alike here. In both cases seconds keeps its old value,
    // so callers must test present first.
    present = !value.isNull();
    if (!present)
        return true;
    if (!value.isInt64())
        return false;
    seconds = value.asInt64();
    return true;
}

std::string Text(const Json::Value& entry, const char* name)
{
    const Json::Value& value = entry[name];
    // A missing field or one that is not a string becomes an empty string. Tokens from MintToken
    // have no "rp", for example, so the callback gets it empty.
    return value.isString() ? value.asString() : std::string();
}

[[noreturn]] void KeyFailure(const std::string& what, const std::string& path)
{
    // Adds the system's reason from errno. Callers without one set errno to 0 first, or an old,
    // unrelated reason would be shown.
    throw std::runtime_error(what + " " + path + (errno ? std::string(": ") + std::strerror(errno) : ""));
}

void WriteAll(int fd, const TokenKey& key, const std::string& path)
{
    size_t written = 0;
    while (written < key.size())
    {
        // write may take only part of the key or be interrupted by a signal, so the loop goes on
        // from what was written.
        const ssize_t n = write(fd, key.data() + written, key.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            KeyFailure("cannot write the token key", path);
        written += static_cast<size_t>(n);
    }
    // Flushed before CreateTokenKey links the file, so the final name does not point to data still
    // on its way to the disk.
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
    const std::string temporary = path + ".new." + std::to_string(getpid());
    // O_EXCL refuses a file that is already there, and mode 0600 leaves the key to its owner
    // alone.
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
    // Unlike rename, link does not replace an existing file. EEXIST means another start was first,
    // which is fine: EnsureTokenKey reads that key afterwards.
    const bool linked = link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST;
    // unlink may change errno, and KeyFailure below has to report why the link failed.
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
    // Opening a stream need not set errno, so an older value must not be taken for the reason.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        KeyFailure("no token key at", path);
    // The extra parentheses keep this from being parsed as a function declaration.
    TokenKey key((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 32 bytes is the lower limit only; a longer file is used whole.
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
        // Only a missing file leads to a new key. On any other failure a key may exist, and a new
        // one would make the tokens signed with it invalid.
        if (errno != ENOENT)
            KeyFailure("cannot read", path);
        CreateTokenKey(path);
    }
    // Read back even after creating, so a start that lost the race uses the winner's key and not
    // its own.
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
    // Present even without scopes, as an empty array, for which ValidateToken makes no callback.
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
    // With now 1000 and a ttl of 300, "exp" is 1300: the token is accepted from 1000 up to and
    // including 1299.
    claims["exp"] = Json::Int64(now + request.ttlSeconds);
    // The signature covers the encoded text, dot included, so the checker can verify the received
    // characters without rebuilding the JSON.
    const std::string input = Base64UrlEncode(Compact(header)) + "." + Base64UrlEncode(Compact(claims));
    return input + "." + Base64UrlEncode(Mac(key, input));
}

QuorinTokenClient::QuorinTokenClient(TokenKey key) : key_(std::move(key))
{
    RegisterInterface<QuorinClient::Client>(this);
}

Common::Error QuorinTokenClient::ValidateToken(const std::string& token, ScopeCallback callback)
{
    const size_t first = token.find('.');
    // Without a first dot npos is passed on, as npos + 1 would wrap to 0. For "aa.bb.cc" the dots
    // are at 2 and 5, and the payload below is the 2 characters from 3.
    const size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        return Rejected("the token is not a compact JSON Web Token", COMMON_LINE_TAG());
    Json::Value header;
    if (!ParseObject(token.substr(0, first), header))
        return Rejected("the token header is not a JSON object in base64url", COMMON_LINE_TAG());
    // The header does not choose the algorithm; it is only required to name the one that Mac
    // computes.
    if (!header["alg"].isString() || header["alg"].asString() != "HS256")
        return Rejected("the token is not signed with HS256", COMMON_LINE_TAG());
    std::string signature;
    // Checked before the claims are parsed, so nothing from the payload is used until the
    // signature matches.
    if (!Base64UrlDecode(token.substr(second + 1), signature) ||
        !SameMac(Mac(key_, token.substr(0, second)), signature))
        return Rejected("the token signature does not verify", COMMON_LINE_TAG());
    Json::Value claims;
    if (!ParseObject(token.substr(first + 1, second - first - 1), claims))
        return Rejected("the token payload is not a JSON object in base64url", COMMON_LINE_TAG());

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    bool present = false;
    int64_t seconds = 0;
    if (!ReadTime(claims, "exp", present, seconds))
        return Rejected("the token's \"exp\" is not a number of seconds", COMMON_LINE_TAG());
    // The second named by "exp" is already too late, while the one named by "nbf" below is in
    // time. An absent claim sets no limit.
    if (present && now >= seconds)
        return Rejected("the token has expired", COMMON_LINE_TAG());
    if (!ReadTime(claims, "nbf", present, seconds))
        return Rejected("the token's \"nbf\" is not a number of seconds", COMMON_LINE_TAG());
    if (present && now < seconds)
        return Rejected("the token is not valid yet", COMMON_LINE_TAG());

    // Reached only when all checks have passed. Entries that are not objects are skipped, and a
    // callback returning false ends the loop without turning the result into an error.
    for (const Json::Value& entry : claims["scope"])
    {
        if (entry.isObject() &&
            !callback(Text(entry, "tid"), Text(entry, "rn"), Text(entry, "rp"), Text(entry, "role")))
            break;
    }
    return Common::Error();
}

ScriptedQuorinClient::ScriptedQuorinClient()
{
    RegisterInterface<QuorinClient::Client>(this);
}

void ScriptedQuorinClient::Script(std::vector<Entry> entries, Common::Error result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_ = std::move(entries);
    result_ = std::move(result);
}

Common::Error ScriptedQuorinClient::ValidateToken(const std::string& token, ScopeCallback callback)
{
    // Copied under the lock and replayed without it, so a callback may itself call Script or
    // Tokens. The entries are reported whatever the result is.
    std::vector<Entry> entries;
    Common::Error result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tokens_.push_back(token);
        entries = entries_;
        result = result_;
    }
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
    // Returns a copy, so the caller's list does not change with later calls.
    return tokens_;
}

} // namespace StandIn
