/*
 * Checks dates, times and time spans as text, through placeholders and through the time formatter
 * itself. Expected texts come partly from literals and partly from ICU, asked with the same
 * fields. Several tests swap in a calendar factory, which sits between the time formatter and ICU,
 * to control the status or the clock a new calendar has. That factory, the default locale and the
 * chosen calendar locale are shared by the process, so the order of set-up matters and the locale
 * choices run in child processes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/common/safe_assert.h"
#include "core/common/time/time_format.h"
#include "core/common/time/time_format_icu.h"
#include "core/strings/strings.h"
#include "text_format/format_helpers.h"
#include "text_format/time_subformat.h"

namespace TextFormatTest
{
namespace
{

using TextFormat::Argument;
using icu::DateFormat;

// 2024-01-02T15:04:05 as local time.
const Common::DateTime kAfternoon(Common::DateTime::kLocal, 2024, 1, 2, 15, 4, 5, 0, -1);

// What ICU itself writes for those fields in the tests' locale and zone, for texts that carry the
// locale's own characters (such as the narrow no-break space before PM).
Common::String IcuText(DateFormat::EStyle dateStyle, DateFormat::EStyle timeStyle)
{
    // Without a locale argument ICU takes the default one, and kNone leaves that half of the text
    // out.
    std::unique_ptr<DateFormat> format(DateFormat::createDateTimeInstance(dateStyle, timeStyle));
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts months from 0, so 0 is the January that kAfternoon writes as 1.
    icu::GregorianCalendar calendar(2024, 0, 2, 15, 4, 5, status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format->format(calendar, text, position);
    // The length is passed because the buffer of a UnicodeString need not end in a zero.
    return Common::String(text.getBuffer(), static_cast<size_t>(text.length()));
}

TEST(TimeSubformatTest, WritesTheOptionsStyleInTheDefaultLocale)
{
    // For date_time the option sets only the date style, and the time stays medium. A missing or
    // unknown option of date or time reports and falls back to full, while {0} without a name is a
    // short date_time with no report. The last row switches styles within one pattern, so a style
    // used once must not stick to the next placeholder.
    const struct
    {
        Common::String pattern;
        Formatted expected;
    } cases[] = {
        {u"{0,date,short}", {u"1/2/24", 0}},
        {u"{0,date,long}", {u"January 2, 2024", 0}},
        {u"{0,date, full }", {u"Tuesday, January 2, 2024", 0}},
        {u"{0,time,short}", {IcuText(DateFormat::kNone, DateFormat::kShort), 0}},
        {u"{0,time,long}", {IcuText(DateFormat::kNone, DateFormat::kLong), 0}},
        {u"{0,time}", {IcuText(DateFormat::kNone, DateFormat::kFull), 1}},
        {u"{0,date,medium}", {u"Tuesday, January 2, 2024", 1}},
        {u"{0,date_time,long}", {IcuText(DateFormat::kLong, DateFormat::kMedium), 0}},
        {u"{0,date_time,short}", {IcuText(DateFormat::kShort, DateFormat::kMedium), 0}},
        {u"{0}", {IcuText(DateFormat::kShort, DateFormat::kMedium), 0}},
        {u"{0,date,short} / {0,date,long} / {0,date,short}", {u"1/2/24 / January 2, 2024 / 1/2/24", 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.pattern, {kAfternoon}), c.expected);
    // A literal text here keeps the expectation from resting on ICU alone.
    EXPECT_EQ(Format(u"{0}", {kAfternoon}).text, u"1/2/24, 3:04:05\u202FPM");
}

TEST(TimeSubformatTest, FieldsAreWrittenWithoutZoneConversion)
{
    // The tests' zone is five and a half hours ahead, so a conversion would turn 23:30 into 5:00
    // AM and move the date on to 1/2/20.
    const Common::DateTime utc(Common::DateTime::kUtc, 2020, 1, 1, 23, 30, 0, 0, 0);
    EXPECT_EQ(Format(u"{0,time,short}", {utc}), (Formatted{u"11:30\u202FPM", 0}));
    EXPECT_EQ(Format(u"{0,date,short}", {utc}), (Formatted{u"1/1/20", 0}));
}

TEST(TimeSubformatTest, InvalidValuesAndOtherKindsWriteNothing)
{
    // A date that cannot be written gives empty text silently, since the kind of argument is
    // right. An argument of another kind, as in the last two checks, gives empty text and one
    // report.
    const Common::DateTime invalid(Common::DateTime::kLocal, Common::DateTime::kInvalidSeconds, 0);
    EXPECT_EQ(Format(u"<{0,date,short}>", {invalid}), (Formatted{u"<>", 0}));
    EXPECT_EQ(Format(u"<{0}>", {invalid}), (Formatted{u"<>", 0}));
    // Valid, but beyond the years ICU's calendar counts (it would write a wrapped-around date).
    const Common::DateTime farFuture(Common::DateTime::kUtc, 6000000, 1, 1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(farFuture.IsValid());
    EXPECT_EQ(Format(u"<{0,date,full}>", {farFuture}), (Formatted{u"<>", 0}));
    EXPECT_EQ(Format(u"<{0,date,short}>", {int64_t{0}}), (Formatted{u"<>", 1}));
    EXPECT_EQ(Format(u"<{0,time,full}>", {Common::String(u"noon")}), (Formatted{u"<>", 1}));
}

TEST(TimeFormatIcuTest, ParsesWhatItWritesAsLocalTime)
{
    // The first number picks the date style, where 0 is short, 2 long and 3 full. The second picks
    // the time style, where 0 leaves the time out and 2 is medium.
    const auto format = Common::TimeFormat::Create(0, 2);
    Common::String text;
    const uint32_t length = format->Format(kAfternoon, text);
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(text, IcuText(DateFormat::kShort, DateFormat::kMedium));
    Common::DateTime parsed;
    // Parse returns 0 on success. The text holds no zone, so the result is of the local kind, and
    // kAfternoon has to be local too for the comparison.
    ASSERT_EQ(format->Parse(text, parsed), 0);
    EXPECT_EQ(parsed.Kind(), Common::DateTime::kLocal);
    EXPECT_EQ(parsed.Compare(kAfternoon), 0);

    const auto dates = Common::TimeFormat::Create(2, 0);
    ASSERT_EQ(dates->Parse(u"March 4, 1999", parsed), 0);
    EXPECT_EQ(parsed.Year(), 1999);
    // Months count from 1 here, unlike in ICU's calendar.
    EXPECT_EQ(parsed.Month(), 3);
    EXPECT_EQ(parsed.Day(), 4);
    EXPECT_EQ(parsed.Hour(), 0);

    // A failed parse also overwrites the earlier date with an invalid one. Formatting that returns
    // 0 and empties the text, which still held the afternoon's.
    EXPECT_EQ(dates->Parse(u"not a date", parsed), -1);
    EXPECT_FALSE(parsed.IsValid());
    EXPECT_EQ(dates->Format(parsed, text), 0u);
    EXPECT_TRUE(text.empty());
}

// The calendar locale is chosen once, also when the first uses come from several threads at once.
TEST(TimeFormatIcuTest, ConcurrentFirstUsesAgree)
{
    // Sized before the threads start, so the elements never move and each thread writes to its own
    // one through its reference.
    std::vector<Common::String> texts(8);
    std::vector<std::thread> threads;
    for (auto& text : texts)
    {
        threads.emplace_back([&text] {
            Common::TimeFormat::Create(3, 2)->Format(kAfternoon, text);
        });
    }
    // The texts may be read only after all writers have ended.
    for (auto& thread : threads)
        thread.join();
    for (const auto& text : texts)
        EXPECT_EQ(text, IcuText(DateFormat::kFull, DateFormat::kMedium));
}

// The calendar locale is chosen on the first calendar of the process, so each choice runs in a fresh
// child. The fake ICU reports the listed status for a locale's calendar and records what was asked.
struct LocaleStatus
{
    const char* locale;
    UErrorCode status;
};
// Globals, because the calendar factory is a plain function pointer and cannot carry state of its
// own.
std::vector<LocaleStatus> g_statuses;
std::string g_asked;

icu::GregorianCalendar* FakeCalendar(const icu::Locale& locale, UErrorCode& status)
{
    g_asked += g_asked.empty() ? "" : ",";
    g_asked += locale.getName();
    // A real calendar is made even for a locale listed as failing. The listed status is set after
    // the constructor has run, so it replaces whatever ICU reported; a locale not listed keeps
    // ICU's own status.
    auto* calendar = new icu::GregorianCalendar(locale, status);
    for (const LocaleStatus& entry : g_statuses)
    {
        if (std::string(entry.locale) == locale.getName())
            status = entry.status;
    }
    return calendar;
}

// Writes "<asked A,B><chosen C><reports N>": the locales tried by the choice, the locale of the next
// calendar and the failed assertions of both uses.
[[noreturn]] void ChooseCalendarLocaleInChild(const Common::String& message10958,
                                              const std::vector<LocaleStatus>& statuses)
{
    // The statuses, default locale, message and factory must all be in place before the first
    // Format, because that call makes the first calendar and fixes the choice.
    g_statuses = statuses;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("xx_YY"), status);
    InstallTexts({{10958, message10958}});
    Common::Detail::SetCalendarFactory(&FakeCalendar);
    const auto format = Common::TimeFormat::Create(0, 0);
    const uint64_t before = SafeAssert::ReportCount();
    Common::String text;
    format->Format(kAfternoon, text);
    // The first call records the locales tried. Clearing the record lets the second call show only
    // the locale that was settled on.
    const std::string asked = g_asked;
    g_asked.clear();
    format->Format(kAfternoon, text);
    // Goes to stderr because that is the stream a death test matches against.
    std::fprintf(stderr, "<asked %s><chosen %s><reports %llu>", asked.c_str(), g_asked.c_str(),
                 static_cast<unsigned long long>(SafeAssert::ReportCount() - before));
    // Ends the child at once, without static destructors or exit handlers; stderr is unbuffered,
    // so the text is already out.
    std::_Exit(0);
}

// googletest runs suites whose names end in DeathTest before the others, so the children start
// before other tests in the program have made a calendar.
TEST(TimeFormatIcuDeathTest, CalendarLocaleFallsBackToTheLocaleOfMessage10958)
{
    // With this status ICU found only root data for the locale, while U_USING_FALLBACK_WARNING
    // means a parent such as de supplied it.
    const UErrorCode kRootData = U_USING_DEFAULT_WARNING;
    const UErrorCode kFailed = U_MISSING_RESOURCE_ERROR;
    // The default locale is kept unless it failed or had only root data. After root data, the
    // message's locale must do better than a fallback, so de_DE with a fallback warning loses to
    // xx_YY; after a failure that same warning is good enough. If both fail, xx_YY stays and 2
    // assertions are reported. A message naming the default locale is not tried a second time.
    const struct
    {
        Common::String message;
        std::vector<LocaleStatus> statuses;
        const char* expected;
    } cases[] = {
        {u"de_DE", {}, "<asked xx_YY><chosen xx_YY><reports 0>"},
        {u"de_DE", {{"xx_YY", U_USING_FALLBACK_WARNING}}, "<asked xx_YY><chosen xx_YY><reports 0>"},
        {u"de_DE", {{"xx_YY", kRootData}}, "<asked xx_YY,de_DE><chosen de_DE><reports 0>"},
        {u"de_DE",
         {{"xx_YY", kRootData}, {"de_DE", U_USING_FALLBACK_WARNING}},
         "<asked xx_YY,de_DE><chosen xx_YY><reports 0>"},
        {u"de_DE",
         {{"xx_YY", kFailed}, {"de_DE", U_USING_FALLBACK_WARNING}},
         "<asked xx_YY,de_DE><chosen de_DE><reports 0>"},
        {u"de_DE", {{"xx_YY", kFailed}, {"de_DE", kFailed}}, "<asked xx_YY,de_DE><chosen xx_YY><reports 2>"},
        {u"xx_YY", {{"xx_YY", kRootData}}, "<asked xx_YY><chosen xx_YY><reports 0>"},
    };
    // Only the end of the output is compared, so anything the child wrote to stderr earlier does
    // not matter.
    for (const auto& c : cases)
        EXPECT_EXIT(ChooseCalendarLocaleInChild(c.message, c.statuses), testing::ExitedWithCode(0),
                    testing::EndsWith(c.expected));
}

// A calendar made in the last millisecond of a second.
icu::GregorianCalendar* LateInTheSecond(const icu::Locale& locale, UErrorCode& status)
{
    auto* calendar = new icu::GregorianCalendar(locale, status);
    calendar->set(UCAL_MILLISECOND, 999);
    return calendar;
}

TEST(TimeFormatIcuTest, TheClocksMillisecondsNeverReachTheText)
{
    // Far from now a calendar's milliseconds round its second up; the text must not depend on when it
    // was written.
    Common::Detail::SetCalendarFactory(&LateInTheSecond);
    Common::String text;
    const auto format = Common::TimeFormat::Create(3, 1);
    for (const int32_t year : {2024, 300000})
    {
        format->Format(Common::DateTime(Common::DateTime::kUtc, year, 2, 16, 18, 20, 47, 0, 0), text);
        // A second rounded up would read 6:20:48. EXPECT_THAT does not leave the test on a
        // mismatch, so the factory is still reset below.
        EXPECT_THAT(Strings::ConvertToUtf8(text), testing::HasSubstr("6:20:47")) << year;
    }
    // The factory outlives the test, so without this later calendars would also start at 999
    // milliseconds.
    Common::Detail::SetCalendarFactory(nullptr);
}

TEST(TimeSpanSubformatTest, WritesHoursMinutesSecondsOfTheLow32Bits)
{
    // The value counts milliseconds, and the rest below a second is dropped: 3723004 is 3723
    // seconds, or 1:2:3. Only the low 32 bits count, so -1 becomes 4294967295, which is 4294967
    // seconds or 1193:2:47, and 2^32 + 61000 is just 61 seconds. Hours do not wrap into days, and
    // the fields are not padded. NaN gives zero, and 1e300 ends up with all 32 bits set.
    const struct
    {
        Argument argument;
        Formatted expected;
    } cases[] = {
        {int64_t{3723004}, {u"1:2:3", 0}},
        {int64_t{59999}, {u"0:0:59", 0}},
        {int64_t{0}, {u"0:0:0", 0}},
        {uint64_t{360000000}, {u"100:0:0", 0}},
        {int64_t{-1}, {u"1193:2:47", 0}},
        {(uint64_t{1} << 32) + 61000, {u"0:1:1", 0}},
        {3723004.9, {u"1:2:3", 0}},
        {-0.5, {u"0:0:0", 0}},
        {std::numeric_limits<double>::quiet_NaN(), {u"0:0:0", 0}},
        {1e300, {u"1193:2:47", 0}},
        {Common::String(u"3723004"), {u"", 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(u"{0,time_span,ignored}", {c.argument}), c.expected);
}

} // namespace
} // namespace TextFormatTest
