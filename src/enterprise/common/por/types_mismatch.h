#pragma once

#include <cstdint>

#include "core/common/error.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/view.h"

namespace Por
{
namespace Util
{

// Writes "Stack logging from '<function>'" and one message per stack frame (32 at most) to the trace
// sinks at level 2.
void LogStack(const char* functionName);

namespace Detail
{

// Error 0xfa000a naming the expected and the actual type, after a stack dump to the trace sinks.
Common::Error MakeTypeMismatchError(uint32_t expected, uint32_t actual);

// The same error thrown as ModuleError.
[[noreturn]] void ThrowTypeMismatchError(uint32_t expected, uint32_t actual);

} // namespace Detail

// Throws the type-mismatch error, as a plain Common::Error, for whatever type it visits.
class TypeMismatchThrowingVisitor
{
public:
    explicit TypeMismatchThrowingVisitor(uint32_t expected) noexcept : expected_(expected) {}

    template <typename T>
    void Visit(const T&) const
    {
        throw Detail::MakeTypeMismatchError(expected_, View::ValueTypeIndex<T>::value);
    }

private:
    uint32_t expected_;
};

} // namespace Util

namespace View
{

// The base of typed readers: they override the Visit of the type they accept; any other type throws.
class TypeMismatchThrowingVisitor : public Detail::UnitVisitorAdaptor<Util::TypeMismatchThrowingVisitor>
{
public:
    explicit TypeMismatchThrowingVisitor(uint32_t expected) noexcept
        : Detail::UnitVisitorAdaptor<Util::TypeMismatchThrowingVisitor>(&inner_), inner_(expected)
    {
    }

private:
    Util::TypeMismatchThrowingVisitor inner_;
};

// Accepts arrays only.
class ArrayVisitor : public TypeMismatchThrowingVisitor
{
public:
    ArrayVisitor() noexcept : TypeMismatchThrowingVisitor(kArrayType) {}
    using TypeMismatchThrowingVisitor::Visit;
};

} // namespace View
} // namespace Por
