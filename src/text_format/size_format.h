#pragma once

#include <cstdint>
#include <memory>

#include "core/common/string.h"
#include "text_format/subformat.h"

namespace TextFormat
{

// Units of byte sizes: 0 bytes, 1 KB, 2 MB, 3 GB, 4 TB (powers of 1024).
constexpr int32_t SU_SIZE = 5;

// Byte counts as a number in a unit with the unit's localised name, and such texts read back.
// Format changes the number formatter it owns, so one object serves one thread at a time.
class SizeFormat
{
public:
    virtual ~SizeFormat() = default;

    virtual double GetDivisor(int32_t unit) const = 0;
    virtual const char16_t* GetUnitName(int32_t unit) const = 0;
    // The unit in which the count is written below 1000 (units 0 to 3), else unit 4.
    virtual int32_t ChooseUnit(double value) const = 0;
    // The fraction digits for a value already divided by its unit's divisor.
    virtual int32_t GetFractionDigits(double scaled) const = 0;

    // The unit, the fraction digits or both chosen from the value.
    virtual Common::String Format(double value) = 0;
    virtual Common::String FormatInUnit(double value, int32_t unit) = 0;
    virtual Common::String FormatWithDigits(double value, int32_t digits) = 0;
    virtual Common::String Format(double value, int32_t unit, int32_t digits) = 0;

    // Reads a number and an optional unit name at the start of the zero-terminated text; the count of
    // units read (0 for nothing), the byte count in value.
    virtual int32_t Parse(const char16_t* text, double& value) const = 0;
    // Reads a number of the given unit.
    virtual int32_t Parse(const char16_t* text, double& value, int32_t unit) const = 0;

    static std::unique_ptr<SizeFormat> Create();
};

// "size": a numeric argument as a byte size; the option "bytes", "KB", "MB", "GB" or "TB" fixes the unit.
class SizeSubformat final : public Subformat
{
public:
    void Format(Common::String& out, const Argument& argument, const PlaceholderFields& fields) override;

private:
    std::unique_ptr<SizeFormat> format_;
};

} // namespace TextFormat
