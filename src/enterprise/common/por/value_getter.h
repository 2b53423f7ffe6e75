#pragma once

#include "enterprise/common/por/types_mismatch.h"
#include "enterprise/common/por/view.h"

namespace Por
{
namespace Util
{

namespace TypeMismatchHandlers
{

// Another type throws ModuleError 0xfa000a.
struct Throw
{
};

// Another type yields the caller's fail-safe value.
struct ReturnFailSafeValue
{
};

} // namespace TypeMismatchHandlers

namespace Detail
{

// Selects the value classes read by const reference.
struct ComplexValueTag
{
};

template <typename T, typename Tag, typename Handler>
class UnitValueGetter;

// Points the result at the unit's own value; throws for any other type.
template <typename T>
class UnitValueGetter<T, ComplexValueTag, TypeMismatchHandlers::Throw>
{
public:
    explicit UnitValueGetter(const T** result) noexcept : result_(result) {}

    void Visit(const View::ComplexValue<T>& value) { *result_ = &value.GetValue(); }
    template <typename Other>
    void Visit(const Other&)
    {
        ThrowTypeMismatchError(View::ValueTypeIndex<View::ComplexValue<T>>::value, View::ValueTypeIndex<Other>::value);
    }

private:
    const T** result_;
};

// Points the result at the unit's own value, or at the fail-safe value for any other type.
template <typename T>
class UnitValueGetter<T, ComplexValueTag, TypeMismatchHandlers::ReturnFailSafeValue>
{
public:
    UnitValueGetter(const T** result, const T* failSafe) noexcept : result_(result), failSafe_(failSafe) {}

    void Visit(const View::ComplexValue<T>& value) { *result_ = &value.GetValue(); }
    template <typename Other>
    void Visit(const Other&) noexcept
    {
        *result_ = failSafe_;
    }

private:
    const T** result_;
    const T* failSafe_;
};

// The unit's own string; ModuleError 0xfa000a for any other type (a unit visiting nothing included).
const Common::String& GetString(const View::Unit& unit);

// The unit's own string, or the fail-safe one.
const Common::String& GetStringOr(const View::Unit& unit, const Common::String& failSafe);

} // namespace Detail
} // namespace Util
} // namespace Por
