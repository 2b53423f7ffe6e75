#pragma once

#include <cstdint>
#include <string>

#include "core/common/string.h"

namespace Common
{

// A 16-byte identifier; the three integer fields are stored little-endian. All zero is the nil GUID.
struct Guid
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3; // top four bits: the version
    uint8_t Data4[8]; // top bits of byte 0: the variant

    // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper-case, no braces.
    static std::string ToString(const Guid& guid);
    // Reads the text form (digits of either case); `guid` changes only on success.
    static bool Parse(Guid& guid, const char* t);
    // Parse of the string's UTF-8 form up to its first zero unit.
    static bool ParseString(Guid& guid, const String& text);
    // A random version-4 GUID; kind 0 is the only kind.
    static bool Generate(Guid& guid, uint64_t kind = 0);
};

static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "GUID fields are stored little-endian");

bool operator==(const Guid& lhs, const Guid& rhs);
bool operator!=(const Guid& lhs, const Guid& rhs);
bool operator<(const Guid& lhs, const Guid& rhs);

// Guid::ToString as UTF-16.
String GuidToString(const Guid& guid);

// 8-4-4-4-12 hexadecimal digits, each separator a hyphen or a space, optionally between "{" and "}".
bool IsGuidString(const char* text);

} // namespace Common
