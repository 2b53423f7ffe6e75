#include "text_format/number_format.h"

#include <unicode/numfmt.h>

#include <limits>

#include "core/common/safe_assert.h"
#include "text_format/icu_text.h"
#include "text_format/text_operations.h"

namespace TextFormat
{
namespace
{

std::unique_ptr<icu::NumberFormat> CreateIcuNumberFormat()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> IcuNumberFormat(icu::NumberFormat::createInstance(status));
    SAFE_ASSERT(U_SUCCESS(status));
    SAFE_ASSERT(IcuNumberFormat.get());
    return IcuNumberFormat;
}

class NumberFormatIcu final : public NumberFormat
{
public:
    NumberFormatIcu() : format_(CreateIcuNumberFormat()) {}

    Common::String Format(double value) const override { return FormatWithIcu(value); }
    Common::String Format(int64_t value) const override { return FormatWithIcu(value); }

    Common::String Format(uint64_t value) const override
    {
        if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return Format(static_cast<int64_t>(value));
        if (!format_)
            return Common::String();
        SAFE_ASSERT(false);
        return UInt64ToString(value);
    }

    int32_t Parse(const char16_t* text, double& value) const override
    {
        if (!format_)
            return 0;
        icu::Formattable result;
        icu::ParsePosition position(0);
        format_->parse(icu::UnicodeString(text), result, position);
        if (position.getIndex() == 0)
            return 0;
        switch (result.getType())
        {
        case icu::Formattable::kLong:
            value = result.getLong();
            break;
        case icu::Formattable::kInt64:
            value = static_cast<double>(result.getInt64());
            break;
        case icu::Formattable::kDouble:
            value = result.getDouble();
            break;
        default:
            SAFE_ASSERT(false);
            break;
        }
        return position.getIndex();
    }

    void SetMaximumFractionDigits(int32_t digits) override
    {
        if (format_)
            format_->setMaximumFractionDigits(digits);
    }

private:
    template <typename Value>
    Common::String FormatWithIcu(Value value) const
    {
        if (!format_)
            return Common::String();
        icu::UnicodeString text;
        format_->format(value, text);
        return ToString(text);
    }

    std::unique_ptr<icu::NumberFormat> format_;
};

} // namespace

std::unique_ptr<NumberFormat> NumberFormat::Create()
{
    return std::make_unique<NumberFormatIcu>();
}

} // namespace TextFormat
