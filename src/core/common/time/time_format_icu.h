#pragma once

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>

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

namespace Detail
{

// Makes every calendar of the ICU formats and reports ICU's status for it. Replaceable so that tests can
// play an ICU without data of its own for a locale; the replacement must be made before any calendar is.
using CalendarFactory = icu::GregorianCalendar* (*)(const icu::Locale& locale, UErrorCode& status);
void SetCalendarFactory(CalendarFactory factory);

} // namespace Detail

} // namespace Common
