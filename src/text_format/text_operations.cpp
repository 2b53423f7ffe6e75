/*
 * Converts numbers to text and back, trims spaces and tells string and numeric arguments apart.
 * Signed values share the unsigned path: the sign is split off, the magnitude is handled as
 * uint64_t, and the sign is put back at the end. The integer writers fill a small stack buffer and
 * copy the digits they need out of it.
 */
#include "text_format/text_operations.h"

#include <cstdio>
#include <limits>
#include <string>

#include "text_format/number_helpers.h"

namespace TextFormat
{
namespace
{

template <typename Signed>
bool ParseSigned(const Common::String& text, Signed& out)
{
    const bool negative = !text.empty() && text[0] == u'-';
    uint64_t magnitude = 0;
    if (!Common::ParseUInt64(magnitude, text.c_str() + (negative ? 1 : 0), 10))
        return false;
    // The positive limit holds for both signs, so the negation below cannot overflow. It also
    // means "-2147483648" is refused as an int32_t.
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<Signed>::max()))
        return false;
    out = negative ? -static_cast<Signed>(magnitude) : static_cast<Signed>(magnitude);
    return true;
}

uint64_t Magnitude(int64_t value)
{
    // Subtracting in unsigned arithmetic is defined even for the smallest value, which gives
    // 9223372036854775808.
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// The hexadecimal digits of the value without its leading zeros, at least one digit.
Common::String StripLeadingZeros(const char16_t* digits, size_t count)
{
    size_t first = 0;
    // Stopping one short of the end keeps the last digit: "000000FF" becomes "FF" and "00000000"
    // becomes "0".
    while (first + 1 < count && digits[first] == u'0')
        ++first;
    return Common::String(digits + first, count - first);
}

} // namespace

std::u16string_view TrimmedSpaces(std::u16string_view text)
{
    const size_t first = text.find_first_not_of(u' ');
    // Text of spaces alone must leave here, since substr throws for a start of npos.
    if (first == std::u16string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(u' ') + 1 - first);
}

void TrimSpaces(Common::String& text)
{
    text = Common::String(TrimmedSpaces(text));
}

bool ParseInt32(const Common::String& text, int32_t& out) { return ParseSigned(text, out); }
bool ParseInt64(const Common::String& text, int64_t& out) { return ParseSigned(text, out); }

Common::String DoubleToString(double value)
{
    // This call only measures, as a large double can have over 300 digits before the point. The
    // extra byte takes the terminator and is not copied.
    const int length = std::snprintf(nullptr, 0, "%.9f", value);
    std::string bytes(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(bytes.data(), bytes.size(), "%.9f", value);
    return Common::String(bytes.begin(), bytes.begin() + length);
}

Common::String UInt64ToString(uint64_t value)
{
    // The largest value has 20 digits.
    char16_t digits[21];
    const size_t count = WriteDecimal(digits, value);
    return Common::String(digits, count);
}

Common::String Int64ToString(int64_t value)
{
    Common::String text = value < 0 ? u"-" : u"";
    return text + UInt64ToString(Magnitude(value));
}

Common::String UInt32ToHexString(uint32_t value)
{
    char16_t digits[9];
    return StripLeadingZeros(digits, WriteHexDword(digits, value));
}

Common::String UInt64ToHexString(uint64_t value)
{
    char16_t digits[17];
    return StripLeadingZeros(digits, WriteHexQword(digits, value));
}

Common::String Int64ToHexString(int64_t value)
{
    // The sign stands before the magnitude, so -255 gives "-FF" and not a two's complement
    // pattern.
    Common::String text = value < 0 ? u"-" : u"";
    return text + UInt64ToHexString(Magnitude(value));
}

bool IsString(const Argument& argument) { return argument.which() == kStringArgument; }

bool IsNumber(const Argument& argument)
{
    return argument.which() == kDoubleArgument || argument.which() == kInt64Argument ||
           argument.which() == kUInt64Argument;
}

} // namespace TextFormat
