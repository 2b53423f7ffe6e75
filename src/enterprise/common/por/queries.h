#pragma once

#include <cstdint>

#include "enterprise/common/por/types_mismatch.h"
#include "enterprise/common/por/view.h"

namespace Por
{

namespace View
{

// Hands every element of an array to the processor until it answers true; other types throw 0xfa000a.
class ForEachArrayElementVisitor : public ArrayVisitor
{
public:
    explicit ForEachArrayElementVisitor(ItemProcessor<const Unit>& processor) noexcept : processor_(processor) {}
    using ArrayVisitor::Visit;
    void Visit(const ArrayValue& array) override { array.ForEach(processor_); }

private:
    ItemProcessor<const Unit>& processor_;
};

} // namespace View

namespace Util
{

bool HasTraits(const View::Unit& unit);
bool HasTrait(const View::Unit& unit, const Name& name);
// Some trait of the name has a value equal (ValuesEqual) to the given one.
bool HasTraitWithValue(const View::Unit& unit, const Name& name, const View::Unit& value);
// The first property of the name, or null; no type check.
const View::Property* GetProperty(const View::CompositeValue& composite, const Name& name);
bool SameType(const View::Unit& a, const View::Unit& b);
bool IsComposite(const View::Unit& unit);
// An array with a trait named "Searchable".
bool IsSearchable(const View::Unit& unit);
// 0 for a unit that is not an array.
uint64_t ArraySize(const View::Unit& unit);
// Null when the unit is not an array or the array hands out nothing for the position.
const View::Unit* ArrayElementAt(const View::Unit& unit, uint64_t position);
// Some element UnitsEqual to the unit (the unit passed first).
bool ArrayIncludes(const View::Unit& array, const View::Unit& unit);
// Some element ValuesEqual to the unit.
bool ArrayIncludesValue(const View::Unit& array, const View::Unit& unit);
// Throws the type-mismatch error (a plain Common::Error) for a unit that is not an array.
void ForEachArrayElement(const View::Unit& unit, ItemProcessor<const View::Unit>& processor);

} // namespace Util
} // namespace Por
