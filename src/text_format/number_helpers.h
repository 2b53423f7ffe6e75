#pragma once

#include <cstddef>
#include <cstdint>

namespace Common
{

// Reads a zero-terminated UTF-16 number by the rules of Common::StringToUInt64.
bool ParseUInt64(uint64_t& out, const char16_t* text, int base);

} // namespace Common

namespace TextFormat
{

// Digit writers: each writes its digits and a zero unit into the buffer and returns the digit count.
// WriteDecimal needs room for 21 units; the hex writers write exactly 2, 4, 8 and 16 digits.
size_t WriteDecimal(char16_t* out, uint64_t value);
size_t WriteHexByte(char16_t* out, uint8_t value);
size_t WriteHexWord(char16_t* out, uint16_t value);
size_t WriteHexDword(char16_t* out, uint32_t value);
size_t WriteHexQword(char16_t* out, uint64_t value);

// The integer of localised message 8055 (read as atoi reads), 0 when the text is missing.
int GetLocalizedInteger();

} // namespace TextFormat
