// The HTTP server's framing check of a request head: its verdict agrees with a plain reading of the
// same header lines, and a head it accepts frames its body within the limit.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "services/http/http_server.h"

namespace
{

// Generates request heads from a few chosen header names and random values, then compares the
// server's verdict with the one Reference derives from the same lines before they were joined into
// text. Status 0 means accepted, and then the body kind and length must agree too. The leftover
// input is finally passed as a raw head, where only the set of possible verdicts is checked. This
// limit is kept small so that short random digit strings can fall on either side of it.
constexpr size_t kMaxBody = 1000;

// Mixed letter case tests that names match regardless of case, the name with a trailing blank must
// be refused, and the last two have no say in framing.
const char* const kNames[] = {"Content-Length", "content-length", "Transfer-Encoding", "TRANSFER-encoding",
                              "Content-Length ", "Host", "X-Other"};

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 0x7F can give.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

struct Line
{
    std::string name;
    std::string value;
    bool folded;
};

// The verdict read plainly from the lines, and the length a sound head frames.
int Reference(const std::vector<Line>& lines, StandIn::BodyFraming& framing)
{
    framing = StandIn::BodyFraming{};
    std::vector<std::string> lengths;
    std::vector<std::string> codings;
    for (const Line& line : lines)
    {
        // Returned at once, so a malformed line gives 400 even where other lines would lead to 413
        // or 501.
        if (line.folded || line.name.find_first_of(" \t") != std::string::npos)
            return 400;
        const std::string name = Lower(line.name);
        if (name == "content-length")
        {
            const std::string value = Trimmed(line.value);
            // Nineteen digits at most stay below 2^64, so stoull can't throw on any value that
            // gets past this line.
            if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
                return 400;
            // Repeated lengths are compared as numbers: "5" and "005" agree, "5" and "6" give 400.
            if (!lengths.empty() && std::stoull(lengths[0]) != std::stoull(value))
                return 400;
            lengths.push_back(value);
        }
        else if (name == "transfer-encoding")
            codings.push_back(Lower(Trimmed(line.value)));
    }
    // Tested before the coding itself, so an unknown coding together with a length is 400, not
    // 501.
    if (!codings.empty() && !lengths.empty())
        return 400;
    if (!codings.empty())
    {
        // One line saying exactly "chunked" is the sole accepted form; two such lines, a list like
        // "gzip, chunked" or an empty value give 501.
        if (codings.size() > 1 || codings[0] != "chunked")
            return 501;
        framing.kind = StandIn::BodyFraming::kChunked;
        return 0;
    }
    if (!lengths.empty())
    {
        framing.length = std::stoull(lengths[0]);
        // The limit itself is allowed: 1000 passes and 1001 gives 413.
        if (framing.length > kMaxBody)
            return 413;
        framing.kind = StandIn::BodyFraming::kLength;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    std::vector<Line> lines;
    std::string head = "POST /x HTTP/1.1\r\n";
    for (int count = data.ConsumeIntegralInRange(0, 6); count > 0; --count)
    {
        Line line;
        line.name = kNames[data.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)];
        // About one line in sixteen is folded, since a single one decides the verdict and would
        // hide the other rules if it were common.
        line.folded = data.ConsumeIntegralInRange(0, 15) == 0;
        for (char c : data.ConsumeRandomLengthString(24))
        {
            // A line break inside a value would start a header line that the list given to
            // Reference doesn't hold.
            if (c != '\r' && c != '\n')
                line.value += c;
        }
        head += (line.folded ? " " : "") + line.name + ":" + line.value + "\r\n";
        lines.push_back(line);
    }
    head += "\r\n";

    StandIn::BodyFraming framing;
    StandIn::BodyFraming expected;
    const int status = StandIn::CheckBodyFraming(head.data(), head.size(), kMaxBody, framing);
    FUZZ_CHECK(status == Reference(lines, expected));
    if (status == 0)
    {
        FUZZ_CHECK(framing.kind == expected.kind);
        // The length is compared only when it frames the body; the limit below holds for every
        // accepted kind.
        FUZZ_CHECK(framing.kind != StandIn::BodyFraming::kLength || framing.length == expected.length);
        FUZZ_CHECK(framing.length <= kMaxBody);
    }

    // Any bytes at all as a head: a verdict, never a crash.
    const std::string rest = data.ConsumeRemainingBytesAsString();
    const int any = StandIn::CheckBodyFraming(rest.data(), rest.size(), kMaxBody, framing);
    FUZZ_CHECK(any == 0 || any == 400 || any == 413 || any == 501);
    return 0;
}
