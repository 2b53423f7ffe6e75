#pragma once

#include <cstdint>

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
};

} // namespace Common
