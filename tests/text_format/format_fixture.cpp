#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/common/safe_assert.h"
#include "core/strings/strings.h"
#include "stand_in/text_bundle.h"
#include "text_format/format_helpers.h"
#include "text_format/message_format.h"

namespace TextFormatTest
{
const char kTimeZone[] = "Asia/Kolkata";

namespace
{

// Every test of this executable sees the same locale and time zone, whatever the machine's
// environment. The zone is not UTC, so that a conversion of fields would show.
const bool g_environment = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    setenv("TZ", kTimeZone, 1);
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(kTimeZone));
    return U_SUCCESS(status);
}();

} // namespace

const Common::String Q(1, u'\xF800');

std::ostream& operator<<(std::ostream& out, const Formatted& formatted)
{
    return out << '"' << Strings::ConvertToUtf8(formatted.text) << "\" with " << formatted.assertions
               << " assertion(s)";
}

Formatted Format(TextFormat::MessageFormat& formatter, const Common::String& pattern,
                 const std::vector<TextFormat::Argument>& arguments)
{
    const uint64_t before = SafeAssert::ReportCount();
    Common::String text = formatter.Format(pattern, arguments.data(), static_cast<uint32_t>(arguments.size()));
    return Formatted{std::move(text), SafeAssert::ReportCount() - before};
}

Formatted Format(const Common::String& pattern, const std::vector<TextFormat::Argument>& arguments)
{
    return Format(*TextFormat::MessageFormat::Create(), pattern, arguments);
}

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

std::string FormatCaseName(const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; }

TEST_P(FormatCaseTest, WritesTextAndReportsProblems)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(Format(c.pattern, c.arguments), c.expected);
    // A formatter that knows the pattern from earlier calls writes and reports the same.
    auto formatter = TextFormat::MessageFormat::Create();
    for (int call = 1; call <= 3; ++call)
        EXPECT_EQ(Format(*formatter, c.pattern, c.arguments), c.expected) << "call " << call;
}

void InstallTexts(const std::vector<std::pair<uint32_t, Common::String>>& replaced)
{
    auto texts = StandIn::DefaultTexts();
    for (const auto& [number, text] : replaced)
        texts[number] = text;
    StandIn::InstallTextBundle(StandIn::BuildTextBundle(texts));
}

} // namespace TextFormatTest
