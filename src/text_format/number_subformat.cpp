/*
 * Writes a number argument in the form its first option names. The visitor passes the value on in
 * its own type, and overloads choose the treatment for double, signed and unsigned values. Only
 * the locale's own form uses the stored formatter; the "integer" option builds an ICU format for
 * each call.
 */
#include "text_format/number_subformat.h"

#include <unicode/decimfmt.h>

#include <limits>
#include <string>

#include "core/common/safe_assert.h"
#include "text_format/icu_text.h"
#include "text_format/text_operations.h"

namespace TextFormat
{
namespace
{

icu::Formattable IcuNumber(double value) { return icu::Formattable(value); }
icu::Formattable IcuNumber(int64_t value) { return icu::Formattable(value); }

// Unsigned values above the signed range go to ICU as decimal text, so that they keep their value.
icu::Formattable IcuNumber(uint64_t value)
{
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return icu::Formattable(static_cast<int64_t>(value));
    const std::string digits = std::to_string(value);
    UErrorCode status = U_ZERO_ERROR;
    return icu::Formattable(icu::StringPiece(digits), status);
}

// Formats with a new ICU DecimalFormat of the pattern; false when ICU refuses the pattern.
bool FormatWithPattern(Common::String& out, const icu::UnicodeString& pattern, const icu::Formattable& value)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormat format(pattern, status);
    if (U_FAILURE(status))
        return false;
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.format(value, text, position, status);
    if (U_FAILURE(status))
        return false;
    // The output is touched only after both status checks, so after a false result the caller can
    // append its fallback to unchanged text.
    out += ToString(text);
    return true;
}

// The pattern is the second option up to its first zero unit.
template <typename Value>
void FormatInteger(Common::String& out, Value value, const Common::String& pattern)
{
    // With the pattern 000 the value 7 becomes 007 in a locale with ASCII digits. A refused
    // pattern is reported and the number is written in its simple form.
    if (FormatWithPattern(out, icu::UnicodeString(pattern.c_str()), IcuNumber(value)))
        return;
    SAFE_ASSERT(false);
    out += SimpleNumberText(value);
}

// A double has no hexadecimal form here: it is reported and nothing is written.
void FormatHex(Common::String&, double) { SAFE_ASSERT(false); }
void FormatHex(Common::String& out, int64_t value) { out += Int64ToHexString(value); }
void FormatHex(Common::String& out, uint64_t value) { out += UInt64ToHexString(value); }

} // namespace

void NumberSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields)
{
    // Spaces around the option do not matter, but the pattern in field 4 is passed on untrimmed.
    // An empty or unknown option ends in the locale's form.
    const std::u16string_view option = TrimmedSpaces(fields[3]);
    const bool numeric = VisitNumber(argument, [&](auto value) {
        if (option == u"integer")
            FormatInteger(out, value, fields[4]);
        else if (option == u"hex")
            FormatHex(out, value);
        else if (option == u"simple")
            out += SimpleNumberText(value);
        else
            out += Formatter().Format(value);
    });
    if (!numeric)
        SAFE_ASSERT(false);
}

// Created on first use and then kept, since creating it includes probing ICU.
const NumberFormat& NumberSubformat::Formatter()
{
    if (!format_)
        format_ = NumberFormat::Create();
    return *format_;
}

} // namespace TextFormat
