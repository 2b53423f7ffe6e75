#pragma once

#include <cstdint>
#include <memory>

#include "core/common/string.h"

namespace TextFormat
{

// Locale-aware numbers: grouping and decimal separator of the process's default locale.
class NumberFormat
{
public:
    virtual ~NumberFormat() = default;

    virtual Common::String Format(double value) const = 0;
    virtual Common::String Format(int64_t value) const = 0;
    // Values above the signed range are reported and written as plain digits.
    virtual Common::String Format(uint64_t value) const = 0;
    // Reads a number at the start of the zero-terminated text; the count of units read, 0 for none.
    virtual int32_t Parse(const char16_t* text, double& value) const = 0;
    virtual void SetMaximumFractionDigits(int32_t digits) = 0;

    static std::unique_ptr<NumberFormat> Create();
};

} // namespace TextFormat
