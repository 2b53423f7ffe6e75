// Name masks: the compiled matcher answers as the recursive walk it replaced (the reference) wherever the
// walk's depth bound is not reached, and never matches where the reference does not; without groups,
// alternatives, sets and escapes a mask is a case-insensitive '*'/'?' glob ('\' in the name read as '/');
// alternatives match what either side matches; a group of plain alternatives matches what its spelled-out
// masks match; an escaped character matches only itself.
#include "core/common/string.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/archive_browsing/name_mask.h"
#include "fuzz_support.h"
#include "support/name_mask_walk.h"
#include "text_format/wildcard.h"


namespace
{

// Mostly a small alphabet, so that names and masks meet; some special and non-ASCII units too.
char16_t Unit(uint8_t byte, bool inMask)
{
    static const char16_t kName[] = {u'a', u'b', u'A', u'.', u'/', u'\\', 0x00C9, 0x00E9, u'*', u'x'};
    static const char16_t kMask[] = {u'a', u'b', u'B', u'.', u'/', u'*', u'?', 0x00C9, u'*', u'x'};
    return inMask ? kMask[byte % 10] : kName[byte % 10];
}

Common::String Consume(FuzzedDataProvider& data, bool inMask)
{
    Common::String text;
    for (char c : data.ConsumeRandomLengthString(12))
        text.push_back(Unit(static_cast<uint8_t>(c), inMask));
    return text;
}

// The compiled answer, checked against the reference walk.
bool Match(const Common::String& name, const Common::String& mask)
{
    const ArchiveBrowsing::NameMask compiled(mask);
    const bool matched = compiled.Matches(name);
    bool gaveUp = false;
    const bool reference = NameMaskWalk::MatchNameMask(name, mask, gaveUp);
    FUZZ_CHECK(!matched || reference);
    FUZZ_CHECK(compiled.TooDeep() || (!gaveUp && matched == reference));
    return matched;
}

bool PlainGlob(const Common::String& name, const Common::String& mask)
{
    Common::String folded = name;
    for (char16_t& c : folded)
        if (c == u'\\')
            c = u'/';
    Common::ToLower(folded);
    Common::String lowered = mask;
    Common::ToLower(lowered);
    return Common::WildcardMatch(folded, lowered, u'*', u'?') || (lowered.empty() && folded.empty());
}

} // namespace

FUZZ_QUIET_SAFE_ASSERTIONS()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const Common::String name = Consume(data, false);
    const Common::String first = Consume(data, true);
    const Common::String second = Consume(data, true);
    const Common::String head = Consume(data, true);
    const Common::String tail = Consume(data, true);
    const char16_t separator = data.ConsumeBool() ? u',' : u'|';

    const bool matchesFirst = Match(name, first);
    FUZZ_CHECK(matchesFirst == (first.empty() ? name.empty() : PlainGlob(name, first)));
    const bool matchesSecond = Match(name, second);
    FUZZ_CHECK(Match(name, first + separator + second) == (matchesFirst || matchesSecond));
    FUZZ_CHECK(Match(name, head + u'(' + first + separator + second + u')' + tail) ==
               (Match(name, head + first + tail) || Match(name, head + second + tail)));

    // An escaped special character is that character.
    static const char16_t kSpecial[] = u",|()[]*?\\";
    const char16_t special = kSpecial[data.ConsumeIntegralInRange<size_t>(0, 8)];
    // (A mask of '*' and '?' matches its own text; a '\\' in a name reads as '/'.)
    FUZZ_CHECK(special == u'\\' || Match(head + special + tail, head + u'\\' + special + tail));

    // Anything at all: no fault, whatever the mask holds.
    const std::string raw = data.ConsumeRemainingBytesAsString();
    Common::String mask;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        mask.push_back(static_cast<char16_t>(static_cast<uint8_t>(raw[i]) | static_cast<uint8_t>(raw[i + 1]) << 8));
    Match(name, mask);
    return 0;
}
