/*
 * Steps through a unit tree by name and puts off failure until a unit is asked for. A failed
 * lookup yields a cursor without a unit that carries the missing name. GetUnit checks before it
 * dereferences and throws a localised error with that name.
 */
#include "enterprise/common/por/const_data_accessor.h"

#include "enterprise/common/por/map_lookup.h"
#include "enterprise/common/por/module_error.h"
#include "core/strings/strings.h"

namespace Por
{
namespace Util
{
namespace
{

constexpr uint32_t kUnitNotFoundText = 4816;

} // namespace

ConstDataAccessor ConstDataAccessor::GetChild(const Name& name) const
{
    // The earlier missing name is passed on: with "a" absent, GetChild("a").GetChild("b") still
    // reports "a".
    if (!unit_)
        return ConstDataAccessor(nullptr, missing_);
    const View::Unit* child = FindMapElement(unit_, name);
    if (!child)
        return ConstDataAccessor(nullptr, name);
    return ConstDataAccessor(*child);
}

void ConstDataAccessor::EnsureUnitIsValid() const
{
    if (unit_)
        return;
    static constexpr Common::LineTag tag =
        Common::MakeLineTag("enterprise/common/por/const_data_accessor", "EnsureUnitIsValid", 125);
    const Common::String message =
        Por::Detail::LocalisedText(kUnitNotFoundText, {Strings::StringFromUtf8(missing_.Text())});
    throw ModuleError(Common::Error::CreateWithWideMessage(kUnitNotFoundError, message.c_str(), tag));
}

const View::Unit& ConstDataAccessor::GetUnit() const
{
    EnsureUnitIsValid();
    return *unit_;
}

} // namespace Util
} // namespace Por
