/*
 * Writes an argument by its kind alone, without looking at the placeholder's fields. Numbers are
 * tried first, then the variant's index selects among the other kinds. Each formatter is created
 * when its kind first turns up and is reused afterwards.
 */
#include "text_format/simple_subformat.h"

#include "core/common/safe_assert.h"
#include "text_format/text_operations.h"

namespace TextFormat
{
namespace
{

// The formatter, created on its first use.
template <typename Formatter, typename... Options>
const Formatter& Lazily(std::unique_ptr<Formatter>& formatter, Options... options)
{
    // The options count only on the first call; later calls get the existing formatter whatever
    // they pass.
    if (!formatter)
        formatter = Formatter::Create(options...);
    return *formatter;
}

} // namespace

void SimpleSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields&)
{
    if (VisitNumber(argument, [&](auto value) { out += Numbers().Format(value); }))
        return;
    // Each case must name the type that its boost::get asks for, as the reference form throws on a
    // mismatch.
    switch (argument.which())
    {
    case kStringArgument:
        out += boost::get<Common::String>(argument);
        break;
    case kDateTimeArgument:
    {
        // The time goes into a text of its own, so what out already holds stays untouched by that
        // call.
        Common::String text;
        Times().Format(boost::get<Common::DateTime>(argument), text);
        out += text;
        break;
    }
    case kErrorArgument:
        out += Errors().Format(boost::get<Common::Error>(argument));
        break;
    case kGuidArgument:
        out += Guids().Format(boost::get<Common::Guid>(argument));
        break;
    default:
        SAFE_ASSERT(false);
        break;
    }
}

const NumberFormat& SimpleSubformat::Numbers() { return Lazily(numbers_); }
const Common::TimeFormat& SimpleSubformat::Times() { return Lazily(times_, 0u, 2u); } // short date, medium time
const ErrorFormat& SimpleSubformat::Errors() { return Lazily(errors_); }
const GuidFormat& SimpleSubformat::Guids() { return Lazily(guids_); }

} // namespace TextFormat
