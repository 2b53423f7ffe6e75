#include "enterprise/rest_api/archive_browsing/name_mask.h"

#include <algorithm>

#include "core/strings/strings.h"

namespace ArchiveBrowsing
{
namespace
{

// Groups nested deeper than this match nothing.
constexpr uint32_t kMaxGroupLevel = 64;
// An alternative whose walk can pass this many groups and wildcards in sequence matches nothing, and
// neither does any later one: the bound the matcher has always kept on the depth of its walk.
constexpr uint32_t kMaxDepth = 1024;
constexpr uint32_t kNone = ~0u;

bool IsSeparator(char16_t c)
{
    return c == u',' || c == u'|';
}

} // namespace

NameMask::NameMask(const Common::String& mask) : mask_(mask)
{
    Common::ToLower(mask_);
    const std::size_t size = mask_.size();

    // Depth of groups at each position as the mask is read from its start, '\\' taking the next character
    // out of the reading and '[' getting no special treatment; a ')' that closes no group changes nothing.
    depth_.assign(size + 1, 0);
    std::vector<bool> read(size + 1, false);
    uint32_t depth = 0, deepest = 0;
    for (std::size_t p = 0; p < size; ++p)
    {
        read[p] = true;
        depth_[p] = depth;
        const char16_t c = mask_[p];
        if (c == u'\\')
            ++p;
        else if (c == u'(')
            deepest = std::max(deepest, ++depth);
        else if (c == u')' && depth > 0)
            --depth;
    }
    depth_[size] = depth;

    // From each position, at its own depth: the first ')' (the end of the enclosing group), and the first
    // ')' or separator (where its alternative ends).
    groupEnd_.assign(size + 1, static_cast<uint32_t>(size));
    nextStop_.assign(size + 1, static_cast<uint32_t>(size));
    std::vector<uint32_t> close(deepest + 1, static_cast<uint32_t>(size));
    std::vector<uint32_t> stop(deepest + 1, static_cast<uint32_t>(size));
    for (std::size_t p = size; p-- > 0;)
    {
        if (!read[p])
            continue;
        const uint32_t d = depth_[p];
        if (mask_[p] == u')')
            close[d] = stop[d] = static_cast<uint32_t>(p);
        else if (IsSeparator(mask_[p]))
            stop[d] = static_cast<uint32_t>(p);
        groupEnd_[p] = close[d];
        nextStop_[p] = stop[d];
    }

    // The top-level alternatives: from the start, after each separator at depth 0, until the end of the
    // mask or a ')' that closes no group.
    std::vector<uint32_t> alternatives;
    for (std::size_t start = 0;;)
    {
        alternatives.push_back(static_cast<uint32_t>(start));
        const std::size_t end = nextStop_[start];
        if (end >= size || !IsSeparator(mask_[end]))
            break;
        start = end + 1;
    }

    stateOf_.assign(size + 1, kNone);
    std::vector<uint32_t> tops;
    for (const uint32_t start : alternatives)
        tops.push_back(StateAt(start));
    for (std::size_t done = 0; done < states_.size(); ++done)
    {
        State state;
        Compile(positions_[done], state);
        states_[done] = state;
    }

    // The most groups and wildcards a walk from each state passes in sequence; every move goes forward in
    // the mask, so the states are taken from the last position back.
    std::vector<uint32_t> order(states_.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return positions_[a] > positions_[b]; });
    // Also whether the end of the mask can be reached from each state at all: the others are left out of
    // every match.
    std::vector<uint32_t> passes(states_.size(), 0);
    live_.assign(states_.size(), false);
    for (const uint32_t s : order)
    {
        const State& state = states_[s];
        switch (state.kind)
        {
        case Kind::End:
        case Kind::StarToEnd:
            live_[s] = true;
            break;
        case Kind::Group:
            for (uint32_t i = 0; i < state.count; ++i)
            {
                const uint32_t alternative = alternatives_[state.first + i];
                passes[s] = std::max(passes[s], 1 + passes[alternative]);
                live_[s] = live_[s] || live_[alternative];
            }
            break;
        case Kind::Star:
            passes[s] = 1 + passes[state.next];
            live_[s] = live_[state.next];
            break;
        case Kind::Jump:
        case Kind::Any:
        case Kind::Set:
        case Kind::Literal:
            passes[s] = passes[state.next];
            live_[s] = live_[state.next];
            break;
        case Kind::Dead:
            break;
        }
    }
    for (const uint32_t top : tops)
    {
        if (passes[top] >= kMaxDepth)
        {
            tooDeep_ = true;
            break;
        }
        if (live_[top])
            starts_.push_back(top);
    }
    // A saved listing keeps only the states.
    for (std::vector<uint32_t>* table : {&depth_, &groupEnd_, &nextStop_, &stateOf_, &positions_})
        std::vector<uint32_t>().swap(*table);
    Common::String().swap(mask_);
}

uint32_t NameMask::StateAt(std::size_t maskPos)
{
    if (stateOf_[maskPos] == kNone)
    {
        stateOf_[maskPos] = static_cast<uint32_t>(states_.size());
        states_.emplace_back();
        positions_.push_back(static_cast<uint32_t>(maskPos));
    }
    return stateOf_[maskPos];
}

void NameMask::Compile(std::size_t p, State& state)
{
    const std::size_t size = mask_.size();
    if (p == size)
    {
        state.kind = Kind::End;
        return;
    }
    const char16_t c = mask_[p];
    if (IsSeparator(c))
    {
        // The alternative is complete: go on after the ')' of its group (the end at depth 0).
        const std::size_t close = groupEnd_[p + 1];
        state.kind = Kind::Jump;
        state.next = StateAt(close < size ? close + 1 : size);
        return;
    }
    if (c == u')')
    {
        state.kind = Kind::Jump;
        state.next = StateAt(p + 1);
        return;
    }
    if (c == u'(')
    {
        if (depth_[p] + 1 > kMaxGroupLevel)
            return; // Dead
        state.kind = Kind::Group;
        std::vector<uint32_t> starts;
        for (std::size_t alternative = p + 1;;)
        {
            starts.push_back(static_cast<uint32_t>(alternative));
            const std::size_t end = nextStop_[alternative];
            if (end >= size || !IsSeparator(mask_[end]))
                break;
            alternative = end + 1;
        }
        state.first = static_cast<uint32_t>(alternatives_.size());
        state.count = static_cast<uint32_t>(starts.size());
        for (const uint32_t start : starts)
            alternatives_.push_back(StateAt(start));
        return;
    }
    if (c == u'*')
    {
        std::size_t q = p;
        while (q < size && mask_[q] == u'*')
            ++q;
        if (q == size)
        {
            state.kind = Kind::StarToEnd;
            return;
        }
        state.kind = Kind::Star;
        state.next = StateAt(q);
        return;
    }
    if (c == u'?')
    {
        state.kind = Kind::Any;
        state.next = StateAt(p + 1);
        return;
    }
    if (c == u'[')
    {
        // Items are characters or ranges a-b; '\\' takes the next character as an item; the first item may
        // be ']'; a '-' before the closing ']' is an item. A set not closed before the end matches nothing.
        std::size_t q = p + 1;
        bool negate = false;
        if (q < size && (mask_[q] == u'^' || mask_[q] == u'!'))
        {
            negate = true;
            ++q;
        }
        std::vector<std::pair<char16_t, char16_t>> ranges;
        for (bool first = true;; first = false)
        {
            if (q >= size)
                return; // Dead
            char16_t low = mask_[q];
            if (low == u']' && !first)
                break;
            if (low == u'\\')
            {
                if (++q >= size)
                    return;
                low = mask_[q];
            }
            ++q;
            char16_t high = low;
            if (q + 1 < size && mask_[q] == u'-' && mask_[q + 1] != u']')
            {
                q += 1;
                if (mask_[q] == u'\\' && ++q >= size)
                    return;
                high = mask_[q++];
            }
            if (low <= high)
                ranges.emplace_back(low, high);
        }
        // Kept sorted and merged, so that one character is looked up in logarithmic time.
        std::sort(ranges.begin(), ranges.end());
        state.kind = Kind::Set;
        state.negate = negate;
        state.first = static_cast<uint32_t>(ranges_.size());
        for (const auto& range : ranges)
        {
            if (ranges_.size() > state.first && uint32_t(range.first) <= uint32_t(ranges_.back().second) + 1)
                ranges_.back().second = std::max(ranges_.back().second, range.second);
            else
                ranges_.push_back(range);
        }
        state.count = static_cast<uint32_t>(ranges_.size() - state.first);
        state.next = StateAt(q + 1);
        return;
    }
    state.kind = Kind::Literal;
    if (c == u'\\' && p + 1 < size)
    {
        state.literal = mask_[p + 1];
        state.next = StateAt(p + 2);
        return;
    }
    state.literal = c;
    state.next = StateAt(p + 1);
}

bool NameMask::SetHolds(const State& state, char16_t c) const
{
    const auto begin = ranges_.begin() + state.first;
    const auto end = begin + state.count;
    auto after = std::upper_bound(begin, end, c, [](char16_t unit, const std::pair<char16_t, char16_t>& range) {
        return unit < range.first;
    });
    const bool inside = after != begin && c <= (after - 1)->second;
    return inside != state.negate;
}

void NameMask::Close(std::vector<uint32_t>& pending, std::vector<uint32_t>& into, std::vector<uint32_t>& mark,
                     uint32_t stamp, bool& atEnd, bool& rest) const
{
    while (!pending.empty())
    {
        const uint32_t s = pending.back();
        pending.pop_back();
        if (mark[s] == stamp || !live_[s])
            continue;
        mark[s] = stamp;
        const State& state = states_[s];
        switch (state.kind)
        {
        case Kind::End:
            atEnd = true;
            break;
        case Kind::Jump:
            pending.push_back(state.next);
            break;
        case Kind::Group:
            for (uint32_t i = 0; i < state.count; ++i)
                pending.push_back(alternatives_[state.first + i]);
            break;
        case Kind::Star:
            into.push_back(s);
            pending.push_back(state.next);
            break;
        case Kind::StarToEnd:
            rest = true;
            break;
        case Kind::Any:
        case Kind::Set:
        case Kind::Literal:
            into.push_back(s);
            break;
        case Kind::Dead:
            break;
        }
    }
}

bool NameMask::Matches(const Common::String& rawName) const
{
    if (starts_.empty())
        return false;
    Common::String name = rawName;
    for (char16_t& c : name)
        if (c == u'\\')
            c = u'/';
    Common::ToLower(name);

    // The state sets of one thread, kept from name to name so that a match allocates nothing.
    thread_local std::vector<uint32_t> mark, current, pending;
    mark.assign(states_.size(), 0);
    current.clear();
    pending.assign(starts_.begin(), starts_.end());
    uint32_t stamp = 1;
    bool atEnd = false, rest = false;
    Close(pending, current, mark, stamp, atEnd, rest);
    for (const char16_t c : name)
    {
        if (rest)
            return true;
        if (current.empty())
            return false;
        for (const uint32_t s : current)
        {
            const State& state = states_[s];
            if (state.kind == Kind::Star)
                pending.push_back(s);
            else if (state.kind == Kind::Any || (state.kind == Kind::Literal && state.literal == c) ||
                     (state.kind == Kind::Set && SetHolds(state, c)))
                pending.push_back(state.next);
        }
        current.clear();
        atEnd = false;
        Close(pending, current, mark, ++stamp, atEnd, rest);
    }
    return rest || atEnd;
}

bool MatchNameMask(const Common::String& name, const Common::String& mask)
{
    return NameMask(mask).Matches(name);
}

} // namespace ArchiveBrowsing
