#pragma once

#include "enterprise/common/por/name.h"
#include "enterprise/common/por/view.h"

namespace Por
{
namespace Util
{

// A read-only cursor into a unit tree (which must outlive it). Steps never fail; a step that finds
// nothing remembers the first missing name, reported only when the unit is asked for.
class ConstDataAccessor
{
public:
    explicit ConstDataAccessor(const View::Unit& unit) noexcept : unit_(&unit) {}

    // Through composites and map arrays alike.
    ConstDataAccessor GetChild(const Name& name) const;
    // ModuleError 0xfa0020 naming the first missing name when the cursor points at nothing.
    void EnsureUnitIsValid() const;
    const View::Unit& GetUnit() const;

private:
    ConstDataAccessor(const View::Unit* unit, const Name& missing) : unit_(unit), missing_(missing) {}

    const View::Unit* unit_;
    Name missing_;
};

} // namespace Util
} // namespace Por
