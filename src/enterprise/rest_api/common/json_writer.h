#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

namespace Json
{

// Results of validateUtf8Next.
enum Utf8Result : int
{
    kUtf8Valid = 0,
    kUtf8NoRoom = 1,       // the text ends inside the sequence
    kUtf8BadLead = 2,      // not a lead byte
    kUtf8Incomplete = 3,   // a following byte is not 10xxxxxx
    kUtf8Overlong = 4,
    kUtf8BadCodePoint = 5, // a surrogate or above U+10FFFF
};

// Decodes the UTF-8 sequence at position (which must be before end). On success the position moves past
// it and the code point is stored; otherwise both stay as they were.
int validateUtf8Next(const char*& position, const char* end, uint32_t& codePoint);

// The quoted JSON form of the bytes: escapes for the quote, the backslash and controls; bytes of 0x80 and
// above are copied when the whole text is valid UTF-8 and escaped one by one as "\u00XX" otherwise.
std::string valueToQuotedString(const char* value, size_t length);

} // namespace Json

namespace RestApi
{

// Appends the quoted form of the bytes, as valueToQuotedString gives it and WriteJson writes strings.
void AppendQuotedJson(std::string& out, const char* value, size_t length);

// Whether the bytes are valid UTF-8, so that AppendQuotedJson quotes each byte on its own: the quoted forms
// of such texts, without their quotes, join into the quoted form of the joined text.
bool IsQuotedByteByByte(const char* value, size_t length);

// Compact text of the value followed by one newline; object members in byte order of their names.
std::string WriteJson(const Json::Value& value);

// Multi-line text indented by three spaces (the layout of the JSON library's styled writer, without
// comments), followed by one newline. Used for logs and task payloads.
std::string WriteStyledJson(const Json::Value& value);

} // namespace RestApi
