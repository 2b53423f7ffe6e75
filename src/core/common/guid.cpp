#include "core/common/guid.h"

#include <cstdio>
#include <cstring>
#include <tuple>

#include "core/common/random.h"
#include "core/common/safe_assert.h"
#include "core/strings/strings.h"

namespace Common
{
namespace
{

// One pattern for writing and reading.
constexpr char kTextPattern[] = "%08X-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X";
constexpr size_t kTextLength = 36;

bool IsSeparatorPosition(size_t index)
{
    return index == 8 || index == 13 || index == 18 || index == 23;
}

// Reads the usual form: 32 hexadecimal digits of either case and four hyphens at their places; what follows
// is not read, as the pattern does not. False, with the GUID untouched, for any other text.
bool ParseUsualForm(Guid& guid, const char* t)
{
    uint8_t bytes[16];
    size_t count = 0;
    for (size_t i = 0; i < kTextLength;)
    {
        if (IsSeparatorPosition(i))
        {
            if (t[i] != '-')
                return false;
            ++i;
            continue;
        }
        const int high = Strings::HexDigitValue(t[i]);
        if (high < 0)
            return false; // also at the terminating zero, before the next byte is read
        const int low = Strings::HexDigitValue(t[i + 1]);
        if (low < 0)
            return false;
        bytes[count++] = uint8_t(high << 4 | low);
        i += 2;
    }
    guid.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    guid.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    guid.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid.Data4, bytes + 8, sizeof guid.Data4);
    return true;
}

} // namespace

std::string Guid::ToString(const Guid& guid)
{
    char text[kTextLength + 1];
    std::snprintf(text, sizeof text, kTextPattern, guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

bool Guid::Parse(Guid& guid, const char* t)
{
    if (!SAFE_ASSERT(t))
        return false;
    // Any other text goes through the pattern, which also takes what the usual form does not (blanks before
    // a field, signs, "0x", shorter fields): those keep reading as they did.
    if (ParseUsualForm(guid, t))
        return true;
    unsigned int data1 = 0;
    unsigned short data2 = 0;
    unsigned short data3 = 0;
    unsigned int b[8] = {};
    if (std::sscanf(t, kTextPattern, &data1, &data2, &data3, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) !=
        11)
        return false;
    guid.Data1 = data1;
    guid.Data2 = data2;
    guid.Data3 = data3;
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = uint8_t(b[i]);
    return true;
}

bool Guid::ParseString(Guid& guid, const String& text)
{
    return Parse(guid, Strings::ConvertToUtf8(text).c_str());
}

bool Guid::Generate(Guid& guid, uint64_t kind)
{
    if (kind != 0)
        return SAFE_ASSERT(false);
    Random::Fill(&guid, sizeof guid, false);
    guid.Data3 = uint16_t((guid.Data3 & 0x0FFF) | 0x4000);
    guid.Data4[0] = uint8_t((guid.Data4[0] & 0x3F) | 0x80);
    return true;
}

bool operator==(const Guid& lhs, const Guid& rhs)
{
    return std::memcmp(&lhs, &rhs, sizeof(Guid)) == 0;
}

bool operator!=(const Guid& lhs, const Guid& rhs)
{
    return !(lhs == rhs);
}

bool operator<(const Guid& lhs, const Guid& rhs)
{
    // The order of the text form.
    if (std::tie(lhs.Data1, lhs.Data2, lhs.Data3) != std::tie(rhs.Data1, rhs.Data2, rhs.Data3))
        return std::tie(lhs.Data1, lhs.Data2, lhs.Data3) < std::tie(rhs.Data1, rhs.Data2, rhs.Data3);
    return std::memcmp(lhs.Data4, rhs.Data4, sizeof lhs.Data4) < 0;
}

String GuidToString(const Guid& guid)
{
    const std::string text = Guid::ToString(guid);
    return String(text.begin(), text.end());
}

bool IsGuidString(const char* text)
{
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    if (length == kTextLength + 2)
    {
        if (text[0] != '{' || text[length - 1] != '}')
            return false;
        ++text;
    }
    else if (length != kTextLength)
        return false;
    for (size_t i = 0; i < kTextLength; ++i)
    {
        const bool ok =
            IsSeparatorPosition(i) ? (text[i] == '-' || text[i] == ' ') : Strings::HexDigitValue(text[i]) >= 0;
        if (!ok)
            return false;
    }
    return true;
}

} // namespace Common
