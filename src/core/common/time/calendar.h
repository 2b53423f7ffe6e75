#pragma once

#include <cstdint>
#include <ctime>

namespace Common
{
namespace Calendar
{

// Source named by the date-time consistency checks.
inline constexpr char kCheckSource[] = "core/common/time/datetime_impl";

inline int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

inline int64_t FloorMod(int64_t a, int64_t b)
{
    return a - FloorDiv(a, b) * b;
}

// Brings value into [0, base) and returns the carry.
inline int64_t Carry(int64_t& value, int64_t base)
{
    const int64_t carry = FloorDiv(value, base);
    value = FloorMod(value, base);
    return carry;
}

// Proleptic Gregorian.
bool IsLeapYear(int64_t year);
// Days of a month (1-12) of the year.
int32_t DaysInMonth(int64_t year, int32_t month);

// Folds the seconds, minutes, hours and day of month of `fields`, plus `days`, into a year and a day
// of year: the month becomes January and the day of month the day of year plus one. The result must
// lie between 1600-12-31 and 29229672-01-01; false (fields unchanged) when it does not or on overflow.
bool FoldIntoYear(struct tm& fields, int64_t days);

} // namespace Calendar
} // namespace Common
