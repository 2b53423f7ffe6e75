#pragma once

#include <array>

#include "core/common/string.h"
#include "text_format/argument.h"

namespace TextFormat
{

// The quote character of patterns: text between two of them is literal.
constexpr char16_t kQuote = 0xF800;

// The texts of one placeholder: 0 the literal text before it, 1 the index, 2 the subformat name,
// 3 and 4 the options (as they stand, quote characters included).
using PlaceholderFields = std::array<Common::String, 5>;

// A named way of writing an argument. Problems are reported through the safe assertion, never thrown.
class Subformat
{
public:
    // Appends the argument's text to the output.
    virtual void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) = 0;

protected:
    ~Subformat() = default;
};

} // namespace TextFormat
