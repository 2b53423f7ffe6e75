/*
 * Converts text between UTF-8 and UTF-16, fills numbered placeholders, parses unsigned numbers and
 * changes case. Decoding UTF-8 copies the leading ASCII run directly and hands the remainder to
 * Utf8Reader and DecodeOne, which carry on past malformed bytes and report them in the result. The
 * narrow and wide formatters share Fill, and both case functions share MapCase, which leaves the
 * mapping to ICU.
 */
#include "core/strings/strings.h"

#include <cstring>
#include <stdexcept>

#include <unicode/unistr.h>

#include <limits>

namespace Strings
{
namespace
{

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The lead byte carries the length mark and the top bits, each later byte six bits under 0x80:
// 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t codePoint)
{
    auto put = [&out](uint32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (codePoint < 0x80)
    {
        put(codePoint);
    }
    else if (codePoint < 0x800)
    {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
    else
    {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

// Reads UTF-8 bytes up to a limit or a zero byte.
class Utf8Reader
{
public:
    // The bytes are not owned and must outlive the reader. Lead reads unchecked, so AtEnd must
    // have answered false first, and Take relies on HasContinuations having passed for the same
    // count.
    Utf8Reader(const unsigned char* bytes, size_t limit) : bytes_(bytes), limit_(limit) {}

    bool AtEnd() const { return position_ >= limit_ || bytes_[position_] == 0; }
    unsigned char Lead() const { return bytes_[position_]; }

    // True when the `count` bytes after the lead are within the limit and all continuation bytes.
    bool HasContinuations(size_t count) const
    {
        for (size_t k = 1; k <= count; ++k)
        {
            if (position_ + k >= limit_ || (bytes_[position_ + k] & 0xC0) != 0x80)
                return false;
        }
        return true;
    }

    // The payload bits of the lead (under leadMask) and its `count` continuation bytes; consumes them.
    uint32_t Take(unsigned char leadMask, size_t count)
    {
        uint32_t value = bytes_[position_] & leadMask;
        for (size_t k = 1; k <= count; ++k)
            value = (value << 6) | (bytes_[position_ + k] & 0x3F);
        position_ += count + 1;
        return value;
    }

    void Skip() { ++position_; }

private:
    const unsigned char* bytes_;
    size_t limit_;
    size_t position_ = 0;
};

// Decodes one sequence at the reader's position into out; false when it was malformed or overlong.
bool DecodeOne(Utf8Reader& reader, Common::String& out)
{
    const unsigned char lead = reader.Lead();
    if (lead < 0x80)
    {
        out.push_back(reader.Take(0x7F, 0));
        return true;
    }
    if ((lead & 0xE0) == 0xC0 && reader.HasContinuations(1))
    {
        const uint32_t value = reader.Take(0x1F, 1);
        // The value is stored even when an overlong form makes it invalid: C1 81 yields 0x41 and
        // false, since 0x41 fits in one byte.
        out.push_back(static_cast<char16_t>(value));
        return value >= 0x80;
    }
    if ((lead & 0xF0) == 0xE0 && reader.HasContinuations(2))
    {
        const uint32_t value = reader.Take(0x0F, 2);
        out.push_back(static_cast<char16_t>(value));
        return value >= 0x800;
    }
    if ((lead & 0xF8) == 0xF0 && reader.HasContinuations(3))
    {
        const uint32_t value = reader.Take(0x07, 3);
        if (value < 0x10000)
        {
            out.push_back(static_cast<char16_t>(value));
            return false;
        }
        if (value > 0x10FFFF)
        {
            out.push_back(kReplacement);
            return false;
        }
        // 0x1F600 minus 0x10000 is 0xF600, and shifted right by ten that is 0x3D, giving 0xD83D;
        // the low ten bits, 0x200, give 0xDE00. The subtraction does not touch the low ten bits,
        // so they are taken from the value directly.
        out.push_back(static_cast<char16_t>(0xD800 | ((value - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (value & 0x3FF)));
        return true;
    }
    // One byte is consumed, not the length the lead promised, so decoding picks up at the very
    // next byte: E2 82 41 gives two replacements and then "A".
    reader.Skip();
    out.push_back(kReplacement);
    return false;
}

template <typename Char>
bool IsDigit(Char c)
{
    return c >= Char('0') && c <= Char('9');
}

// The index of a placeholder's digit run: its first 63 digits, saturated at 64 bits, low 32 bits kept.
template <typename Char>
uint32_t ReadIndex(const std::basic_string<Char>& text, size_t begin, size_t end)
{
    constexpr size_t kMaxDigits = 63;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (size_t i = begin; i < end && i - begin < kMaxDigits; ++i)
    {
        const uint64_t digit = static_cast<uint64_t>(text[i] - Char('0'));
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return static_cast<uint32_t>(value);
}

// Each "{n}" becomes the argument of that index, while a brace without digits or without its "}"
// is left as text. The first index past the arguments ends the work, with later placeholders left
// unfilled.
template <typename Char>
std::basic_string<Char> Fill(const std::basic_string<Char>& pattern, const std::vector<std::basic_string<Char>>& arguments)
{
    std::basic_string<Char> result = pattern;
    size_t search = 0;
    while (true)
    {
        const size_t open = result.find(Char('{'), search);
        if (open == std::basic_string<Char>::npos)
            return result;
        size_t end = open + 1;
        while (end < result.size() && IsDigit(result[end]))
            ++end;
        if (end == open + 1 || end == result.size() || result[end] != Char('}'))
        {
            // Resuming at end, and not after it, lets the second brace of "{{0}" open a
            // placeholder.
            search = end;
            continue;
        }
        const uint32_t index = ReadIndex(result, open + 1, end);
        if (index >= arguments.size())
            return result;
        const auto& argument = arguments[index];
        result.replace(open, end + 1 - open, argument);
        // Continuing after the inserted text keeps placeholders inside an argument from being
        // filled: "{0}-{1}" with "{1}" and "x" gives "{1}-x".
        search = open + argument.size();
    }
}

} // namespace

bool Utf16ToUtf8(std::string& out, const char16_t* text, size_t maxUnits)
{
    out.clear();
    if (!text)
        return true;
    // A leading ASCII run is copied byte for byte.
    size_t ascii = 0;
    while (ascii < maxUnits && text[ascii] != 0 && text[ascii] < 0x80)
        ++ascii;
    out.resize(ascii);
    for (size_t i = 0; i < ascii; ++i)
        out[i] = static_cast<char>(text[i]);
    for (size_t i = ascii; i < maxUnits && text[i] != 0; ++i)
    {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < maxUnits && IsLowSurrogate(text[i + 1]))
        {
            // D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600; the extra step of i then
            // passes over the low half.
            AppendUtf8(out, 0x10000 + (((unit & 0x3FFu) << 10) | (text[i + 1] & 0x3FFu)));
            ++i;
        }
        else
        {
            AppendUtf8(out, unit);
        }
    }
    return true;
}

// The result is filled even when the answer is false, with malformed bytes shown as U+FFFD or as
// the value they decode to. Reading ends at a zero byte as well as at maxBytes, so a true answer
// covers only the bytes before a zero.
bool Utf8ToUtf16(Common::String& out, const char* bytes, size_t maxBytes)
{
    out.clear();
    if (!bytes)
        return true;
    // A leading ASCII run is copied unit for unit; the reader decodes from its end.
    size_t ascii = 0;
    while (ascii < maxBytes && bytes[ascii] != 0 && static_cast<unsigned char>(bytes[ascii]) < 0x80)
        ++ascii;
    out.resize(ascii);
    for (size_t i = 0; i < ascii; ++i)
        out[i] = static_cast<char16_t>(bytes[i]);
    Utf8Reader reader(reinterpret_cast<const unsigned char*>(bytes) + ascii, maxBytes - ascii);
    bool valid = true;
    // DecodeOne stands first so that it runs after a failure too; with valid in front, the loop
    // would stop consuming bytes and never end.
    while (!reader.AtEnd())
        valid = DecodeOne(reader, out) && valid;
    return valid;
}

bool IsWellFormedText(const char* bytes, size_t size)
{
    if (size == 0)
        return true;
    bool ascii = true;
    for (size_t at = 0; at < size; ++at)
    {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // A zero byte must be refused here, because Utf8ToUtf16 would stop at it and judge only
        // what comes before.
        if (byte == 0)
            return false;
        ascii = ascii && byte < 0x80;
    }
    if (ascii)
        return true;
    Common::String ignored;
    return Utf8ToUtf16(ignored, bytes, size);
}

Common::String StringFromUtf8(const char* text)
{
    Common::String out;
    Utf8ToUtf16(out, text);
    return out;
}

std::string ConvertToUtf8(const Common::String& text)
{
    std::string out;
    Utf16ToUtf8(out, text.c_str(), text.size());
    return out;
}

std::string FormatPlaceholders(const std::string& pattern, const std::vector<std::string>& arguments)
{
    return Fill(pattern, arguments);
}

Common::String FormatOneArgument(const char16_t* format, const Common::String& argument)
{
    if (!format)
        throw std::logic_error("basic_string: construction from null is not valid");
    return FormatPlaceholdersW(format, {argument});
}

Common::String FormatPlaceholdersW(const Common::String& pattern, const std::vector<Common::String>& arguments)
{
    return Fill(pattern, arguments);
}

void ClearString(Common::String& text)
{
    text.clear();
}

} // namespace Strings

namespace Common
{
namespace
{

// Letters of either case count 10 to 35; -1 for anything that is not a digit or a letter.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    return -1;
}

bool IsHexSuffix(char c)
{
    return c == 'h' || c == 'H';
}

// Base 10 texts of more than one character whose last non-space character is "h" are hexadecimal.
bool HasHexSuffix(const char* text, size_t length)
{
    size_t last = length;
    while (last > 0 && text[last - 1] == ' ')
        --last;
    return last > 1 && IsHexSuffix(text[last - 1]);
}

bool MultiplyAdd(uint64_t& value, uint64_t base, uint64_t digit)
{
    return !__builtin_mul_overflow(value, base, &value) && !__builtin_add_overflow(value, digit, &value);
}

} // namespace

// Reads digits with spaces allowed around them but not between. When base 10 is asked, "0x1F" and
// "1Fh" are also read, both as 31, while a sign, both marks at once or a text without digits
// fails. On failure out may hold a partial value, such as 12 for "12x".
bool StringToUInt64(uint64_t& out, const char* text, int base)
{
    out = 0;
    if (!text)
        return false;
    const bool decimalAsked = base == 10;
    const size_t length = std::char_traits<char>::length(text);
    if (decimalAsked && length == 0)
        return false;
    // Settled before the loop because the digits ahead of the suffix already need base 16:
    // otherwise the F of "1Fh" would be refused.
    if (decimalAsked && HasHexSuffix(text, length))
        base = 16;

    const char* at = text;
    while (*at == ' ')
        ++at;
    bool trailing = false, suffix = false, prefix = false, allZero = true;
    size_t digits = 0;
    for (; *at; ++at)
    {
        const char c = *at;
        if (c == ' ')
        {
            trailing = true;
            continue;
        }
        if (trailing || suffix || c < '0')
            return false;
        if (decimalAsked && IsHexSuffix(c))
        {
            if (prefix)
                return false;
            suffix = true;
            continue;
        }
        // An "x" counts only after zeros, and digits starts again at 0 so that "0x" alone is
        // refused at the end.
        if (decimalAsked && (c == 'x' || c == 'X') && digits > 0 && allZero && !prefix)
        {
            prefix = true;
            base = 16;
            digits = 0;
            continue;
        }
        const int value = DigitValue(c);
        if (value < 0 || value >= base || !MultiplyAdd(out, static_cast<uint64_t>(base), static_cast<uint64_t>(value)))
            return false;
        allZero = allZero && value == 0;
        ++digits;
    }
    return digits > 0;
}

namespace
{

// ICU works on a copy, so text is untouched when the mapping fails and leaves the copy bogus.
// Mapping can change the length, as when "ß" becomes "SS", which is why the mapped length is
// assigned.
template <typename Map>
bool MapCase(String& text, Map map)
{
    icu::UnicodeString unicode(text.data(), static_cast<int32_t>(text.size()));
    map(unicode);
    if (unicode.isBogus())
        return false;
    text.assign(unicode.getBuffer(), static_cast<size_t>(unicode.length()));
    return true;
}

} // namespace

bool ToUpper(String& text)
{
    // Without a locale argument ICU maps by its default locale, so results can differ between
    // systems, as for the Turkish dotted i.
    return MapCase(text, [](icu::UnicodeString& unicode) { unicode.toUpper(); });
}

bool ToLower(String& text)
{
    return MapCase(text, [](icu::UnicodeString& unicode) { unicode.toLower(); });
}

} // namespace Common
