/*
 * Writes valid date-times as ISO 8601 text and reads such text back as local-time values. Writing
 * appends the date, the "T" and the time as the part asks. Reading goes through a cursor that only
 * moves forward, and the value itself carries state between the steps: Parse first makes it
 * invalid and local, the date step stores midnight in it, and the time step takes its calendar day
 * from there. The date must therefore be read before the time.
 */
#include "core/common/time/time_format_iso.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/common/time/calendar.h"

namespace Common
{
namespace
{

using Text = std::u16string_view;

constexpr int64_t kNanosecondsPerMillisecond = 1000000;

void Append(String& out, const char* ascii)
{
    for (; *ascii; ++ascii)
        out.push_back(char16_t(*ascii));
}

template <typename... Args>
void AppendFormatted(String& out, const char* format, Args... args)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, args...);
    Append(out, buffer);
}

// The value's offset from UTC in whole minutes: the zone's offset at that instant for local time.
long OffsetMinutes(const DateTime& value)
{
    // The zone's offset is in seconds east of UTC; 19800 gives 330 minutes, written as +05:30.
    // Seconds beyond a whole minute are dropped.
    return value.Kind() == DateTime::kLocal ? value.Fields().tm_gmtoff / 60 : 0;
}

void AppendDate(String& out, const DateTime& value)
{
    AppendFormatted(out, "%4d-%02d-%02d", value.Year(), value.Month(), value.Day());
}

void AppendTime(String& out, const DateTime& value, bool zone, bool milliseconds)
{
    AppendFormatted(out, "%02d:%02d:%02d", value.Hour(), value.Minute(), value.Second());
    if (milliseconds)
        AppendFormatted(out, ".%03d", value.Millisecond());
    if (!zone)
        return;
    const long offset = OffsetMinutes(value);
    // Local time in a zone that stands at UTC also gets "Z", not "+00:00".
    if (offset == 0)
        Append(out, "Z");
    else
        AppendFormatted(out, "%c%02ld:%02ld", offset > 0 ? '+' : '-', std::labs(offset) / 60, std::labs(offset) % 60);
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Reads a text from left to right.
class Reader
{
public:
    explicit Reader(Text text) : text_(text), pos_(0) {}

    bool AtEnd() const { return pos_ == text_.size(); }
    bool NextIsDigit() const { return !AtEnd() && IsDigit(text_[pos_]); }

    // Takes the character when it comes next.
    bool Take(char16_t c)
    {
        if (AtEnd() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }

    // Exactly `count` decimal digits.
    bool Number(int count, int& out)
    {
        // On failure the digits already read stay consumed and `out` holds a partial number, so
        // callers give up instead of trying another form.
        out = 0;
        for (int i = 0; i < count; ++i)
        {
            if (!NextIsDigit())
                return false;
            out = out * 10 + (text_[pos_++] - u'0');
        }
        return true;
    }

    // Two digits no greater than `max`.
    bool Field(int max, int& out) { return Number(2, out) && out <= max; }

private:
    Text text_;
    size_t pos_;
};

DateTime InvalidLocal()
{
    return DateTime(DateTime::kLocal, DateTime::kInvalidSeconds, 0);
}

// YYYY-MM-DD, YYYYMMDD, YYMMDD (also YY-MM-DD): local midnight in the kind `value` holds.
bool ParseDate(Text text, DateTime& value)
{
    // Eight characters may be YYYYMMDD or YY-MM-DD. Which one it is shows only in the digit count
    // once the hyphens are gone: eight or six.
    const size_t length = text.size();
    if (!(length == 10 && text[4] == u'-' && text[7] == u'-') && length != 6 && length != 8)
        return false;
    std::u16string digits;
    for (char16_t c : text)
        if (c != u'-')
            digits.push_back(c);
    if (digits.size() != 6 && digits.size() != 8)
        return false;

    Reader reader(digits);
    int year = 0;
    int month = 0;
    int day = 0;
    if (!reader.Number(digits.size() == 8 ? 4 : 2, year) || !reader.Number(2, month) || !reader.Number(2, day))
        return false;
    // Two-digit years up to 68 belong to the 2000s, the others to the 1900s: 68 is 2068, 69 is
    // 1969.
    if (digits.size() == 6)
        year += year <= 68 ? 2000 : 1900;
    // The DateTime constructor carries fields that are out of range, so without this check
    // 2023-02-30 would be read as 2 March. The month is tested first, so DaysInMonth gets 1 to 12
    // only.
    if (month < 1 || month > 12 || day < 1 || day > Calendar::DaysInMonth(year, month))
        return false;
    value = DateTime(value.Kind(), year, month, day, 0, 0, 0, 0, -1);
    return value.IsValid();
}

// Digits after the decimal sign: the first three give the milliseconds, the rest are ignored.
bool ParseFraction(Reader& reader, int& milliseconds)
{
    int count = 0;
    milliseconds = 0;
    for (int digit = 0; reader.NextIsDigit(); ++count)
    {
        reader.Number(1, digit);
        if (count < 3)
            milliseconds = milliseconds * 10 + digit;
    }
    // Short fractions are scaled to thousandths: ".5" is 500 and ".25" is 250, while ".1239" has
    // already stopped at 123. A decimal sign without digits fails.
    if (count == 1)
        milliseconds *= 100;
    else if (count == 2)
        milliseconds *= 10;
    return count > 0;
}

// "Z" or an offset east (+) or west (-) of UTC, in minutes. The designator's form follows the time's.
bool ParseZone(Reader& reader, bool extended, int& offsetMinutes)
{
    offsetMinutes = 0;
    if (reader.Take(u'Z'))
        return reader.AtEnd();
    const bool east = reader.Take(u'+');
    if (!east && !reader.Take(u'-'))
        return false;
    int hours = 0;
    int minutes = 0;
    // With a time such as 12:00:00 the offset needs its colon (+05:30); after 120000 it is +0530.
    if (!reader.Field(14, hours) || (extended && !reader.Take(u':')) || !reader.Field(59, minutes))
        return false;
    // "-03:30" gives -(3 * 60 + 30) = -210.
    offsetMinutes = (hours * 60 + minutes) * (east ? 1 : -1);
    return true;
}

// hh:mm:ss or hhmmss, optional fraction and designator, on the date `value` holds (else 1970-01-01).
bool ParseTime(Text text, DateTime& value)
{
    Reader reader(text);
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!reader.Field(23, hour) || reader.AtEnd())
        return false;
    // A colon after the hour settles the form for the rest of the text, the zone offset included.
    const bool extended = reader.Take(u':');
    // The limit of 59 also refuses a leap second written as 60.
    if (!reader.Field(59, minute) || (extended && !reader.Take(u':')) || !reader.Field(59, second))
        return false;
    int milliseconds = 0;
    if (reader.Take(u'.') && !ParseFraction(reader, milliseconds))
        return false;

    // A time-only text arrives here with the invalid value set by Parse and so falls on the
    // epoch's day.
    const DateTime& date = value.IsValid() ? value : DateTime::Epoch();
    const int year = date.Year();
    const int month = date.Month();
    const int day = date.Day();
    const int64_t nanoseconds = milliseconds * kNanosecondsPerMillisecond;
    if (reader.AtEnd())
    {
        value = DateTime(DateTime::kLocal, year, month, day, hour, minute, second, nanoseconds, -1);
        return value.IsValid();
    }
    int offsetMinutes = 0;
    if (!ParseZone(reader, extended, offsetMinutes))
        return false;
    // The fields are local to the written offset, so subtracting it gives UTC: 02:00+05:30 has
    // minute 0 - 330, which the constructor carries back to 20:30 of the previous day. The instant
    // is then broken down again as local time.
    const DateTime utc(DateTime::kUtc, year, month, day, hour, minute - offsetMinutes, second, nanoseconds, 0);
    value = DateTime(DateTime::kLocal, utc.Seconds(), utc.Nanoseconds());
    return value.IsValid();
}

// Date and time joined by "T" or a space, both in the extended or both in the basic form.
bool ParseDateTime(Text text, DateTime& value)
{
    const size_t t = text.find(u'T');
    const size_t space = text.find(u' ');
    // The two tests are equal when neither separator occurs or when both do; either way the text
    // is refused.
    if ((t == Text::npos) == (space == Text::npos))
        return false;
    const size_t separator = t != Text::npos ? t : space;
    if (separator != 8 && separator != 10)
        return false;
    // Colons and hyphens must occur together or not at all: 20240131T12:00:00 mixes the forms and
    // fails.
    if ((text.find(u':') == Text::npos) != (text.find(u'-') == Text::npos))
        return false;
    if (!ParseDate(text.substr(0, separator), value))
        return false;
    if (ParseTime(text.substr(separator + 1), value))
        return true;
    // The date step has already stored a valid midnight, which must not remain after a failed
    // time.
    value = InvalidLocal();
    return false;
}

} // namespace

std::unique_ptr<TimeFormat> TimeFormatISO::Create(uint32_t part, uint32_t zone, bool milliseconds)
{
    return std::make_unique<TimeFormatISO>(part, zone, milliseconds);
}

TimeFormatISO::TimeFormatISO(uint32_t part, uint32_t zone, bool milliseconds)
    : part_(part), zone_(zone), milliseconds_(milliseconds)
{
}

uint32_t TimeFormatISO::Format(const DateTime& value, String& text) const
{
    text.clear();
    if (!value.IsValid())
        return 0;
    if (part_ != kTime)
        AppendDate(text, value);
    if (part_ != kDate && part_ != kTime)
        text.push_back(u'T');
    if (part_ != kDate)
        AppendTime(text, value, zone_ != kNoZone, milliseconds_);
    return uint32_t(text.size());
}

int32_t TimeFormatISO::Parse(const String& text, DateTime& value) const
{
    // The helpers depend on this reset: ParseDate keeps the kind it finds, and ParseTime takes the
    // day of any valid value. It also leaves the value invalid when they fail.
    value = InvalidLocal();
    bool parsed = false;
    if (part_ == kDate)
        parsed = ParseDate(text, value);
    else if (part_ == kTime)
        parsed = ParseTime(text, value);
    else
        parsed = ParseDateTime(text, value);
    return parsed ? 0 : -1;
}

} // namespace Common
