#include "text_format/simple_subformat.h"

#include "core/common/safe_assert.h"
#include "text_format/text_operations.h"

namespace TextFormat
{

void SimpleSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields&)
{
    if (VisitNumber(argument, [&](auto value) { out += Numbers().Format(value); }))
        return;
    if (const auto* text = boost::get<Common::String>(&argument))
    {
        out += *text;
    }
    else if (const auto* value = boost::get<Common::DateTime>(&argument))
    {
        Common::String text;
        Times().Format(*value, text);
        out += text;
    }
    else
    {
        SAFE_ASSERT(false);
    }
}

const NumberFormat& SimpleSubformat::Numbers()
{
    if (!numbers_)
        numbers_ = NumberFormat::Create();
    return *numbers_;
}

const Common::TimeFormat& SimpleSubformat::Times()
{
    if (!times_)
        times_ = Common::TimeFormat::Create(0, 2); // short date, medium time
    return *times_;
}

} // namespace TextFormat
