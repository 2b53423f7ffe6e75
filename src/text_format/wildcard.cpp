#include "text_format/wildcard.h"

namespace Common
{

bool WildcardMatch(const String& text, const String& pattern, char16_t many, char16_t one)
{
    if (pattern.empty())
        return true;
    constexpr size_t kNone = String::npos;
    size_t p = 0;
    size_t t = 0;
    size_t lastMany = kNone; // pattern position of the last many-wildcard
    size_t manyText = 0;     // text position where that wildcard's run ends
    // Lets the last many-wildcard take one more unit; false when there is nothing to retry.
    const auto retry = [&] {
        if (lastMany == kNone || manyText == text.size())
            return false;
        t = ++manyText;
        p = lastMany + 1;
        return true;
    };
    for (;;)
    {
        while (p < pattern.size())
        {
            if (pattern[p] == many)
            {
                lastMany = p++;
                manyText = t;
            }
            else if (t < text.size() && (pattern[p] == one || pattern[p] == text[t]))
            {
                ++p;
                ++t;
            }
            else if (!retry())
            {
                return false;
            }
        }
        if (t == text.size() || pattern.back() == many)
            return true;
        if (!retry())
            return false;
    }
}

} // namespace Common
