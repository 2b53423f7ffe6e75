/*
 * Maps a unit to its numeric type index through a visitor, and an index to a readable name.
 */
#include "enterprise/common/por/value_type.h"

#include <cstdio>

#include "core/strings/strings.h"

namespace Por
{
namespace Util
{
namespace
{

// Position is the type index, so the order must follow POR_VIEW_VALUE_TYPES; each name has room
// for 16 characters.
const char kTypeNames[17][17] = {"nil",   "boolean", "byte",   "sbyte", "word",  "sword",
                                 "dword", "sdword",  "qword",  "sqword", "double", "blob",
                                 "guid",  "string",  "error",  "array",  "composite"};

} // namespace

uint32_t GetValueTypeIndex(const View::Unit& unit)
{
    GetValueTypeIndexVisitor visitor;
    View::AcceptVisitor(unit, visitor);
    return visitor.GetIndex();
}

Common::String GetValueTypeName(uint32_t index)
{
    Common::String name;
    if (index < 17)
    {
        Strings::Utf8ToUtf16(name, kTypeNames[index]);
        return name;
    }
    // Ample room: the largest 32-bit index takes ten digits.
    char digits[30];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(index));
    Strings::Utf8ToUtf16(name, digits);
    return name;
}

} // namespace Util
} // namespace Por
