// Wildcard matching agrees with a plain dynamic-programming matcher on every text and pattern.
#include <vector>

#include "fuzz_support.h"
#include "text_format/wildcard.h"

FUZZ_QUIET_SAFE_ASSERTIONS()

namespace
{

// matches[i][j]: the first i pattern units match the first j text units.
bool ReferenceMatch(const Common::String& text, const Common::String& pattern, char16_t many, char16_t one)
{
    if (pattern.empty())
        return true;
    std::vector<std::vector<bool>> matches(pattern.size() + 1, std::vector<bool>(text.size() + 1, false));
    matches[0][0] = true;
    for (size_t i = 1; i <= pattern.size(); ++i)
    {
        const char16_t unit = pattern[i - 1];
        for (size_t j = 0; j <= text.size(); ++j)
        {
            if (unit == many)
                matches[i][j] = matches[i - 1][j] || (j > 0 && matches[i][j - 1]);
            else
                matches[i][j] = j > 0 && matches[i - 1][j - 1] && (unit == one || unit == text[j - 1]);
        }
    }
    return matches[pattern.size()][text.size()];
}

// Input units are mapped onto a small alphabet so that wildcards and equal units meet often.
char16_t Unit(uint8_t byte)
{
    static const char16_t kUnits[] = {u'a', u'b', u'%', u'_', u'.', u'A', 0, 0xD800, 0xFFFF, u'*'};
    return byte < 200 ? kUnits[byte % 10] : static_cast<char16_t>(byte << 8 | byte);
}

Common::String ConsumeUnits(FuzzedDataProvider& data)
{
    const std::string bytes = data.ConsumeRandomLengthString(64);
    Common::String text;
    for (char byte : bytes)
        text.push_back(Unit(static_cast<uint8_t>(byte)));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const char16_t many = Unit(data.ConsumeIntegral<uint8_t>());
    const char16_t one = Unit(data.ConsumeIntegral<uint8_t>());
    const Common::String pattern = ConsumeUnits(data);
    const Common::String text = ConsumeUnits(data);
    FUZZ_CHECK(Common::WildcardMatch(text, pattern, many, one) == ReferenceMatch(text, pattern, many, one));
    return 0;
}
