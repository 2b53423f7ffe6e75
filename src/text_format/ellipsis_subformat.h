#pragma once

#include "text_format/subformat.h"

namespace TextFormat
{

// "ellipsis": shortens a text at a word boundary to the width of the first option and ends it with
// "..."; a negative width also pads the whole output with spaces to that width.
class EllipsisSubformat final : public Subformat
{
public:
    void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) override;
};

// "path_ellipsis": shortens a path to the length of the first option by leaving out folders in its
// middle, keeping its first folder and its last name where it can.
class PathEllipsisSubformat final : public Subformat
{
public:
    void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) override;
};

} // namespace TextFormat
