#pragma once

#include <unicode/datefmt.h>

#include <memory>

#include "core/common/time/time_format.h"

namespace Common
{

// Date-times in the ICU calendar format of the default locale at creation. The broken-down fields are
// written as they stand, whatever the value's kind; parsed texts give local-time values.
class TimeFormatIcu final : public TimeFormat
{
public:
    TimeFormatIcu(uint32_t style, uint32_t kind);

    uint32_t Format(const DateTime& value, String& text) const override;
    int32_t Parse(const String& text, DateTime& value) const override;

private:
    std::unique_ptr<icu::DateFormat> format_;
};

} // namespace Common
