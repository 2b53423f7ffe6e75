#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/common/string.h"
#include "text_format/argument.h"
#include "text_format/message_format.h"

namespace TextFormatTest
{

// A formatted text with the number of failed assertions its formatting reported.
struct Formatted
{
    Common::String text;
    uint64_t assertions;

    bool operator==(const Formatted& other) const
    {
        return text == other.text && assertions == other.assertions;
    }
};

std::ostream& operator<<(std::ostream& out, const Formatted& formatted);

// Formats with the formatter (a new one) and counts the assertions reported meanwhile.
Formatted Format(TextFormat::MessageFormat& formatter, const Common::String& pattern,
                 const std::vector<TextFormat::Argument>& arguments);
Formatted Format(const Common::String& pattern, const std::vector<TextFormat::Argument>& arguments);

// A row of a pattern table: the pattern filled with the arguments gives the expected text and reports.
// Tables are instantiated against FormatCaseTest, named by FormatCaseName.
struct FormatCase
{
    const char* name;
    Common::String pattern;
    std::vector<TextFormat::Argument> arguments;
    Formatted expected;
};

void PrintTo(const FormatCase& c, std::ostream* out);
std::string FormatCaseName(const ::testing::TestParamInfo<FormatCase>& info);

class FormatCaseTest : public ::testing::TestWithParam<FormatCase>
{
};

// The time zone of the tests (TZ and ICU's default), five and a half hours east of UTC.
extern const char kTimeZone[];

// U+F800, the pattern's quote character, as a text to paste into patterns.
extern const Common::String Q;

// Installs a text bundle of the shipped texts with the given texts replaced (kept for the process).
void InstallTexts(const std::vector<std::pair<uint32_t, Common::String>>& replaced);

} // namespace TextFormatTest
