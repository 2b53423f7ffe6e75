// The name-mask matcher as first written: a recursive walk over the mask whose scans for group ends and
// alternatives run at every attempt. Kept as the reference of the compiled matcher.
#include "support/name_mask_walk.h"

#include "core/strings/strings.h"

namespace NameMaskWalk
{
namespace
{

// Groups nested deeper than this match nothing, so no mask can exhaust the stack.
constexpr uint32_t kMaxGroupLevel = 64;
// Groups and wildcards in sequence recurse too: a mask whose walk goes deeper than this matches nothing.
constexpr uint32_t kMaxDepth = 1024;

bool IsSeparator(char16_t c)
{
    return c == u',' || c == u'|';
}

// Scans the mask from `from` at the group depth found there, skipping escaped characters and nested
// groups: answers the first ',' or '|' at that depth (when separators stop the scan), else the ')' that
// closes the enclosing group, else the end of the mask.
std::size_t ScanGroup(const Common::String& mask, std::size_t from, bool stopAtSeparator)
{
    uint32_t depth = 0;
    for (std::size_t p = from; p < mask.size(); ++p)
    {
        const char16_t c = mask[p];
        if (c == u'\\')
            ++p;
        else if (c == u'(')
            ++depth;
        else if (c == u')')
        {
            if (depth == 0)
                return p;
            --depth;
        }
        else if (stopAtSeparator && depth == 0 && IsSeparator(c))
            return p;
    }
    return mask.size();
}

// The position of the ')' that closes the innermost group open at `from`, or the end of the mask.
std::size_t FindGroupEnd(const Common::String& mask, std::size_t from)
{
    return ScanGroup(mask, from, false);
}

// The position of the next ',' or '|' at the depth of `from`; npos when the end of the mask or the ')'
// of the enclosing group comes first.
std::size_t FindNextAlternative(const Common::String& mask, std::size_t from)
{
    const std::size_t p = ScanGroup(mask, from, true);
    return p < mask.size() && IsSeparator(mask[p]) ? p : Common::String::npos;
}

// Matches the set starting at mask[maskPos] == '[' against one character; `end` receives the position
// after its closing ']'. An unclosed set matches nothing.
bool MatchSet(const Common::String& mask, std::size_t maskPos, char16_t c, std::size_t& end)
{
    std::size_t p = maskPos + 1;
    bool negate = false;
    if (p < mask.size() && (mask[p] == u'^' || mask[p] == u'!'))
    {
        negate = true;
        ++p;
    }
    bool found = false;
    for (bool first = true;; first = false)
    {
        if (p >= mask.size())
            return false;
        char16_t low = mask[p];
        if (low == u']' && !first)
            break;
        if (low == u'\\')
        {
            if (++p >= mask.size())
                return false;
            low = mask[p];
        }
        ++p;
        char16_t high = low;
        if (p + 1 < mask.size() && mask[p] == u'-' && mask[p + 1] != u']')
        {
            p += 1;
            if (mask[p] == u'\\' && ++p >= mask.size())
                return false;
            high = mask[p++];
        }
        if (low <= c && c <= high)
            found = true;
    }
    end = p + 1;
    return found != negate;
}

} // namespace

NameMaskMatch::NameMaskMatch(const Common::String& name, const Common::String& mask)
    : name_(name), mask_(mask)
{
    for (char16_t& c : name_)
        if (c == u'\\')
            c = u'/';
    Common::ToLower(name_);
    Common::ToLower(mask_);

    groupLevel_.assign(mask_.size(), 0);
    uint32_t depth = 0;
    for (std::size_t p = 0; p < mask_.size(); ++p)
    {
        const char16_t c = mask_[p];
        if (c == u'\\')
            ++p;
        else if (c == u'(')
            groupLevel_[p] = ++depth;
        else if (c == u')' && depth > 0)
            --depth;
    }
}

int8_t NameMaskMatch::Known(std::size_t maskPos, std::size_t namePos) const
{
    if (known_.empty())
        return -1;
    return known_[maskPos * (name_.size() + 1) + namePos];
}

void NameMaskMatch::PrepareMemory()
{
    if (known_.empty())
        known_.assign((mask_.size() + 1) * (name_.size() + 1), -1);
}

bool NameMaskMatch::Remember(std::size_t maskPos, std::size_t namePos, bool answer)
{
    if (!known_.empty())
        known_[maskPos * (name_.size() + 1) + namePos] = answer ? 1 : 0;
    return answer;
}

bool NameMaskMatch::Enter()
{
    if (gaveUp_ || depth_ >= kMaxDepth)
    {
        gaveUp_ = true;
        return false;
    }
    ++depth_;
    return true;
}

namespace
{

class DepthGuard
{
public:
    explicit DepthGuard(NameMaskMatch& match) : match_(match), entered_(match.Enter()) {}
    ~DepthGuard()
    {
        if (entered_)
            match_.Leave();
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool Entered() const { return entered_; }

private:
    NameMaskMatch& match_;
    bool entered_;
};

} // namespace

bool MatchNameMaskAt(NameMaskMatch& match, std::size_t maskPos, std::size_t namePos)
{
    const int8_t known = match.Known(maskPos, namePos);
    if (known >= 0)
        return known == 1;
    const DepthGuard depth(match);
    if (!depth.Entered())
        return false;

    const Common::String& mask = match.Mask();
    const Common::String& name = match.Name();
    const std::size_t startMask = maskPos;
    const std::size_t startName = namePos;
    std::size_t m = maskPos;
    std::size_t n = namePos;
    while (m < mask.size())
    {
        const char16_t c = mask[m];
        if (IsSeparator(c))
        {
            // This alternative is complete: go on after its group.
            const std::size_t close = FindGroupEnd(mask, m + 1);
            m = close < mask.size() ? close + 1 : close;
            continue;
        }
        if (c == u')')
        {
            ++m;
            continue;
        }
        if (c == u'(')
        {
            match.PrepareMemory();
            bool matched = false;
            if (match.GroupLevel(m) <= kMaxGroupLevel)
            {
                for (std::size_t alternative = m + 1; !matched;)
                {
                    matched = MatchNameMaskAt(match, alternative, n);
                    const std::size_t next = FindNextAlternative(mask, alternative);
                    if (next == Common::String::npos)
                        break;
                    alternative = next + 1;
                }
            }
            return match.Remember(startMask, startName, matched);
        }
        if (c == u'*')
        {
            while (m < mask.size() && mask[m] == u'*')
                ++m;
            if (m == mask.size())
                return match.Remember(startMask, startName, true);
            match.PrepareMemory();
            for (std::size_t k = n; k <= name.size(); ++k)
                if (MatchNameMaskAt(match, m, k))
                    return match.Remember(startMask, startName, true);
            return match.Remember(startMask, startName, false);
        }
        if (n == name.size())
            return match.Remember(startMask, startName, false);
        if (c == u'?')
        {
            ++m;
            ++n;
            continue;
        }
        if (c == u'[')
        {
            std::size_t end = 0;
            if (!MatchSet(mask, m, name[n], end))
                return match.Remember(startMask, startName, false);
            m = end;
            ++n;
            continue;
        }
        char16_t literal = c;
        if (c == u'\\' && m + 1 < mask.size())
            literal = mask[++m];
        if (literal != name[n])
            return match.Remember(startMask, startName, false);
        ++m;
        ++n;
    }
    return match.Remember(startMask, startName, n == name.size());
}

bool MatchNameMask(const Common::String& name, const Common::String& mask)
{
    bool gaveUp = false;
    return MatchNameMask(name, mask, gaveUp);
}

bool MatchNameMask(const Common::String& name, const Common::String& mask, bool& gaveUp)
{
    NameMaskMatch match(name, mask);
    for (std::size_t alternative = 0;;)
    {
        const bool matched = MatchNameMaskAt(match, alternative, 0);
        gaveUp = match.GaveUp();
        if (gaveUp)
            return false;
        if (matched)
            return true;
        const std::size_t next = FindNextAlternative(match.Mask(), alternative);
        if (next == Common::String::npos)
            return false;
        alternative = next + 1;
    }
}

} // namespace NameMaskWalk
