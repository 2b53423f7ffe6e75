#pragma once

#include "enterprise/common/por/view.h"

namespace Por
{
namespace Util
{
namespace BinaryValueOperation
{

// Second level of a two-unit operation: knows the left value and stores Operation(left, right).
template <typename Operation, typename Left>
class RightResolver
{
public:
    using Result = typename Operation::Result;

    RightResolver(Result* result, const Left& left) noexcept : result_(result), left_(left) {}

    template <typename Right>
    void Visit(const Right& right)
    {
        *result_ = Operation()(left_, right);
    }

private:
    Result* result_;
    const Left& left_;
};

// First level: learns the left value's type and hands the matching RightResolver to the right unit.
template <typename Operation, typename UnitType = const View::Unit>
class LeftResolver
{
public:
    using Result = typename Operation::Result;

    LeftResolver(Result* result, UnitType& right) noexcept : result_(result), right_(right) {}

    template <typename Left>
    void Visit(const Left& left)
    {
        RightResolver<Operation, Left> resolver(result_, left);
        View::AcceptVisitor(right_, resolver);
    }

private:
    Result* result_;
    UnitType& right_;
};

// Operation of the values of a and b into result; result keeps its value when either visits nothing.
template <typename Operation>
void Apply(const View::Unit& a, const View::Unit& b, typename Operation::Result& result)
{
    LeftResolver<Operation> resolver(&result, b);
    View::AcceptVisitor(a, resolver);
}

} // namespace BinaryValueOperation
} // namespace Util
} // namespace Por
