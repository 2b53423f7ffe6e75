#pragma once

#include <cstdint>
#include <string_view>

#include "core/common/string.h"
#include "text_format/argument.h"

namespace TextFormat
{

// The text without the U+0020 spaces (only those) at both ends; TrimSpaces removes them in place.
std::u16string_view TrimmedSpaces(std::u16string_view text);
void TrimSpaces(Common::String& text);

// An optional "-", then an unsigned decimal number; the magnitude must fit the positive range.
bool ParseInt32(const Common::String& text, int32_t& out);
bool ParseInt64(const Common::String& text, int64_t& out);

// The C library's "%.9f" of the value.
Common::String DoubleToString(double value);
Common::String UInt64ToString(uint64_t value);
Common::String Int64ToString(int64_t value);
// Upper-case hexadecimal without leading zeros or prefix; negative values get a "-".
Common::String UInt32ToHexString(uint32_t value);
Common::String UInt64ToHexString(uint64_t value);
Common::String Int64ToHexString(int64_t value);

bool IsString(const Argument& argument);
bool IsNumber(const Argument& argument);

} // namespace TextFormat

namespace TextFormat
{

// Calls the function with the value of a numeric argument (double, int64_t or uint64_t);
// false, without a call, for the other kinds.
template <typename Function>
bool VisitNumber(const Argument& argument, Function&& function)
{
    if (const auto* value = boost::get<double>(&argument))
        function(*value);
    else if (const auto* value = boost::get<int64_t>(&argument))
        function(*value);
    else if (const auto* value = boost::get<uint64_t>(&argument))
        function(*value);
    else
        return false;
    return true;
}

// The plain decimal text of a number: "%.9f" for a double, the digits of an integer.
inline Common::String SimpleNumberText(double value) { return DoubleToString(value); }
inline Common::String SimpleNumberText(int64_t value) { return Int64ToString(value); }
inline Common::String SimpleNumberText(uint64_t value) { return UInt64ToString(value); }

} // namespace TextFormat
