#pragma once

#include "enterprise/common/por/view.h"

namespace Por
{
namespace Util
{

// Same value and the same traits, compared as sets of (name, value) pairs; true for the same object.
bool UnitsEqual(const View::Unit& a, const View::Unit& b);

// Whether every trait of the source has a trait of its name and an equal value in the target.
bool TraitsIncluded(const View::Unit& source, const View::Unit& target);

// The values alone; the traits of a and b themselves do not count, those nested in them do. False when
// either unit visits no value.
bool ValuesEqual(const View::Unit& a, const View::Unit& b);

bool ArraysEqual(const View::ArrayValue& a, const View::ArrayValue& b);
bool CompositesEqual(const View::CompositeValue& a, const View::CompositeValue& b);

} // namespace Util
} // namespace Por
