#pragma once

#include <memory>

#include "core/common/time/time_format.h"

namespace Common
{

// ISO 8601 text: date "YYYY-MM-DD", time "hh:mm:ss[.mmm]" with "Z" or "+hh:mm"/"-hh:mm" unless the
// zone designator is left out, and both joined by "T".
class TimeFormatISO : public TimeFormat
{
public:
    // `part`: the date only, the time only, anything else both.
    static constexpr uint32_t kDate = 0;
    static constexpr uint32_t kTime = 1;
    static constexpr uint32_t kDateTime = 2;
    // `zone`: kNoZone leaves the designator out, any other value writes it.
    static constexpr uint32_t kNoZone = 1;
    static constexpr uint32_t kWithZone = 0;

    static std::unique_ptr<TimeFormat> Create(uint32_t part, uint32_t zone, bool milliseconds);

    TimeFormatISO(uint32_t part, uint32_t zone, bool milliseconds);

    uint32_t Format(const DateTime& value, String& text) const override;
    int32_t Parse(const String& text, DateTime& value) const override;

private:
    const uint32_t part_;
    const uint32_t zone_;
    const bool milliseconds_;
};

} // namespace Common
