#pragma once

#include <memory>

#include "core/common/time/time_format.h"
#include "text_format/error_format.h"
#include "text_format/number_format.h"
#include "text_format/subformat.h"

namespace TextFormat
{

// Writes an argument of a placeholder that names no subformat, each kind with its own formatter.
class SimpleSubformat final : public Subformat
{
public:
    void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) override;

private:
    const NumberFormat& Numbers();
    const Common::TimeFormat& Times();
    const ErrorFormat& Errors();
    const GuidFormat& Guids();

    std::unique_ptr<NumberFormat> numbers_;
    std::unique_ptr<Common::TimeFormat> times_;
    std::unique_ptr<ErrorFormat> errors_;
    std::unique_ptr<GuidFormat> guids_;
};

} // namespace TextFormat
