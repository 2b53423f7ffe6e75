#pragma once

#include <ostream>
#include <string>

#include "core/common/string.h"
#include "enterprise/common/por/view.h"

namespace Por
{
namespace Util
{

// Writes the unit as the item "Root", with its traits and everything nested in it, one item per line
// when line ends are on.
void PrintUnit(const View::Unit& unit, const std::string& indent, std::ostream& out, bool lineEnds);

// Writes one item: indent, prefix, name, the value's text, a line end; then its sub-errors, traits and
// elements or properties two spaces deeper.
void PrintItem(const View::Unit& unit, const Common::String& name, const std::string& indent,
               const std::string& prefix, bool lineEnds, std::ostream& out);

} // namespace Util
} // namespace Por
