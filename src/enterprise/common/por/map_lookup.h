#pragma once

#include "enterprise/common/por/view.h"

namespace Por
{
namespace Util
{

// The child of the name: a composite's first property of that name, or the "second" of the first
// element of a map array (composites of "first" and "second") whose "first" string equals the name.
// Null when there is none, for other types and for a null unit.
const View::Unit* FindMapElement(const View::Unit* unit, const Name& name);

} // namespace Util
} // namespace Por
