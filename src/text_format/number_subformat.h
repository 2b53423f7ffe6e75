#pragma once

#include <memory>

#include "text_format/number_format.h"
#include "text_format/subformat.h"

namespace TextFormat
{

// "number": the option "integer" (with an ICU pattern as second option), "hex", "simple", or the
// locale's own form.
class NumberSubformat final : public Subformat
{
public:
    void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) override;

private:
    const NumberFormat& Formatter();

    std::unique_ptr<NumberFormat> format_;
};

} // namespace TextFormat
