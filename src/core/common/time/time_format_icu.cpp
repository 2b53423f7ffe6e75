#include "core/common/time/time_format_icu.h"

#include <unicode/gregocal.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/common/resources.h"
#include "core/common/safe_assert.h"

namespace Common
{
namespace
{

icu::DateFormat::EStyle IcuStyle(uint32_t style)
{
    switch (style)
    {
    case 1:
        return icu::DateFormat::kMedium;
    case 2:
        return icu::DateFormat::kLong;
    case 3:
        return icu::DateFormat::kFull;
    default:
        return icu::DateFormat::kShort;
    }
}

icu::DateFormat* CreateDateFormat(uint32_t style, uint32_t kind)
{
    const icu::DateFormat::EStyle icuStyle = IcuStyle(style);
    switch (kind)
    {
    case 0:
        return icu::DateFormat::createDateInstance(icuStyle);
    case 1:
        return icu::DateFormat::createTimeInstance(icuStyle);
    default:
        return icu::DateFormat::createDateTimeInstance(icuStyle, icu::DateFormat::kMedium);
    }
}

// The locale named by localised message 10958; its ASCII characters make the locale name.
icu::Locale FallbackLocale()
{
    std::string name;
    for (const char16_t* text = Resources::GetText(10958); text && *text; ++text)
    {
        if (*text < 0x80)
            name.push_back(static_cast<char>(*text));
    }
    return icu::Locale::createFromName(name.c_str());
}

using Calendar = std::unique_ptr<icu::GregorianCalendar>;

icu::GregorianCalendar* NewGregorianCalendar(const icu::Locale& locale, UErrorCode& status)
{
    return new icu::GregorianCalendar(locale, status);
}

std::atomic<Detail::CalendarFactory> g_calendarFactory{&NewGregorianCalendar};

Calendar CreateCalendar(const icu::Locale& locale, UErrorCode& status)
{
    return Calendar(g_calendarFactory.load()(locale, status));
}

// The locale of every calendar of the process, chosen once, on the first use of a calendar.
icu::Locale* g_calendarLocale = nullptr;
std::once_flag g_calendarLocaleChosen;

// A calendar for the locale, null (after the failed assertion) when ICU cannot make one.
Calendar MakeCalendar(const icu::Locale& locale)
{
    UErrorCode dErr = U_ZERO_ERROR;
    Calendar calendar = CreateCalendar(locale, dErr);
    if (!SAFE_ASSERT(U_SUCCESS(dErr)))
        return nullptr;
    return calendar;
}

// The default locale when ICU has data of its own for it, else the locale of message 10958 when ICU
// has data for that. Returns the calendar made for the chosen locale (null when none could be made).
Calendar ChooseCalendarLocale()
{
    const icu::Locale& defaultLocale = icu::Locale::getDefault();
    UErrorCode dErr = U_ZERO_ERROR;
    Calendar first = CreateCalendar(defaultLocale, dErr);
    const bool firstFailed = U_FAILURE(dErr);
    if (!firstFailed && dErr != U_USING_DEFAULT_WARNING)
    {
        g_calendarLocale = new icu::Locale(defaultLocale);
        return first;
    }
    const icu::Locale fallback = FallbackLocale();
    if (fallback != defaultLocale)
    {
        UErrorCode status = U_ZERO_ERROR;
        Calendar second = CreateCalendar(fallback, status);
        if (status == U_ZERO_ERROR || (U_SUCCESS(status) && firstFailed))
        {
            g_calendarLocale = new icu::Locale(fallback);
            return second;
        }
    }
    g_calendarLocale = new icu::Locale(defaultLocale);
    if (!SAFE_ASSERT(U_SUCCESS(dErr)))
        return nullptr;
    return first;
}

// A new calendar set to the value's broken-down fields, in ICU's default time zone; null on failure
// and for years the calendar cannot hold.
Calendar NewCalendar(const DateTime& value)
{
    Calendar calendar;
    bool chosenNow = false;
    std::call_once(g_calendarLocaleChosen, [&] {
        calendar = ChooseCalendarLocale();
        chosenNow = true;
    });
    if (!chosenNow)
        calendar = MakeCalendar(*g_calendarLocale);
    if (!calendar)
        return nullptr;
    const struct tm& fields = value.Fields();
    calendar->set(UCAL_YEAR, fields.tm_year + 1900);
    calendar->set(UCAL_MONTH, fields.tm_mon);
    calendar->set(UCAL_DATE, fields.tm_mday);
    calendar->set(UCAL_HOUR_OF_DAY, fields.tm_hour);
    calendar->set(UCAL_MINUTE, fields.tm_min);
    calendar->set(UCAL_SECOND, fields.tm_sec);
    // The new calendar holds the clock's milliseconds; far from now they can round the second up, so one
    // value would write differently from call to call. No format shows them: they are cleared.
    calendar->set(UCAL_MILLISECOND, 0);
    // Years beyond ICU's range wrap around to other dates: such values cannot be written.
    UErrorCode status = U_ZERO_ERROR;
    if (calendar->get(UCAL_YEAR, status) != fields.tm_year + 1900 || U_FAILURE(status))
        return nullptr;
    return calendar;
}

// A field of a parsed calendar; 0 when it cannot be read.
int32_t ReadField(const icu::Calendar& calendar, UCalendarDateFields field)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t value = calendar.get(field, status);
    return U_SUCCESS(status) ? value : 0;
}

} // namespace

void Detail::SetCalendarFactory(CalendarFactory factory)
{
    g_calendarFactory.store(factory ? factory : &NewGregorianCalendar);
}

std::unique_ptr<TimeFormat> TimeFormat::Create(uint32_t style, uint32_t kind)
{
    return std::make_unique<TimeFormatIcu>(style, kind);
}

TimeFormatIcu::TimeFormatIcu(uint32_t style, uint32_t kind) : format_(CreateDateFormat(style, kind)) {}

uint32_t TimeFormatIcu::Format(const DateTime& value, String& text) const
{
    text.clear();
    if (!value.IsValid() || !format_)
        return 0;
    const Calendar calendar = NewCalendar(value);
    if (!calendar)
        return 0;
    icu::UnicodeString formatted;
    icu::FieldPosition position;
    format_->format(*calendar, formatted, position);
    text.assign(formatted.getBuffer(), static_cast<size_t>(formatted.length()));
    return static_cast<uint32_t>(text.size());
}

int32_t TimeFormatIcu::Parse(const String& text, DateTime& value) const
{
    value = DateTime(DateTime::kLocal, DateTime::kInvalidSeconds, 0);
    if (!format_)
        return -1;
    const Calendar calendar = NewCalendar(DateTime::Epoch());
    if (!calendar)
        return -1;
    icu::ParsePosition position(0);
    format_->parse(icu::UnicodeString(text.c_str()), *calendar, position);
    if (position.getIndex() == 0)
        return -1;
    value = DateTime(DateTime::kLocal, ReadField(*calendar, UCAL_YEAR), ReadField(*calendar, UCAL_MONTH) + 1,
                     ReadField(*calendar, UCAL_DATE), ReadField(*calendar, UCAL_HOUR_OF_DAY),
                     ReadField(*calendar, UCAL_MINUTE), ReadField(*calendar, UCAL_SECOND), 0, -1);
    return value.IsValid() ? 0 : -1;
}

} // namespace Common
