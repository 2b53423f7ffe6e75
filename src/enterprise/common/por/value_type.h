#pragma once

#include <cstdint>

#include "core/common/string.h"
#include "enterprise/common/por/view.h"

namespace Por
{
namespace Util
{

// Learns the type index of the value it visits; 17 until it visits one.
class GetValueTypeIndexVisitor
{
public:
    template <typename T>
    void Visit(const T&) noexcept
    {
        index_ = View::ValueTypeIndex<T>::value;
    }
    uint32_t GetIndex() const noexcept { return index_; }

private:
    uint32_t index_ = View::kNoValueType;
};

// 0 to 16, or 17 when the unit's Accept visits nothing.
uint32_t GetValueTypeIndex(const View::Unit& unit);

// "nil" ... "composite"; the decimal text for an index above 16.
Common::String GetValueTypeName(uint32_t index);

} // namespace Util
} // namespace Por
