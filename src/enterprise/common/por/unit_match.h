#pragma once

#include "enterprise/common/por/name.h"
#include "enterprise/common/por/view.h"

namespace Por
{

// Whether the source matches the pattern: the pattern's value, its traits naming operators (joined by
// AND) and, for a composite pattern, each of its properties against the source's property of that name.
// Throws ModuleError for an unknown operator name and a malformed operator argument.
bool Match(const View::Unit& source, const View::Unit& pattern);

// An operator: true when the source satisfies it with the argument.
using PatternHandler = bool (*)(const View::Unit& source, const View::Unit& argument);

// The operator of that exact name; ModuleError 0xfa000e for a name not in the table.
PatternHandler GetPatternByName(const Name& name);

} // namespace Por
