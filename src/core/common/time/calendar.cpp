/*
 * Converts between calendar years and day numbers and folds date fields that have run out of
 * range. FoldIntoYear turns month and day into a day of the year, carries the time of day into it,
 * and goes through a day number and SplitDayNumber only when the result leaves the year.
 */
#include "core/common/time/calendar.h"

#include "core/common/safe_assert.h"

namespace Common
{
namespace Calendar
{
namespace
{

// The second row is for leap years; the column is the month from 0, so March reads 59 or 60.
constexpr int32_t kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// Day numbers (days since 1970-01-01) of 1600-12-31 and 29229672-01-01.
constexpr int64_t kFirstDay = -134775;
constexpr int64_t kLastDay = 10675198948LL;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysFrom1601 = 134774;

constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer100Years = 36524;
constexpr int64_t kDaysPer4Years = 1461;

// Leap days in the years before `year`, counted from year 0.
int64_t LeapDaysBefore(int64_t year)
{
    const int64_t y = year - 1;
    return FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

// Day number of January 1st of the year.
int64_t DayNumberOfYear(int64_t year)
{
    // For 1973 this is 1095 plus 478 minus 477 leap days, which makes 1096.
    return 365 * (year - 1970) + LeapDaysBefore(year) - LeapDaysBefore(1970);
}

// Splits a day number into a year and a 0-based day of year, in cycles counted from 1601-01-01.
void SplitDayNumber(int64_t dayNumber, int64_t& year, int64_t& dayOfYear)
{
    int64_t days = dayNumber + kDaysFrom1601;
    const int64_t cycles = FloorDiv(days, kDaysPer400Years);
    days -= cycles * kDaysPer400Years;
    // The last day of a cycle would give a fifth century, hence the limit of 3; `years` has the
    // same limit. Day 146096 of a cycle gives 3 centuries, 24 quads and 3 years with 365 days
    // left: 2000-12-31 in the first cycle.
    const int64_t centuries = days / kDaysPer100Years < 3 ? days / kDaysPer100Years : 3;
    days -= centuries * kDaysPer100Years;
    const int64_t quads = days / kDaysPer4Years;
    days -= quads * kDaysPer4Years;
    const int64_t years = days / 365 < 3 ? days / 365 : 3;
    days -= years * 365;
    year = 1601 + 400 * cycles + 100 * centuries + 4 * quads + years;
    dayOfYear = days;
}

} // namespace

bool IsLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int64_t year, int32_t month)
{
    const int leap = IsLeapYear(year) ? 1 : 0;
    return month == 12 ? 31 : kDaysBeforeMonth[leap][month] - kDaysBeforeMonth[leap][month - 1];
}

bool FoldIntoYear(struct tm& fields, int64_t days)
{
    // The month is used as a table index below, so it must be checked first.
    if (!(fields.tm_mon >= 0 && fields.tm_mon < 12))
    {
        SafeAssert::AssertionFailed("tm.tm_mon >= 0 && tm.tm_mon < 12", kCheckSource, 297);
        return false;
    }
    int64_t year = int64_t(fields.tm_year) + 1900;
    const bool leap = IsLeapYear(year);
    int64_t dayOfYear = int64_t(fields.tm_mday) - 1 + kDaysBeforeMonth[leap ? 1 : 0][fields.tm_mon];
    if (__builtin_add_overflow(dayOfYear, days, &dayOfYear))
        return false;

    // Worked out in locals, so that a later failure leaves `fields` untouched. At 00:00:00, a
    // second of -1 becomes 23:59:59 with a carry of -1 day.
    int64_t second = fields.tm_sec;
    int64_t minute = int64_t(fields.tm_min) + Carry(second, 60);
    int64_t hour = int64_t(fields.tm_hour) + Carry(minute, 60);
    if (__builtin_add_overflow(dayOfYear, Carry(hour, 24), &dayOfYear))
        return false;

    if (dayOfYear < 0 || dayOfYear >= (leap ? 366 : 365))
    {
        int64_t dayNumber = 0;
        if (__builtin_add_overflow(DayNumberOfYear(year), dayOfYear, &dayNumber))
            return false;
        if (dayNumber < kFirstDay || dayNumber > kLastDay)
            return false;
        SplitDayNumber(dayNumber, year, dayOfYear);
    }
    fields.tm_sec = int(second);
    fields.tm_min = int(minute);
    fields.tm_hour = int(hour);
    fields.tm_year = int(year - 1900);
    fields.tm_mon = 0;
    // May go up to 366 in January; the conversion functions sort that out, reading January 60 of
    // 2023 as March 1.
    fields.tm_mday = int(dayOfYear + 1);
    fields.tm_yday = int(dayOfYear);
    return true;
}

} // namespace Calendar
} // namespace Common
