#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/string.h"

namespace ArchiveBrowsing
{

// A name mask compiled once: a case-insensitive glob of alternatives (',' or '|'), groups, '*', '?',
// sets and '\\' escapes. Every place of the mask that a walk can stand on is one state; a name is matched
// by moving the set of states it can stand on along the name, in time linear in the number of states
// times the length of the name and with no recursion.
class NameMask
{
public:
    explicit NameMask(const Common::String& mask);

    // Whether the name matches ('\\' in the name read as '/', letter case ignored).
    bool Matches(const Common::String& name) const;

    // Whether a walk of the mask passes more groups and wildcards in sequence than the matcher follows:
    // such a mask matches nothing from its first such alternative on.
    bool TooDeep() const { return tooDeep_; }

private:
    enum class Kind : uint8_t
    {
        End,       // the mask is consumed
        Jump,      // no character: go on at next
        Group,     // no character: go on at each of its alternatives
        Star,      // any run of characters, then next
        StarToEnd, // a '*' run that ends the mask: the rest of any name
        Any,       // one character
        Set,       // one character in (or, negated, not in) the ranges
        Literal,   // one character equal to literal
        Dead,      // matches nothing
    };

    struct State
    {
        Kind kind = Kind::Dead;
        bool negate = false;
        char16_t literal = 0;
        uint32_t next = 0;  // state index
        uint32_t first = 0; // Group: into alternatives_; Set: into ranges_
        uint32_t count = 0;
    };

    uint32_t StateAt(std::size_t maskPos);
    void Compile(std::size_t maskPos, State& state);
    // Adds the states that the states in `from` reach without a character to `into` and marks them.
    void Close(std::vector<uint32_t>& pending, std::vector<uint32_t>& into, std::vector<uint32_t>& mark,
               uint32_t stamp, bool& atEnd, bool& rest) const;
    bool SetHolds(const State& state, char16_t c) const;

    // Only while compiling: the lower-cased mask and, for each of its positions, the depth of groups there
    // and the ends of the scans that start there.
    Common::String mask_;
    std::vector<uint32_t> depth_;
    std::vector<uint32_t> groupEnd_;
    std::vector<uint32_t> nextStop_;
    // Mask position -> state index (npos-like ~0u when not compiled).
    std::vector<uint32_t> stateOf_;
    std::vector<uint32_t> positions_;
    std::vector<State> states_;
    std::vector<bool> live_; // the end of the mask can be reached from the state
    std::vector<uint32_t> alternatives_;
    std::vector<std::pair<char16_t, char16_t>> ranges_;
    // The top-level alternatives a name is matched against.
    std::vector<uint32_t> starts_;
    bool tooDeep_ = false;
};

// Whether the name matches the mask (compiled for this one call).
bool MatchNameMask(const Common::String& name, const Common::String& mask);

} // namespace ArchiveBrowsing
