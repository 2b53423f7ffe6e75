/*
 * Converts between integers and UTF-16 text independently of the locale. Reading tries a quick
 * path for plain decimal digits and leaves the rest to the narrow-string reader. The digit writers
 * take no buffer size, so the caller must provide the room.
 */
#include "text_format/number_helpers.h"

#include <climits>
#include <string>

#include "core/common/resources.h"
#include "core/strings/strings.h"

namespace Common
{

namespace
{

// Up to 19 decimal digits and nothing else: the common case, which cannot overflow.
bool ParsePlainDecimal(uint64_t& out, const char16_t* text)
{
    uint64_t value = 0;
    size_t count = 0;
    for (; text[count]; ++count)
    {
        // Nineteen nines are still below the 64-bit limit of 18446744073709551615; a twentieth
        // digit might not be, so it is refused here.
        if (count == 19 || text[count] < u'0' || text[count] > u'9')
            return false;
        value = value * 10 + (text[count] - u'0');
    }
    out = value;
    return count > 0;
}

} // namespace

bool ParseUInt64(uint64_t& out, const char16_t* text, int base)
{
    // Text refused by the quick path is read again from its start, which is how 20-digit values
    // are handled.
    if (base == 10 && ParsePlainDecimal(out, text))
        return true;
    // Units beyond ASCII can never be part of a number: they become DEL, which the reader refuses.
    std::string narrow;
    for (; *text; ++text)
        narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '\x7f');
    return StringToUInt64(out, narrow.c_str(), base);
}

} // namespace Common

namespace TextFormat
{
namespace
{

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Fills from the last digit to the first, four bits at a time, so short values get leading zeros:
// 0x2A in four digits gives 002A.
size_t WriteHex(char16_t* out, uint64_t value, size_t digits)
{
    for (size_t i = digits; i > 0; --i, value >>= 4)
        out[i - 1] = kHexDigits[value & 0xF];
    out[digits] = u'\0';
    return digits;
}

bool IsCSpace(char16_t unit)
{
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

} // namespace

size_t WriteDecimal(char16_t* out, uint64_t value)
{
    char16_t reversed[20];
    size_t count = 0;
    // The loop runs at least once, so 0 gives one digit.
    do
    {
        reversed[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    out[count] = u'\0';
    return count;
}

size_t WriteHexByte(char16_t* out, uint8_t value) { return WriteHex(out, value, 2); }
size_t WriteHexWord(char16_t* out, uint16_t value) { return WriteHex(out, value, 4); }
size_t WriteHexDword(char16_t* out, uint32_t value) { return WriteHex(out, value, 8); }
size_t WriteHexQword(char16_t* out, uint64_t value) { return WriteHex(out, value, 16); }

int GetLocalizedInteger()
{
    const char16_t* text = Resources::GetText(8055);
    if (!text)
        return 0;
    while (IsCSpace(*text))
        ++text;
    const bool negative = *text == u'-';
    if (*text == u'-' || *text == u'+')
        ++text;
    long long value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text)
    {
        // Once the value exceeds INT_MAX, further digits are skipped without being added, so long
        // long cannot overflow.
        if (value <= INT_MAX)
            value = value * 10 + (*text - u'0');
    }
    // Out-of-range numbers are clamped: 3000000000 gives INT_MAX. The text -2147483648 also passes
    // here and gives INT_MIN, its exact value.
    if (value > INT_MAX)
        return negative ? INT_MIN : INT_MAX;
    return static_cast<int>(negative ? -value : value);
}

} // namespace TextFormat
