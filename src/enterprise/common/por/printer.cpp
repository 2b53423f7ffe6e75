/*
 * Writes a unit and everything nested in it as indented text on a stream. PrintUnit clears the
 * stream's pending width and enters at the item "Root"; PrintItem then visits the unit with a
 * ValuePrinter, which writes one line and hands traits, elements or properties to the small
 * processors. These call PrintItem again two spaces deeper, so the depth of the data is the depth
 * of the recursion. Each processor answers false, which keeps the walk going to its last item.
 */
#include "enterprise/common/por/printer.h"

#include <cstdio>
#include <ios>

#include "enterprise/common/por/queries.h"
#include "enterprise/common/por/value_type.h"
#include "core/strings/strings.h"

namespace Por
{
namespace Util
{
namespace
{

const char kChildIndent[] = "  ";

void WriteText(std::ostream& out, const Common::String& text)
{
    std::string utf8;
    Strings::Utf16ToUtf8(utf8, text.c_str());
    out << utf8;
}

void EndLine(std::ostream& out, bool lineEnds)
{
    // Each finished line is flushed, so it does not wait in the stream's buffer. With line ends
    // off, nothing is flushed here and the items follow one another on one line.
    if (lineEnds)
        out << '\n' << std::flush;
}

// The format must take exactly one long long. The longest "%lli" result, -9223372036854775808,
// needs 20 characters and the terminator, so 30 are enough.
std::string Formatted(const char* format, long long value)
{
    char buffer[30];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Going through snprintf keeps the digits independent of the stream's base and locale, which
// matters when PrintItem is called without PrintUnit.
std::string Unsigned(unsigned long long value)
{
    char buffer[30];
    std::snprintf(buffer, sizeof buffer, "%llu", value);
    return buffer;
}

// Code, site id and message of one error record (none: 0, 0 and no message).
void WriteErrorFields(std::ostream& out, const Common::ErrorInfo* record)
{
    // Decimal code and lower-case hexadecimal site id whatever the caller's stream flags; they are kept.
    const std::ios_base::fmtflags flags = out.flags();
    // A code of 255 and a site id of 255 come out as " Code = 255 LineTag = ff".
    out << " Code = " << std::dec << (record ? record->code : 0u);
    out << " LineTag = " << std::hex << std::nouppercase << std::noshowbase << (record ? record->tag.id : 0u);
    out.flags(flags);
    const Common::String message = record ? record->Message() : Common::String();
    if (!message.empty())
    {
        out << " Message = ";
        WriteText(out, message);
    }
}

// Puts each trait in brackets by giving PrintItem the prefix "[" and adding the "]" itself. An int
// trait Max of 5 on the root reads "  [Max (i) = 5]".
class TraitsPrinter : public ItemProcessor<const View::Trait>
{
public:
    TraitsPrinter(std::string indent, std::ostream& out, bool lineEnds)
        : indent_(std::move(indent)), out_(out), lineEnds_(lineEnds)
    {
    }

    bool Process(const View::Trait& trait) override
    {
        const View::Unit& value = trait.GetValue();
        // Line ends are off for the whole value, so that the closing bracket lands on the same
        // line, even after nested elements or the value's own traits.
        PrintItem(value, Strings::StringFromUtf8(trait.GetName().Text()), indent_, "[", false, out_);
        // After an array or composite the indent is repeated before the bracket: "  [Max (Array)
        // 0 (i) = 1  ]" for a one-element array on a root without indent.
        const uint32_t type = GetValueTypeIndex(value);
        if (type == View::kArrayType || type == View::kCompositeType)
            out_ << indent_;
        out_ << "]";
        EndLine(out_, lineEnds_);
        return false;
    }

private:
    std::string indent_;
    std::ostream& out_;
    bool lineEnds_;
};

class CompositePrinter : public ItemProcessor<const View::Property>
{
public:
    CompositePrinter(std::string indent, std::ostream& out, bool lineEnds)
        : indent_(std::move(indent)), out_(out), lineEnds_(lineEnds)
    {
    }

    bool Process(const View::Property& property) override
    {
        PrintItem(property.GetValue(), Strings::StringFromUtf8(property.GetName().Text()), indent_, "", lineEnds_, out_);
        return false;
    }

private:
    std::string indent_;
    std::ostream& out_;
    bool lineEnds_;
};

// Elements have no names, so their position serves as one, counted in the order in which the array
// hands them out.
class ArrayPrinter : public ItemProcessor<const View::Unit>
{
public:
    ArrayPrinter(std::string indent, std::ostream& out, bool lineEnds)
        : indent_(std::move(indent)), out_(out), lineEnds_(lineEnds)
    {
    }

    bool Process(const View::Unit& element) override
    {
        PrintItem(element, Strings::StringFromUtf8(Unsigned(counter_++).c_str()), indent_, "", lineEnds_, out_);
        return false;
    }

private:
    std::string indent_;
    // Starts at 0 for each array, since every visited array gets its own printer.
    uint32_t counter_ = 0;
    std::ostream& out_;
    bool lineEnds_;
};

// Lives for one item. The visited overload decides the type mark and the text. Traits come
// straight after the item's own line, except for an error, whose causes are written in between.
class ValuePrinter
{
public:
    ValuePrinter(const View::Traits* traits, std::string name, std::string prefix, std::string indent, bool lineEnds,
                 std::ostream& out)
        : traits_(traits), name_(std::move(name)), prefix_(std::move(prefix)), indent_(std::move(indent)),
          lineEnds_(lineEnds), out_(out)
    {
    }

    void Visit(const View::NilValue&) { Line(" (NIL)"); }
    void Visit(const View::ScalarValue<bool>& value) { Line(" (b) = ", value.GetValue() ? "1" : "0"); }
    // The char types widen to long long here and print as numbers: 65 gives "65", not "A".
    void Visit(const View::ScalarValue<unsigned char>& value) { Line(" (h) = ", Formatted("%lli", value.GetValue())); }
    void Visit(const View::ScalarValue<signed char>& value) { Line(" (a) = ", Formatted("%lli", value.GetValue())); }
    void Visit(const View::ScalarValue<unsigned short>& value) { Line(" (t) = ", Unsigned(value.GetValue())); }
    void Visit(const View::ScalarValue<short>& value) { Line(" (s) = ", Formatted("%lli", value.GetValue())); }
    void Visit(const View::ScalarValue<unsigned int>& value) { Line(" (j) = ", Unsigned(value.GetValue())); }
    void Visit(const View::ScalarValue<int>& value) { Line(" (i) = ", Formatted("%lli", value.GetValue())); }
    void Visit(const View::ScalarValue<unsigned long long>& value) { Line(" (y) = ", Unsigned(value.GetValue())); }
    void Visit(const View::ScalarValue<long long>& value) { Line(" (x) = ", Formatted("%lli", value.GetValue())); }
    void Visit(const View::ScalarValue<double>& value)
    {
        char buffer[64];
        // Sixteen significant digits let 0.1 read "0.1", where seventeen would give
        // 0.10000000000000001. 1.0 reads "1", and only the type mark tells it from an integer.
        std::snprintf(buffer, sizeof buffer, "%.16g", value.GetValue());
        Line(" (d) = ", buffer);
    }
    void Visit(const View::ComplexValue<std::vector<unsigned char>>& value)
    {
        // Only the byte count is written, never the content.
        Line(" (Blob) Size = ", Unsigned(value.GetValue().size()));
    }
    void Visit(const View::ComplexValue<Common::Guid>& value)
    {
        Line(" (Common::Guid) = ", Common::Guid::ToString(value.GetValue()));
    }
    void Visit(const View::ComplexValue<std::u16string>& value)
    {
        std::string text;
        Strings::Utf16ToUtf8(text, value.GetValue().c_str());
        Line(" (Common::String) = ", text);
    }
    void Visit(const View::ComplexValue<Common::Error>& value)
    {
        const Common::ErrorInfo* record = value.GetValue().Head();
        // Line() cannot be used here, because it would write the traits before the sub-errors.
        Start();
        out_ << " (Common::Error)";
        WriteErrorFields(out_, record);
        EndLine(out_, lineEnds_);
        std::string indent = indent_;
        // The chain ends at the first cause without a record or with code 0. Each cause sits two
        // spaces deeper than the one before, and is held by value while its record is read.
        for (Common::Error cause = value.GetValue().Cause(); cause.Head() && cause.Code() != 0; cause = cause.Cause())
        {
            indent += kChildIndent;
            out_ << indent << "(SubError)";
            WriteErrorFields(out_, cause.Head());
            EndLine(out_, lineEnds_);
        }
        Traits();
    }
    void Visit(const View::ArrayValue& array)
    {
        // This also writes the array's traits, so they stand before the elements at the same
        // depth.
        Line(" (Array)");
        ArrayPrinter printer(indent_ + kChildIndent, out_, lineEnds_);
        array.ForEach(printer);
    }
    void Visit(const View::CompositeValue& composite)
    {
        Line(" (Composite)");
        CompositePrinter printer(indent_ + kChildIndent, out_, lineEnds_);
        composite.ForEach(printer);
    }

private:
    void Start() { out_ << indent_ << prefix_ << name_; }

    // The item's line, then its traits.
    void Line(const char* text, const std::string& value = std::string())
    {
        Start();
        out_ << text << value;
        EndLine(out_, lineEnds_);
        Traits();
    }

    void Traits()
    {
        // PrintItem passes null for a unit without traits.
        if (!traits_)
            return;
        TraitsPrinter printer(indent_ + kChildIndent, out_, lineEnds_);
        traits_->ForEach(printer);
    }

    const View::Traits* traits_;
    std::string name_;
    std::string prefix_;
    std::string indent_;
    bool lineEnds_;
    std::ostream& out_;
};

} // namespace

void PrintItem(const View::Unit& unit, const Common::String& name, const std::string& indent,
               const std::string& prefix, bool lineEnds, std::ostream& out)
{
    // The printer borrows the traits from the unit, which outlives it within this call.
    const View::Traits* traits = HasTraits(unit) ? &unit.GetTraits() : nullptr;
    std::string utf8;
    Strings::Utf16ToUtf8(utf8, name.c_str());
    ValuePrinter printer(traits, std::move(utf8), prefix, indent, lineEnds, out);
    View::AcceptVisitor(unit, printer);
}

void PrintUnit(const View::Unit& unit, const std::string& indent, std::ostream& out, bool lineEnds)
{
    // The text is the same whatever the caller left on the stream: a pending width would pad the first
    // line. Width, fill, precision and flags are given back as they were, on every exit.
    class StreamState
    {
    public:
        // width(0) returns the old width and clears it in one step. The other settings are only
        // read here, as the numbers are formatted apart from them.
        explicit StreamState(std::ostream& stream)
            : stream_(stream), flags_(stream.flags()), width_(stream.width(0)), precision_(stream.precision()),
              fill_(stream.fill())
        {
        }
        ~StreamState()
        {
            stream_.flags(flags_);
            stream_.width(width_);
            stream_.precision(precision_);
            stream_.fill(fill_);
        }
        // A copy would restore the stream a second time when it is destroyed.
        StreamState(const StreamState&) = delete;
        StreamState& operator=(const StreamState&) = delete;

    private:
        std::ostream& stream_;
        const std::ios_base::fmtflags flags_;
        const std::streamsize width_;
        const std::streamsize precision_;
        const char fill_;
    } state(out);
    PrintItem(unit, u"Root", indent, "", lineEnds, out);
}

} // namespace Util
} // namespace Por
