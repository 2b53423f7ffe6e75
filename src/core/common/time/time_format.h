#pragma once

#include <cstdint>
#include <memory>

#include "core/common/string.h"
#include "core/common/time/datetime.h"

namespace Common
{

// Writes date-times as text and reads them back.
class TimeFormat
{
public:
    // Replaces `text` with the text of the value; returns its length in UTF-16 units (0 for nothing).
    virtual uint32_t Format(const DateTime& value, String& text) const = 0;
    // 0 on success, -1 on failure. A zero-terminated UTF-16 text converts to the argument.
    virtual int32_t Parse(const String& text, DateTime& value) const = 0;
    virtual ~TimeFormat() = default;

    // The calendar format of the default ICU locale (time_format_icu.h): kind 0 the date, 1 the time,
    // any other both; style 1 medium, 2 long, 3 full, any other short.
    static std::unique_ptr<TimeFormat> Create(uint32_t style, uint32_t kind);
};

} // namespace Common
