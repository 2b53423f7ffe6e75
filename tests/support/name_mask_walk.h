#pragma once

// The name-mask matcher as first written (see name_mask_walk.cpp): the reference of the compiled one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/string.h"

namespace NameMaskWalk
{

// One match of a name against a name mask: both texts prepared (lower case, '\\' in the name read as
// '/') and the answers already found for pairs of mask and name positions.
class NameMaskMatch
{
public:
    NameMaskMatch(const Common::String& name, const Common::String& mask);

    const Common::String& Name() const { return name_; }
    const Common::String& Mask() const { return mask_; }
    // Nesting level of the group opened at the mask position (1 for an outermost group).
    uint32_t GroupLevel(std::size_t maskPos) const { return groupLevel_[maskPos]; }

    // Answers are remembered once a wildcard or a group makes the walk branch; a plain mask needs none.
    void PrepareMemory();
    // The remembered answer for the pair: -1 unknown, else 0 or 1.
    int8_t Known(std::size_t maskPos, std::size_t namePos) const;
    bool Remember(std::size_t maskPos, std::size_t namePos, bool answer);

    // One more level of the walk's recursion; false once the walk has needed too many (it then gives up).
    bool Enter();
    void Leave() { --depth_; }
    bool GaveUp() const { return gaveUp_; }

private:
    Common::String name_;
    Common::String mask_;
    std::vector<uint32_t> groupLevel_;
    std::vector<int8_t> known_;
    uint32_t depth_ = 0;
    bool gaveUp_ = false;
};

// Whether the name matches the mask: a case-insensitive glob of alternatives (',' or '|'), groups,
// '*', '?', sets and '\\' escapes.
bool MatchNameMask(const Common::String& name, const Common::String& mask);
// The same, also telling whether the walk gave up (too deep a recursion: the answer is then false).
bool MatchNameMask(const Common::String& name, const Common::String& mask, bool& gaveUp);

// Whether the rest of the name from namePos matches the rest of the mask from maskPos.
bool MatchNameMaskAt(NameMaskMatch& match, std::size_t maskPos, std::size_t namePos);

} // namespace NameMaskWalk
