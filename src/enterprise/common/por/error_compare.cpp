#include "enterprise/common/por/error_compare.h"

#include <cstring>
#include <string>
#include <vector>

namespace Por
{
namespace Util
{
namespace
{

using Common::ErrorInfo;

uint32_t CodeOf(const ErrorInfo* record) { return record ? record->code : 0; }

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Byte strings: the common length with memcmp, then the shorter first.
int CompareBytes(const char* a, size_t aLength, const char* b, size_t bLength)
{
    const int common = std::memcmp(a, b, aLength < bLength ? aLength : bLength);
    if (common)
        return Sign(common);
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

size_t WideLength(const char16_t* text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    return length;
}

int ComparePropertyValues(const ErrorInfo* a, const ErrorInfo* b, const char* name)
{
    const char16_t* wideA = a->WideProperty(name);
    const char16_t* wideB = b->WideProperty(name);
    if (wideA && wideB)
    {
        const size_t lengthA = WideLength(wideA);
        const size_t lengthB = WideLength(wideB);
        if (lengthA != lengthB)
            return lengthA < lengthB ? -1 : 1;
        // Byte order of the stored units, low byte first: not code-unit order.
        return Sign(std::memcmp(wideA, wideB, lengthA * sizeof(char16_t)));
    }
    if (wideA || wideB)
        return wideA ? 1 : -1;
    const char* textA = a->StringProperty(name);
    const char* textB = b->StringProperty(name);
    if (textA && textB)
        return Sign(std::strcmp(textA, textB));
    if (textA || textB)
        return textA ? 1 : -1;
    const int64_t valueA = a->IntProperty(name);
    const int64_t valueB = b->IntProperty(name);
    // Integers sort the larger value first.
    return valueA > valueB ? -1 : valueA < valueB ? 1 : 0;
}

// The properties named in both lists before each list's last comma, walked in step.
int CompareProperties(const ErrorInfo* a, const ErrorInfo* b)
{
    const char* namesA = a->PropertyNames();
    const char* namesB = b->PropertyNames();
    if (!namesA || !namesB)
        return namesA ? 1 : namesB ? -1 : 0;
    std::string name;
    for (;;)
    {
        const char* commaA = std::strchr(namesA, ',');
        const char* commaB = std::strchr(namesB, ',');
        if (!commaA || !commaB)
            return commaA ? 1 : commaB ? -1 : 0;
        const size_t lengthA = static_cast<size_t>(commaA - namesA);
        const size_t lengthB = static_cast<size_t>(commaB - namesB);
        if (const int order = CompareBytes(namesA, lengthA, namesB, lengthB))
            return order;
        name.assign(namesA, lengthA);
        if (const int order = ComparePropertyValues(a, b, name.c_str()))
            return order;
        namesA = commaA + 1;
        namesB = commaB + 1;
    }
}

} // namespace

int CompareErrors(const Common::Error& a, const Common::Error& b)
{
    // Codes first, down the two chains while they are equal and not 0; then each level's properties,
    // the deepest first, as the recursive rule does (a level's causes before its own properties).
    std::vector<std::pair<const ErrorInfo*, const ErrorInfo*>> levels;
    const ErrorInfo* recordA = a.Head();
    const ErrorInfo* recordB = b.Head();
    for (;;)
    {
        const uint32_t codeA = CodeOf(recordA);
        const uint32_t codeB = CodeOf(recordB);
        if (codeA != codeB)
            return codeA < codeB ? -1 : 1;
        if (codeA == 0)
            break;
        levels.emplace_back(recordA, recordB);
        recordA = recordA->cause;
        recordB = recordB->cause;
    }
    for (auto level = levels.rbegin(); level != levels.rend(); ++level)
    {
        if (const int order = CompareProperties(level->first, level->second))
            return order;
    }
    return 0;
}

} // namespace Util
} // namespace Por
