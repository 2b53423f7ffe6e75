/*
 * Checks DateTime's conversion between seconds and calendar fields, its shifts, differences and
 * ordering, and the calendar arithmetic in Calendar. Small helpers build a value from a Fields
 * record in UTC or local time and compare the fields read back with the expected ones. Tests whose
 * results depend on local time hold a FixedZone for as long as they build and read values.
 * Expected folding results come from the platform's timegm, and tests of misuse compare the
 * SafeAssert report count before and after the calls.
 */
#include "core/common/time/datetime.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <climits>
#include <ctime>

#include "core/common/safe_assert.h"
#include "core/common/time/calendar.h"
#include "core/time/fixed_zone.h"

namespace
{

using Common::DateTime;

struct Fields
{
    // Months and days count from 1 and the year is written in full, unlike struct tm. The order
    // matters, because the tables fill this by position.
    int year, month, day, hour, minute, second, millisecond;

    bool operator==(const Fields& o) const
    {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
               second == o.second && millisecond == o.millisecond;
    }
};

// Calls seven getters, and each one adds a report when the value is invalid. The test of invalid
// values counts on exactly seven, so a getter added here changes its sum.
Fields ReadFields(const DateTime& value)
{
    return {value.Year(),   value.Month(),  value.Day(),        value.Hour(),
            value.Minute(), value.Second(), value.Millisecond()};
}

::testing::AssertionResult HasFields(const DateTime& value, const Fields& expected)
{
    // Tested before any field is read, since reading an invalid value would raise reports of its
    // own.
    if (!value.IsValid())
        return ::testing::AssertionFailure() << "invalid value";
    const Fields got = ReadFields(value);
    if (got == expected)
        return ::testing::AssertionSuccess();
    char text[96];
    std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02d.%03d", got.year, got.month, got.day, got.hour,
                  got.minute, got.second, got.millisecond);
    return ::testing::AssertionFailure() << "fields are " << text;
}

DateTime Utc(const Fields& f)
{
    // The factor is widened to 64 bits before multiplying, as an int product would overflow from
    // 2148 milliseconds on.
    return DateTime(DateTime::kUtc, f.year, f.month, f.day, f.hour, f.minute, f.second,
                    int64_t(f.millisecond) * 1000000, 0);
}

// Reads the fields in the process's current zone, so the instant is predictable only while a
// FixedZone is alive.
DateTime Local(const Fields& f)
{
    return DateTime(DateTime::kLocal, f.year, f.month, f.day, f.hour, f.minute, f.second,
                    int64_t(f.millisecond) * 1000000, -1);
}

// Seconds and UTC fields that name the same instant, in both directions.
TEST(DateTimeTest, SecondsAndUtcFieldsConvertBothWaysAcrossTheRange)
{
    // The first two rows are the ends of the valid range. The rows for 1900 and 2100 fall just
    // after a February without a leap day, while 2000-02-29 and 2000-03-01 lie 86400 seconds apart
    // because 2000 has one.
    const struct
    {
        int64_t seconds;
        Fields fields;
    } cases[] = {
        {-11644473600LL, {1601, 1, 1, 0, 0, 0, 0}},
        {922337189107199LL, {29229671, 12, 31, 23, 59, 59, 0}},
        {0, {1970, 1, 1, 0, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59, 0}},
        {1, {1970, 1, 1, 0, 0, 1, 0}},
        {951782400, {2000, 2, 29, 0, 0, 0, 0}},
        {951868800, {2000, 3, 1, 0, 0, 0, 0}},
        {-2203891200LL, {1900, 3, 1, 0, 0, 0, 0}},
        {4107542400LL, {2100, 3, 1, 0, 0, 0, 0}},
        {1709164800, {2024, 2, 29, 0, 0, 0, 0}},
        {-10418112000LL, {1639, 11, 12, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        const DateTime fromSeconds(DateTime::kUtc, c.seconds, 0);
        EXPECT_TRUE(HasFields(fromSeconds, c.fields));
        EXPECT_EQ(DateTime::kUtc, fromSeconds.Kind());
        const DateTime fromFields = Utc(c.fields);
        EXPECT_EQ(c.seconds, fromFields.Seconds());
    }
}

TEST(DateTimeTest, ValuesOutsideTheRangeAreInvalid)
{
    // The first two values miss the range by one second at either end. The extremes of int64_t
    // show that the range check itself copes with any input.
    for (int64_t seconds : {int64_t(-11644473601LL), int64_t(922337189107200LL), INT64_MIN, INT64_MAX})
    {
        SCOPED_TRACE(seconds);
        for (int32_t kind : {DateTime::kLocal, DateTime::kUtc})
        {
            // The 5 nanoseconds must be dropped: an invalid value has one fixed pair of seconds
            // and nanoseconds and keeps only the kind it was given.
            const DateTime value(kind, seconds, 5);
            EXPECT_FALSE(value.IsValid());
            EXPECT_EQ(DateTime::kInvalidSeconds, value.Seconds());
            EXPECT_EQ(0u, value.Nanoseconds());
            EXPECT_EQ(kind, value.Kind());
        }
    }
    EXPECT_FALSE(Utc({1600, 12, 31, 23, 59, 59, 0}).IsValid());
    EXPECT_FALSE(Utc({29229672, 1, 1, 0, 0, 0, 0}).IsValid());
    EXPECT_FALSE(DateTime(DateTime::kUtc, INT32_MAX, 13, 1, 0, 0, 0, 0, 0).IsValid()); // year does not fit
    EXPECT_FALSE(DateTime().IsValid());
}

TEST(DateTimeTest, LocalKindFollowsTheZone)
{
    FixedZone zone(kEastTwo);
    EXPECT_TRUE(HasFields(DateTime(DateTime::kLocal, 0, 0), {1970, 1, 1, 2, 0, 0, 0}));
    EXPECT_EQ(0, Local({1970, 1, 1, 2, 0, 0, 0}).Seconds());
    EXPECT_TRUE(HasFields(DateTime(DateTime::kLocal, DateTime::kMinSeconds, 0), {1601, 1, 1, 2, 0, 0, 0}));
    // Local midnight of 1601-01-01 lies before the first valid instant.
    EXPECT_FALSE(Local({1601, 1, 1, 0, 0, 0, 0}).IsValid());
    // The range limits the instant, not the local year: 23:59:59 UTC plus two hours shows a year
    // one above the last UTC year.
    EXPECT_TRUE(HasFields(DateTime(DateTime::kLocal, DateTime::kMaxSeconds, 0), {29229672, 1, 1, 1, 59, 59, 0}));

    // Destroyed before the zone declared above, so it puts that zone back first and the outer
    // object then restores the original setting.
    FixedZone summer(kCentralEurope);
    EXPECT_EQ(Utc({2024, 7, 1, 10, 0, 0, 0}).Seconds(), Local({2024, 7, 1, 12, 0, 0, 0}).Seconds());
    EXPECT_EQ(Utc({2024, 1, 1, 11, 0, 0, 0}).Seconds(), Local({2024, 1, 1, 12, 0, 0, 0}).Seconds());
}

TEST(DateTimeTest, FieldsOutOfRangeAreCarried)
{
    // Month 0 is December of the year before, and -11 lies twelve months before month 1, which
    // gives January 2022. Day 400 of January 2024 passes the year's 366 days and leaves 34, which
    // is 3 February 2025. A negative nanosecond count borrows a second, so -1000000 ends at
    // 59.999.
    const struct
    {
        int year, month, day, hour, minute, second;
        int64_t nanoseconds;
        Fields expected;
    } cases[] = {
        {2023, 13, 1, 0, 0, 0, 0, {2024, 1, 1, 0, 0, 0, 0}},
        {2023, 0, 1, 0, 0, 0, 0, {2022, 12, 1, 0, 0, 0, 0}},
        {2023, -11, 1, 0, 0, 0, 0, {2022, 1, 1, 0, 0, 0, 0}},
        {2023, 25, 1, 0, 0, 0, 0, {2025, 1, 1, 0, 0, 0, 0}},
        {2024, 3, 0, 0, 0, 0, 0, {2024, 2, 29, 0, 0, 0, 0}},
        {2023, 3, 0, 0, 0, 0, 0, {2023, 2, 28, 0, 0, 0, 0}},
        {2100, 3, 0, 0, 0, 0, 0, {2100, 2, 28, 0, 0, 0, 0}},
        {2023, 12, 31, 24, 0, 0, 0, {2024, 1, 1, 0, 0, 0, 0}},
        {2024, 1, 1, 0, 0, -1, 0, {2023, 12, 31, 23, 59, 59, 0}},
        {2024, 1, 1, 0, 0, 0, 1500000000, {2024, 1, 1, 0, 0, 1, 500}},
        {2024, 1, 1, 0, 0, 0, -1000000, {2023, 12, 31, 23, 59, 59, 999}},
        {2024, 1, 400, 0, 0, 0, 0, {2025, 2, 3, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":"
                                          << c.minute << ":" << c.second << " +" << c.nanoseconds << "ns");
        EXPECT_TRUE(HasFields(DateTime(DateTime::kUtc, c.year, c.month, c.day, c.hour, c.minute, c.second,
                                       c.nanoseconds, 0),
                              c.expected));
    }
}

TEST(DateTimeTest, MillisecondShiftsCarryThroughEveryField)
{
    // In the third row 500 ms plus 500 ms carry into the seconds, and the full day lands on the
    // leap day. Going back 366 days from 2024-01-01 crosses the 365 days of 2023 and one more.
    // That factor is 64-bit because the product does not fit an int.
    const struct
    {
        Fields start;
        int64_t milliseconds;
        Fields expected;
    } cases[] = {
        {{2023, 12, 31, 23, 59, 59, 0}, 1000, {2024, 1, 1, 0, 0, 0, 0}},
        {{2024, 1, 1, 0, 0, 0, 0}, -1, {2023, 12, 31, 23, 59, 59, 999}},
        {{2024, 2, 28, 12, 0, 0, 500}, 86400000 + 500, {2024, 2, 29, 12, 0, 1, 0}},
        {{2023, 2, 28, 12, 0, 0, 0}, 86400000, {2023, 3, 1, 12, 0, 0, 0}},
        {{1970, 1, 1, 0, 0, 0, 0}, -1, {1969, 12, 31, 23, 59, 59, 999}},
        {{2024, 1, 1, 0, 0, 0, 250}, 500, {2024, 1, 1, 0, 0, 0, 750}},
        {{2024, 1, 1, 0, 0, 0, 0}, -366LL * 86400000, {2022, 12, 31, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.milliseconds);
        DateTime value = Utc(c.start);
        // The + changes its left operand, so the next line measures the moved value against a
        // freshly built start.
        EXPECT_TRUE(HasFields(value + c.milliseconds, c.expected));
        EXPECT_EQ(c.milliseconds, value.DifferenceMs(Utc(c.start)));
    }
}

TEST(DateTimeTest, ShiftKeepsTheNanosecondsBelowAMillisecond)
{
    DateTime value(DateTime::kUtc, 100, 123456);
    // 1001 ms is one second and one millisecond: the seconds go from 100 to 101 and the
    // nanoseconds from 123456 to 1123456.
    value + 1001;
    EXPECT_EQ(101, value.Seconds());
    EXPECT_EQ(1123456u, value.Nanoseconds());
}

// A shift of more days than a 32-bit day of month holds goes through the library's own calendar.
TEST(DateTimeTest, ShiftBeyondThePlatformDayCountStaysExact)
{
    // That is 2147483657 days, nearly 5.9 million years, which still ends well inside the valid
    // range when counted from its first instant.
    const int64_t days = int64_t(INT32_MAX) + 10;
    DateTime value(DateTime::kUtc, DateTime::kMinSeconds, 0);
    value + days * 86400000;
    ASSERT_TRUE(value.IsValid());
    EXPECT_EQ(DateTime::kMinSeconds + days * 86400, value.Seconds());
    // Built from the seconds alone, this value gives the fields that the shifted one must show.
    const DateTime expected(DateTime::kUtc, value.Seconds(), 0);
    EXPECT_EQ(expected.Year(), value.Year());
    EXPECT_EQ(expected.Month(), value.Month());
    EXPECT_EQ(expected.Day(), value.Day());
}

TEST(DateTimeTest, ShiftsPastTheRangeEndsMakeTheValueInvalid)
{
    DateTime first(DateTime::kUtc, DateTime::kMinSeconds, 0);
    EXPECT_FALSE((first + -1).IsValid());
    // One more millisecond fills up the second and would need kMaxSeconds + 1.
    DateTime last(DateTime::kUtc, DateTime::kMaxSeconds, 999000000);
    EXPECT_FALSE((last + 1).IsValid());
    DateTime huge(DateTime::kUtc, 0, 0);
    EXPECT_FALSE((huge + INT64_MAX).IsValid());
    DateTime hugeBack(DateTime::kUtc, 0, 0);
    // INT64_MIN has no positive counterpart, so a shift that negated its amount would overflow
    // here.
    EXPECT_FALSE((hugeBack + INT64_MIN).IsValid());
}

TEST(DateTimeTest, ShiftOfLocalTimeAcrossSummerTimeMovesTheInstant)
{
    FixedZone zone(kCentralEurope);
    DateTime value = Local({2024, 3, 31, 1, 30, 0, 0}); // CET, before the clocks go forward
    const int64_t before = value.Seconds();
    // 01:30 CET is 00:30 UTC. An hour later it is 01:30 UTC, which the clocks already show as
    // 03:30 because 02:30 does not exist that day.
    EXPECT_TRUE(HasFields(value + 3600000, {2024, 3, 31, 3, 30, 0, 0}));
    EXPECT_EQ(before + 3600, value.Seconds());

    DateTime autumn = Local({2024, 10, 27, 1, 30, 0, 0}); // CEST, before the clocks go back
    const int64_t start = autumn.Seconds();
    autumn + 3600000;
    // The clock reads 02:30 after this shift and after the next one, so only the seconds can tell
    // the two instants apart.
    EXPECT_EQ(start + 3600, autumn.Seconds());
    // The repeated hour: 02:30 summer time plus one hour is 02:30 standard time.
    EXPECT_TRUE(HasFields(autumn + 3600000, {2024, 10, 27, 2, 30, 0, 0}));
    EXPECT_EQ(start + 7200, autumn.Seconds());
}

TEST(DateTimeTest, InvalidValuesReportReadsAndShiftsAndStayInvalid)
{
    DateTime value(DateTime::kUtc, INT64_MIN, 0);
    const uint64_t before = SafeAssert::ReportCount();
    // These are the fields of a zeroed struct tm: year 0 + 1900, month 0 + 1 and day 0.
    EXPECT_TRUE(ReadFields(value) == (Fields{1900, 1, 0, 0, 0, 0, 0}));
    value + 1000;
    EXPECT_FALSE(value.IsValid());
    EXPECT_EQ(0, value.DifferenceMs(DateTime::Epoch()));
    // Seven field reads, one shift and one difference add a report each, while IsValid adds none.
    EXPECT_EQ(before + 7 + 1 + 1, SafeAssert::ReportCount());
}

TEST(DateTimeTest, DifferenceAndCompare)
{
    const DateTime ten = Utc({2024, 5, 5, 10, 0, 0, 0});
    const DateTime tenLate = Utc({2024, 5, 5, 10, 0, 0, 999});
    const DateTime justBefore = Utc({2024, 5, 5, 9, 59, 59, 999});
    EXPECT_EQ(999, tenLate.DifferenceMs(ten));
    EXPECT_EQ(1, ten.DifferenceMs(justBefore));
    EXPECT_EQ(-1, justBefore.DifferenceMs(ten));
    EXPECT_EQ(-999, ten.DifferenceMs(tenLate));

    const DateTime five(DateTime::kUtc, 7, 5);
    const DateTime seven(DateTime::kUtc, 7, 7);
    const DateTime invalid;
    EXPECT_EQ(-1, five.Compare(seven));
    EXPECT_EQ(1, seven.Compare(five));
    // The kind plays no part in the order, only the instant does.
    EXPECT_EQ(0, five.Compare(DateTime(DateTime::kLocal, 7, 5)));
    EXPECT_EQ(1, ten.Compare(justBefore));
    // An invalid value sorts before every valid one, even the first instant of the range, and two
    // invalid values are equal whatever their kinds.
    EXPECT_EQ(-1, invalid.Compare(DateTime(DateTime::kUtc, DateTime::kMinSeconds, 0)));
    EXPECT_EQ(1, five.Compare(invalid));
    EXPECT_EQ(0, invalid.Compare(DateTime(DateTime::kLocal, INT64_MIN, 0)));
}

TEST(DateTimeTest, NowIsUtcWithWholeMilliseconds)
{
    // time() reads a coarser clock that may still show the last second when Now has the next one.
    const auto seconds = [] {
        timeval clock{};
        gettimeofday(&clock, nullptr);
        return clock.tv_sec;
    };
    // Taken on both sides of Now, so its seconds must lie between the two readings even if a
    // second ends meanwhile.
    const time_t before = seconds();
    const DateTime now = DateTime::Now();
    const time_t after = seconds();
    ASSERT_TRUE(now.IsValid());
    EXPECT_EQ(DateTime::kUtc, now.Kind());
    EXPECT_EQ(0u, now.Nanoseconds() % 1000000);
    EXPECT_GE(now.Seconds(), before);
    EXPECT_LE(now.Seconds(), after);
    EXPECT_EQ(0, DateTime::Epoch().Seconds());
    EXPECT_EQ(DateTime::kUtc, DateTime::Epoch().Kind());
}

TEST(CalendarTest, LeapYears)
{
    // Years divisible by 4 are leap years, except centuries not divisible by 400: 1600, 2000 and
    // 2400 count, 1900, 2100 and 2200 do not.
    for (int year : {2000, 2024, 1600, 1604, 2400})
        EXPECT_TRUE(Common::Calendar::IsLeapYear(year)) << year;
    for (int year : {1900, 2100, 2023, 1601, 2200})
        EXPECT_FALSE(Common::Calendar::IsLeapYear(year)) << year;
    EXPECT_EQ(29, Common::Calendar::DaysInMonth(2024, 2));
    EXPECT_EQ(28, Common::Calendar::DaysInMonth(1900, 2));
    EXPECT_EQ(31, Common::Calendar::DaysInMonth(2023, 12));
    EXPECT_EQ(30, Common::Calendar::DaysInMonth(2023, 11));
}

// Converts to struct tm's counting, with years from 1900 and months from 0. Values out of range
// are passed on unchanged, which the folding tests need for second 60, hour 30 or month 13.
struct tm MakeFields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return fields;
}

TEST(CalendarTest, FoldIntoYearAgreesWithThePlatform)
{
    // Folding moves the date by the given days and states it as a day of January: 2000-02-29 plus
    // 365 days is 2001-02-28, so tm_mon is 0, tm_mday 59 and tm_yday 58. The time of day may spill
    // over too, as 30:61 plus 3600 seconds reaches 08:01 of the next day. 146097 is the number of
    // days in 400 years.
    const struct
    {
        struct tm fields;
        int64_t days;
    } cases[] = {
        {MakeFields(2024, 3, 1), 0},
        {MakeFields(2024, 12, 31, 23, 59, 60), 0},
        {MakeFields(2024, 1, 1, 0, 0, -1), 0},
        {MakeFields(2023, 6, 15, 30, 61, 3600), 400},
        {MakeFields(2000, 2, 29), 365},
        {MakeFields(1601, 1, 1), 0},
        {MakeFields(1601, 1, 2), -1},
        {MakeFields(1800, 3, 1), -36524},
        {MakeFields(1970, 1, 1), 146097 * 5 + 1},
        {MakeFields(1969, 12, 31, 23, 59, 59), 1},
    };
    for (const auto& c : cases)
    {
        struct tm folded = c.fields;
        ASSERT_TRUE(Common::Calendar::FoldIntoYear(folded, c.days)) << c.fields.tm_year + 1900 << " " << c.days;
        struct tm platform = c.fields;
        platform.tm_mday += int(c.days);
        // timegm also normalises the struct it gets, and the year and day of year compared below
        // are read from it afterwards.
        const time_t expected = timegm(&platform);
        // A copy, because timegm would rewrite the folded month and day before they are checked.
        struct tm check = folded;
        EXPECT_EQ(expected, timegm(&check)) << c.fields.tm_year + 1900 << " " << c.days;
        EXPECT_EQ(0, folded.tm_mon);
        EXPECT_EQ(folded.tm_yday + 1, folded.tm_mday);
        EXPECT_EQ(platform.tm_year, folded.tm_year);
        EXPECT_EQ(platform.tm_yday, folded.tm_yday);
    }
}

TEST(CalendarTest, FoldIntoYearRefusesResultsOutsideItsDays)
{
    struct tm fields = MakeFields(1601, 1, 1);
    EXPECT_TRUE(Common::Calendar::FoldIntoYear(fields, -1)); // 1600-12-31 is the first day
    EXPECT_EQ(1600 - 1900, fields.tm_year);
    // 1600 is a leap year, so its last day has index 365.
    EXPECT_EQ(365, fields.tm_yday);
    fields = MakeFields(1601, 1, 1);
    EXPECT_FALSE(Common::Calendar::FoldIntoYear(fields, -2));
    // A refused call leaves the fields as they were.
    EXPECT_EQ(1, fields.tm_mday);

    fields = MakeFields(29229671, 12, 31);
    EXPECT_TRUE(Common::Calendar::FoldIntoYear(fields, 1)); // 29229672-01-01 is the last day
    EXPECT_EQ(29229672 - 1900, fields.tm_year);
    fields = MakeFields(29229671, 12, 31);
    EXPECT_FALSE(Common::Calendar::FoldIntoYear(fields, 2));
    fields = MakeFields(2024, 1, 1);
    // The day count must be refused without overflowing when it is added to the date.
    EXPECT_FALSE(Common::Calendar::FoldIntoYear(fields, INT64_MAX));

    const uint64_t before = SafeAssert::ReportCount();
    // Month 13 becomes tm_mon 12, which breaks the precondition on the input. That is reported as
    // well as refused.
    fields = MakeFields(2024, 13, 1);
    EXPECT_FALSE(Common::Calendar::FoldIntoYear(fields, 0));
    EXPECT_EQ(before + 1, SafeAssert::ReportCount());
}

} // namespace
