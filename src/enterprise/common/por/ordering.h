#pragma once

#include "enterprise/common/por/view.h"

namespace Por
{
namespace Util
{

// -1, 0 or 1: the values first, then the traits; 0 for the same object.
int Compare(const View::Unit& a, const View::Unit& b);

// Whether a sorts before b; false for the same object.
bool Less(const View::Unit& a, const View::Unit& b);

// The values alone: other types by type index, one type by its rule. A unit that visits no value sorts
// as type index 17, after every value.
int CompareValues(const View::Unit& a, const View::Unit& b);

// The traits alone.
int CompareTraits(const View::Unit& a, const View::Unit& b);

int CompareArrays(const View::ArrayValue& a, const View::ArrayValue& b);
int CompareComposites(const View::CompositeValue& a, const View::CompositeValue& b);

} // namespace Util
} // namespace Por
