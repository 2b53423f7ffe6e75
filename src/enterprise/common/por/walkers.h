#pragma once

#include "core/common/non_copyable.h"
#include "enterprise/common/por/view.h"

namespace Por
{
namespace Util
{

// Callbacks of the pairing walks; a true answer ends the walk at once.
class UnitTraitsWalker : private Common::NonCopyable
{
public:
    virtual ~UnitTraitsWalker() = default;
    virtual bool OnBoth(const View::Trait& left, const View::Trait& right) = 0;
    virtual bool OnLeftOnly(const View::Trait& trait) = 0;
    virtual bool OnRightOnly(const View::Trait& trait) = 0;
};

class ArrayElementsWalker : private Common::NonCopyable
{
public:
    virtual ~ArrayElementsWalker() = default;
    virtual bool OnPair(const View::Unit& left, const View::Unit& right) = 0;
    virtual bool OnLeftOverflow(const View::Unit& element) = 0;
    virtual bool OnRightOverflow(const View::Unit& element) = 0;
};

class CompositePropertyWalker : private Common::NonCopyable
{
public:
    virtual ~CompositePropertyWalker() = default;
    virtual bool OnBoth(const View::Property& left, const View::Property& right) = 0;
    virtual bool OnLeftOnly(const View::Property& property) = 0;
    virtual bool OnRightOnly(const View::Property& property) = 0;
};

// Pairs the traits of two units by name and equal value (UnitsEqual); the rest is one-sided.
void WalkTraits(const View::Unit& left, const View::Unit& right, UnitTraitsWalker& walker);

// Pairs the elements of two arrays by position; the surplus of the longer one overflows.
void WalkArrayElements(const View::ArrayValue& left, const View::ArrayValue& right, ArrayElementsWalker& walker);

// Pairs each left property with the first right property of its name; the rest is one-sided.
void WalkCompositeProperties(const View::CompositeValue& left, const View::CompositeValue& right,
                             CompositePropertyWalker& walker);

} // namespace Util
} // namespace Por
