/*
 * Turns an error's chain of records into multi-line text, and a GUID into its text. The error
 * formatter starts at the head record and follows the cause links, appending each record to one
 * output string. The helpers only append, so the order of their calls is the order of the text.
 * The subformat at the end checks the argument's kind and hands the error to a formatter that it
 * keeps.
 */
#include "text_format/error_format.h"

#include <string_view>

#include "core/common/resources.h"
#include "core/common/safe_assert.h"
#include "text_format/text_operations.h"

namespace TextFormat
{
namespace
{

constexpr char16_t kLineStart[] = u"\n    ";

// Each byte becomes one unit.
void AppendWidened(Common::String& out, std::string_view bytes)
{
    // The inner cast matters where char is signed: byte 0xE9 would otherwise be sign-extended to
    // 0xFFE9 instead of becoming 0x00E9.
    for (const char byte : bytes)
        out += static_cast<char16_t>(static_cast<unsigned char>(byte));
}

bool IsPresent(const char* text) { return text && *text; }

void AppendQuoted(Common::String& out, const Common::String& value)
{
    // An empty value gets no quotes at all, so its line ends after the equals sign.
    if (value.empty())
        return;
    out += u'"';
    out += value;
    out += u'"';
}

// The value of a property: its UTF-16 form, else its 8-bit form, else its integer form.
void AppendProperty(Common::String& out, const Common::ErrorInfo& record, const char* name)
{
    // Only null moves on to the next form; an empty wide text is taken as the value and ends the
    // search.
    if (const char16_t* wide = record.WideProperty(name))
    {
        AppendQuoted(out, wide);
        return;
    }
    if (const char* narrow = record.StringProperty(name))
    {
        Common::String widened;
        AppendWidened(widened, narrow);
        AppendQuoted(out, widened);
        return;
    }
    // The cast keeps all 64 bits, so -1 is followed by sixteen F digits in the brackets.
    const int64_t value = record.IntProperty(name);
    out += Int64ToString(value);
    out += u" (0x";
    out += UInt64ToHexString(static_cast<uint64_t>(value));
    out += u')';
}

// Walks the comma-separated names. For "a,b" the first pass writes the line of a with a comma
// after it and drops two characters; the second finds no comma, writes b and returns.
void AppendProperties(Common::String& out, const Common::ErrorInfo& record)
{
    const char* list = record.PropertyNames();
    if (!IsPresent(list))
        return;
    std::string_view names(list);
    for (;;)
    {
        const size_t comma = names.find(',');
        // The copy supplies the terminating zero that the property lookups need; a view into the
        // list would run on past the comma.
        const std::string name(names.substr(0, comma));
        out += kLineStart;
        AppendWidened(out, name);
        out += u" = ";
        AppendProperty(out, record, name.c_str());
        if (comma == std::string_view::npos)
            return;
        out += u',';
        names.remove_prefix(comma + 1);
    }
}

// Names the source place only when both function and path are present, else falls back to the
// numeric tag.
void AppendLocation(Common::String& out, const Common::LineTag& tag)
{
    out += kLineStart;
    if (IsPresent(tag.function) && IsPresent(tag.path))
    {
        AppendWidened(out, tag.function);
        out += u" : ";
        AppendWidened(out, tag.path);
        out += u'(';
        out += UInt64ToString(tag.line);
        out += u')';
        return;
    }
    out += u"Tag: 0x";
    out += UInt64ToHexString(tag.id);
}

// One record: message, code line, property lines and location line.
void AppendRecord(Common::String& out, const Common::ErrorInfo* record)
{
    // A null record still gets its code line, with code 0, and a location line with tag 0.
    if (record)
        out += record->Message();
    out += kLineStart;
    if (const char16_t* label = Resources::GetText(1086))
        out += label;
    out += u": 0x";
    out += UInt32ToHexString(record ? record->code : 0);
    if (record)
        AppendProperties(out, *record);
    AppendLocation(out, record ? record->tag : Common::LineTag{0, nullptr, nullptr, 0});
}

class ErrorFormatImpl final : public ErrorFormat
{
public:
    Common::String Format(const Common::Error& error) const override
    {
        Common::String out;
        const Common::ErrorInfo* record = error.Head();
        AppendRecord(out, record);
        // The chain ends at a null cause or at one with code 0. The head is written before this
        // test, so it appears whatever its code is.
        for (record = record ? record->cause : nullptr; record && record->code != 0; record = record->cause)
        {
            out += u'\n';
            AppendRecord(out, record);
        }
        return out;
    }
};

class GuidFormatImpl final : public GuidFormat
{
public:
    Common::String Format(const Common::Guid& guid) const override { return Common::GuidToString(guid); }
};

} // namespace

std::unique_ptr<ErrorFormat> ErrorFormat::Create()
{
    return std::make_unique<ErrorFormatImpl>();
}

std::unique_ptr<GuidFormat> GuidFormat::Create()
{
    return std::make_unique<GuidFormatImpl>();
}

void ErrorSubformat::Format(Common::String& out, const Argument& argument, const PlaceholderFields&)
{
    // The pointer form of boost::get yields null for another kind of argument instead of throwing.
    const auto* error = boost::get<Common::Error>(&argument);
    if (!error)
    {
        SAFE_ASSERT(false);
        return;
    }
    if (!format_)
        format_ = ErrorFormat::Create();
    out += format_->Format(*error);
}

} // namespace TextFormat
