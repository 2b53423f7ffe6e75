/*
 * Checks the writing of DateTime values as ISO 8601 text and the reading of such text. The writer
 * is tested on its own first, since the parse tables depend on it: ParsedAs parses a text and
 * shows the result through Write as local fields. Those tables run in a fixture with a fixed zone,
 * because a parsed value is local time and its fields would otherwise differ between machines. The
 * last test joins both directions around the summer time changes.
 */
#include "core/common/time/time_format_iso.h"

#include <gtest/gtest.h>

#include <string>

#include "core/time/fixed_zone.h"

namespace
{

using Common::DateTime;
using Common::TimeFormatISO;

// Copies unit by unit, which keeps the text intact only for ASCII. Wide has the same limit in the
// other direction.
std::string Narrow(const Common::String& text)
{
    return std::string(text.begin(), text.end());
}

Common::String Wide(const std::string& text)
{
    return Common::String(text.begin(), text.end());
}

std::string Write(const DateTime& value, uint32_t part, uint32_t zone, bool milliseconds)
{
    // Old content shows that Format replaces the text, also when an invalid value leaves it empty.
    // The returned length must then be 0.
    Common::String text = u"previous";
    const uint32_t length = TimeFormatISO::Create(part, zone, milliseconds)->Format(value, text);
    EXPECT_EQ(text.size(), length);
    return Narrow(text);
}

DateTime UtcValue(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    return DateTime(DateTime::kUtc, year, month, day, hour, minute, second, int64_t(millisecond) * 1000000, 0);
}

TEST(TimeFormatIsoTest, WritesTheChosenPartsOfAUtcValue)
{
    // Month, hour parts and milliseconds include one-digit values, so a missing leading zero shows
    // up in the result.
    const DateTime value = UtcValue(2024, 2, 29, 13, 5, 9, 7);
    // Part 7 and zone 5 are written like kDateTime and kWithZone. A date alone carries neither
    // zone nor milliseconds, even when both are asked for.
    const struct
    {
        uint32_t part;
        uint32_t zone;
        bool milliseconds;
        const char* expected;
    } cases[] = {
        {TimeFormatISO::kDateTime, TimeFormatISO::kWithZone, true, "2024-02-29T13:05:09.007Z"},
        {TimeFormatISO::kDateTime, TimeFormatISO::kWithZone, false, "2024-02-29T13:05:09Z"},
        {TimeFormatISO::kDateTime, TimeFormatISO::kNoZone, true, "2024-02-29T13:05:09.007"},
        {TimeFormatISO::kDateTime, TimeFormatISO::kNoZone, false, "2024-02-29T13:05:09"},
        {7, 5, false, "2024-02-29T13:05:09Z"},
        {TimeFormatISO::kDate, TimeFormatISO::kWithZone, true, "2024-02-29"},
        {TimeFormatISO::kTime, TimeFormatISO::kWithZone, true, "13:05:09.007Z"},
        {TimeFormatISO::kTime, TimeFormatISO::kNoZone, false, "13:05:09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Write(value, c.part, c.zone, c.milliseconds))
            << c.part << " " << c.zone << " " << c.milliseconds;

    EXPECT_EQ("1601-01-01T00:00:00Z", Write(DateTime(DateTime::kUtc, DateTime::kMinSeconds, 0), 2, 0, false));
    // Years above 9999 are written with all their digits, so the text has no fixed width.
    EXPECT_EQ("29229671-12-31T23:59:59.999Z",
              Write(DateTime(DateTime::kUtc, DateTime::kMaxSeconds, 999000000), 2, 0, true));
}

TEST(TimeFormatIsoTest, InvalidValueWritesNothing)
{
    EXPECT_EQ("", Write(DateTime(), TimeFormatISO::kDateTime, TimeFormatISO::kWithZone, true));
    EXPECT_EQ("", Write(DateTime(DateTime::kLocal, INT64_MIN, 0), TimeFormatISO::kDate, TimeFormatISO::kNoZone, false));
}

TEST(TimeFormatIsoTest, LocalValuesCarryTheZoneOffsetOfTheirInstant)
{
    const int64_t noon = UtcValue(2024, 2, 29, 12, 0, 0, 0).Seconds();
    // The offset is the one in force at the value's own instant: central Europe gives +01:00 in
    // February and +02:00 in July. A local value whose offset is zero ends in Z.
    const struct
    {
        const char* zone;
        int64_t seconds;
        const char* expected;
    } cases[] = {
        {kEastTwo, noon, "2024-02-29T14:00:00+02:00"},
        {kWestFiveThirty, noon, "2024-02-29T06:30:00-05:30"},
        {"UTC0", noon, "2024-02-29T12:00:00Z"},
        {kCentralEurope, noon, "2024-02-29T13:00:00+01:00"},
        {kCentralEurope, UtcValue(2024, 7, 1, 12, 0, 0, 0).Seconds(), "2024-07-01T14:00:00+02:00"},
        // An hour after the clocks went forward: the UTC fields (01:30) still read as winter time.
        {kCentralEurope, UtcValue(2024, 3, 31, 1, 30, 0, 0).Seconds(), "2024-03-31T03:30:00+02:00"},
        // The repeated hour, once in summer and once in winter time.
        {kCentralEurope, UtcValue(2024, 10, 27, 0, 30, 0, 0).Seconds(), "2024-10-27T02:30:00+02:00"},
        {kCentralEurope, UtcValue(2024, 10, 27, 1, 30, 0, 0).Seconds(), "2024-10-27T02:30:00+01:00"},
    };
    for (const auto& c : cases)
    {
        // Must outlive both Write calls, because the local fields are worked out under the current
        // zone.
        FixedZone zone(c.zone);
        EXPECT_EQ(c.expected, Write(DateTime(DateTime::kLocal, c.seconds, 0), 2, 0, false)) << c.zone;
        // "YYYY-MM-DDThh:mm:ss" has 19 characters, so leaving out the zone must change nothing but
        // the suffix.
        EXPECT_EQ(std::string(c.expected).substr(0, 19),
                  Write(DateTime(DateTime::kLocal, c.seconds, 0), 2, TimeFormatISO::kNoZone, false));
    }
}

// What Parse made of a text: local fields as "YYYY-MM-DDThh:mm:ss.mmm", or "invalid".
std::string ParsedAs(uint32_t part, const std::string& text, int32_t expectedResult)
{
    // Starts as a valid UTC value, so the local kind expected below can only come from Parse, for
    // refused texts too.
    DateTime value(DateTime::kUtc, 12345, 0);
    const int32_t result = TimeFormatISO(part, 0, true).Parse(Wide(text), value);
    EXPECT_EQ(expectedResult, result) << text;
    EXPECT_EQ(DateTime::kLocal, value.Kind()) << text;
    if (!value.IsValid())
        return "invalid";
    return Write(value, TimeFormatISO::kDateTime, TimeFormatISO::kNoZone, true);
}

struct ParseCase
{
    const char* text;
    const char* local; // the parsed value's local fields; null: refused
};

// Runs one table for one part. A row without local fields is checked inside ParsedAs, which
// expects the result -1.
void ExpectParses(uint32_t part, const ParseCase* begin, const ParseCase* end)
{
    for (const ParseCase* c = begin; c != end; ++c)
    {
        if (c->local)
            EXPECT_EQ(c->local, ParsedAs(part, c->text, 0)) << c->text;
        else
            ParsedAs(part, c->text, -1);
    }
}

// Parsed values are local time; the zone is two hours east of UTC.
class TimeFormatIsoParseTest : public ::testing::Test
{
protected:
    // Each test gets its own fixture object, so the zone is set before the test body and restored
    // after it.
    FixedZone zone_{kEastTwo};
};

TEST_F(TimeFormatIsoParseTest, Dates)
{
    // Two-digit years up to 68 belong to the 2000s and those from 69 on to the 1900s. Separators
    // are used throughout or not at all, so "2023-0401" is refused. Days are checked against the
    // real month, which makes 29 February depend on the year.
    const ParseCase cases[] = {
        {"2024-02-29", "2024-02-29T00:00:00.000"},
        {"20240229", "2024-02-29T00:00:00.000"},
        {"000229", "2000-02-29T00:00:00.000"},
        {"24-02-29", "2024-02-29T00:00:00.000"},
        {"680101", "2068-01-01T00:00:00.000"},
        {"690101", "1969-01-01T00:00:00.000"},
        {"991231", "1999-12-31T00:00:00.000"},
        {"2000-02-29", "2000-02-29T00:00:00.000"},
        {"1601-01-02", "1601-01-02T00:00:00.000"},
        {"2023-02-29", nullptr},
        {"1900-02-29", nullptr},
        {"2023-1-01", nullptr},
        {"20231301", nullptr},
        {"2023-00-10", nullptr},
        {"2023-04-31", nullptr},
        {"2023-04-00", nullptr},
        {"2023/04/01", nullptr},
        {"2023-04-0a", nullptr},
        {"2023-0401", nullptr},
        {"20230-401", nullptr},
        {"1600-12-31", nullptr},
        {"1601-01-01", nullptr}, // local midnight lies before the first valid instant here
        {"", nullptr},
        {"2024-02-29T00:00:00", nullptr},
    };
    ExpectParses(TimeFormatISO::kDate, std::begin(cases), std::end(cases));
}

TEST_F(TimeFormatIsoParseTest, Times)
{
    // A time alone falls on 1970-01-01. An offset is subtracted to reach UTC and the zone's two
    // hours are then added: 12:30 at -01:30 is 14:00 UTC and 16:00 local, and 23:30 at -02:00 ends
    // on the next day. Fraction digits after the third are cut off, so .12345 gives 123 ms. The
    // offset must use the same form as the time, with colons or without.
    const ParseCase cases[] = {
        {"12:30:00", "1970-01-01T12:30:00.000"},
        {"123000", "1970-01-01T12:30:00.000"},
        {"00:00:00", "1970-01-01T00:00:00.000"},
        {"23:59:59", "1970-01-01T23:59:59.000"},
        {"12:30:00.5", "1970-01-01T12:30:00.500"},
        {"12:30:00.05", "1970-01-01T12:30:00.050"},
        {"12:30:00.12345", "1970-01-01T12:30:00.123"},
        {"12:30:00Z", "1970-01-01T14:30:00.000"},
        {"12:30:00.250Z", "1970-01-01T14:30:00.250"},
        {"12:30:00+01:00", "1970-01-01T13:30:00.000"},
        {"12:30:00-01:30", "1970-01-01T16:00:00.000"},
        {"123000+0100", "1970-01-01T13:30:00.000"},
        {"12:30:00+14:00x", "1970-01-01T00:30:00.000"},
        {"23:30:00-02:00", "1970-01-02T03:30:00.000"},
        {"24:00:00", nullptr},
        {"23:60:00", nullptr},
        {"23:59:60", nullptr},
        {"12:30", nullptr},
        {"1230", nullptr},
        {"12", nullptr},
        {"12:3000", nullptr},
        {"12:30:00.", nullptr},
        {"12:30:00,5", nullptr},
        {"12:30:00Zx", nullptr},
        {"12:30:00+15:00", nullptr},
        {"12:30:00+01:60", nullptr},
        {"12:30:00+0100", nullptr},
        {"123000+01:00", nullptr},
        {"12:30:00+01", nullptr},
        {"12:30:00 ", nullptr},
        {"1a:30:00", nullptr},
        {"", nullptr},
    };
    ExpectParses(TimeFormatISO::kTime, std::begin(cases), std::end(cases));
}

TEST_F(TimeFormatIsoParseTest, DateTimes)
{
    // Date and time must both be in the long or both in the short form, joined by a T or a space.
    // The offset can move the date as well: 23:30 at -01:00 on 31 December is 00:30 UTC and 02:30
    // local on 1 January.
    const ParseCase cases[] = {
        {"2024-01-02T03:04:05Z", "2024-01-02T05:04:05.000"},
        {"2024-01-02T03:04:05", "2024-01-02T03:04:05.000"},
        {"2024-01-02 03:04:05", "2024-01-02T03:04:05.000"},
        {"20240102T030405", "2024-01-02T03:04:05.000"},
        {"20240102T030405.5+0100", "2024-01-02T04:04:05.500"},
        {"2024-01-02T03:04:05.123+02:00", "2024-01-02T03:04:05.123"},
        {"2023-12-31T23:30:00-01:00", "2024-01-01T02:30:00.000"},
        {"24-01-02T03:04:05", "2024-01-02T03:04:05.000"},
        {"2024-01-02T030405", nullptr},
        {"20240102T03:04:05", nullptr},
        {"20240102T030405-0100", nullptr}, // a "-" without a ":" counts as a mixed form
        {"T03:04:05", nullptr},
        {"2024-01-02", nullptr},
        {"2024-01-02T03:04:05 ", nullptr},
        {"2024-01-02X03:04:05", nullptr},
        {"2024-1-02T03:04:05", nullptr},
        {"2024-02-30T03:04:05", nullptr},
        {"2024-01-02T25:04:05", nullptr},
        {"2024-01-02T", nullptr},
        {"", nullptr},
    };
    ExpectParses(TimeFormatISO::kDateTime, std::begin(cases), std::end(cases));
}

TEST_F(TimeFormatIsoParseTest, TextWithAZeroUnitIsRefused)
{
    DateTime value;
    // 20 characters, the zero unit and "junk" make 25. Without the explicit length the string
    // would end at the zero and hold a valid text.
    const Common::String text(u"2024-01-02T03:04:05Z\0junk", 25);
    EXPECT_EQ(-1, TimeFormatISO(2, 0, true).Parse(text, value));
    EXPECT_FALSE(value.IsValid());
}

// Every instant written with its zone reads back as the same instant, summer time changes included.
TEST(TimeFormatIsoRoundTripTest, WrittenTextsReadBackAsTheSameInstant)
{
    FixedZone zone(kCentralEurope);
    const auto format = TimeFormatISO::Create(TimeFormatISO::kDateTime, TimeFormatISO::kWithZone, true);
    // The clocks change at 01:00 UTC, three hours into the six-hour windows that begin here and at
    // the autumn start, so both sides of each change are covered.
    const int64_t start = UtcValue(2024, 3, 30, 22, 0, 0, 0).Seconds();
    const int64_t autumn = UtcValue(2024, 10, 26, 22, 0, 0, 0).Seconds();
    const int64_t early = UtcValue(1601, 1, 2, 0, 0, 0, 0).Seconds();
    // The six hours added below and the one-hour offset stay within 9999, so the year keeps four
    // digits.
    const int64_t late = UtcValue(9999, 12, 31, 0, 0, 0, 0).Seconds();
    for (int64_t base : {start, autumn, early, late})
    {
        for (int64_t step = 0; step < 6 * 3600; step += 900)
        {
            for (int32_t kind : {DateTime::kLocal, DateTime::kUtc})
            {
                // 42000000 ns is a whole 42 ms, the finest part that the text carries.
                const DateTime value(kind, base + step, 42000000);
                Common::String text;
                format->Format(value, text);
                DateTime back;
                ASSERT_EQ(0, format->Parse(text, back)) << Narrow(text);
                // Parse returns a local value for UTC texts too, so the instants are compared, not
                // the kinds.
                EXPECT_EQ(value.Seconds(), back.Seconds()) << Narrow(text);
                EXPECT_EQ(42, back.Millisecond()) << Narrow(text);
            }
        }
    }
}

} // namespace
