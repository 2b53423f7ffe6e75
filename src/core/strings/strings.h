#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/string.h"

namespace Strings
{

// Replaces out with the UTF-8 form of the units, up to maxUnits or the first zero unit (all ones: up to
// the zero unit). Surrogate pairs are joined; unpaired surrogates are written as three bytes. A null
// text gives the empty string. Always true.
bool Utf16ToUtf8(std::string& out, const char16_t* text, size_t maxUnits = size_t(-1));

// Replaces out with the UTF-16 form of the bytes, up to maxBytes or the first zero byte. Each bad byte
// becomes U+FFFD; false when any sequence was malformed or overlong. A null text gives the empty string.
bool Utf8ToUtf16(Common::String& out, const char* bytes, size_t maxBytes = size_t(-1));

// True when the bytes hold no zero byte and are well-formed UTF-8 (Utf8ToUtf16 answers true): the form
// every path, name and id read from a request must have before any host call sees it.
bool IsWellFormedText(const char* bytes, size_t size);
inline bool IsWellFormedText(const std::string& bytes)
{
    return IsWellFormedText(bytes.data(), bytes.size());
}

// The UTF-16 form of a zero-terminated UTF-8 text (empty for null); decoding problems are dropped.
Common::String StringFromUtf8(const char* text);

// The UTF-8 form of the units up to the first zero unit.
std::string ConvertToUtf8(const Common::String& text);

// Replaces each "{N}" by argument N. An index without an argument ends the replacement there; inserted
// arguments are not scanned again.
std::string FormatPlaceholders(const std::string& pattern, const std::vector<std::string>& arguments);
Common::String FormatPlaceholdersW(const Common::String& pattern, const std::vector<Common::String>& arguments);

// The format with "{0}" filled by the argument; a null format throws std::logic_error.
Common::String FormatOneArgument(const char16_t* format, const Common::String& argument);

// Empties the string in place.
void ClearString(Common::String& text);

// The value of a hexadecimal digit of either case; -1 for any other byte.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace Strings

namespace Common
{

// Reads an unsigned number. With base 10 a "0x" prefix or an "h" suffix selects hexadecimal; spaces may
// lead and trail. False on any other character, on a missing digit and on overflow.
bool StringToUInt64(uint64_t& out, const char* text, int base);

// Full Unicode case mapping in the default ICU locale; false (text unchanged) when the mapping failed.
bool ToUpper(String& text);
bool ToLower(String& text);

} // namespace Common
