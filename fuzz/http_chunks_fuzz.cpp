// The HTTP server's follower of a chunked body: a sound encoding, fed in any pieces, ends exactly at its
// last byte with every data byte counted; any bytes at all stay within the limit or are refused.
#include <string>

#include "fuzz_support.h"
#include "services/http/http_server.h"

namespace
{

constexpr uint64_t kMaxBody = 4000;

// Feeds the text in pieces the input chooses; false at the first refusal.
bool Feed(StandIn::ChunkFollower& follower, const std::string& text, FuzzedDataProvider& data)
{
    for (size_t at = 0; at < text.size();)
    {
        const size_t piece = data.ConsumeIntegralInRange<size_t>(1, text.size() - at);
        if (!follower.Take(text.data() + at, piece, kMaxBody))
            return false;
        at += piece;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    std::string encoded;
    uint64_t total = 0;
    for (int count = data.ConsumeIntegralInRange(0, 5); count > 0; --count)
    {
        const std::string chunk = data.ConsumeRandomLengthString(600);
        if (chunk.empty())
            continue;
        char line[32];
        std::snprintf(line, sizeof line, data.ConsumeBool() ? "%zx" : "%zX", chunk.size());
        encoded += std::string(data.ConsumeIntegralInRange(0, 2), '0') + line;
        if (data.ConsumeBool())
            encoded += ";name=value";
        encoded += "\r\n" + chunk + "\r\n";
        total += chunk.size();
    }
    encoded += "0\r\n\r\n";

    StandIn::ChunkFollower follower;
    FUZZ_CHECK(Feed(follower, encoded.substr(0, encoded.size() - 1), data));
    FUZZ_CHECK(follower.state != StandIn::ChunkFollower::kDone);
    FUZZ_CHECK(follower.Take(&encoded.back(), 1, kMaxBody));
    FUZZ_CHECK(follower.state == StandIn::ChunkFollower::kDone);
    FUZZ_CHECK(follower.total == total);
    FUZZ_CHECK(!follower.Take("x", 1, kMaxBody)); // nothing belongs to the body after its end

    // Any bytes: what is announced never passes the limit.
    StandIn::ChunkFollower any;
    const std::string rest = data.ConsumeRemainingBytesAsString();
    any.Take(rest.data(), rest.size(), kMaxBody);
    FUZZ_CHECK(any.total <= kMaxBody);
    return 0;
}
