/*
 * Renders error chains and line tags as readable text. FormatErrorText walks a chain from its head
 * and has FormatErrorRecord build each record: label and code, message, source position, then the
 * properties the record lists. These pieces are joined as UTF-16, so narrow numbers, paths and
 * function names pass through Widen first. AppendLineTag and LineTagToString stay with narrow text
 * and need no error.
 */
#include "core/common/error_text.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "core/common/resources.h"
#include "core/common/trace.h"
#include "core/strings/strings.h"

namespace Common
{
namespace
{

constexpr uint32_t kHeadLabel = 1086;
constexpr uint32_t kCauseLabel = 1089;
constexpr uint32_t kSourceIdLabel = 1088;
constexpr uint32_t kFileLabel = 1087;
constexpr uint32_t kFunctionLabel = 1084;
constexpr uint32_t kNoErrorText = 1090;

const char16_t kLinePrefix[] = u"\n| ";
const char16_t kRecordSeparator[] = u"\n|";

String Label(uint32_t message)
{
    const char16_t* text = Resources::GetText(message);
    return text ? String(text) : String();
}

String Widen(const char* text)
{
    // The converted array is owned here and freed on return; a null result becomes an empty
    // string.
    const std::unique_ptr<char16_t[]> wide(AsciiToUtf16(text));
    return wide ? String(wide.get()) : String();
}

String Widen(const std::string& text)
{
    return Widen(text.c_str());
}

// Continuation lines of a message carry the line prefix too.
String Indented(const String& message)
{
    String out;
    for (const char16_t unit : message)
    {
        if (unit == u'\n')
            out += kLinePrefix;
        else
            out += unit;
    }
    return out;
}

void AppendField(String& out, uint32_t label, const String& value)
{
    out += kLinePrefix + Label(label) + u": " + value;
}

void AppendSourcePosition(String& out, const LineTag& tag)
{
    AppendField(out, kSourceIdLabel, Widen(UInt64ToHexString(tag.id)));
    if (tag.path)
        AppendField(out, kFileLabel, Widen(tag.path) + u":" + Widen(UInt64ToString(tag.line)));
    if (tag.function)
        AppendField(out, kFunctionLabel, Widen(tag.function));
}

String PropertyValue(const ErrorInfo& record, const std::string& name)
{
    // Wide text is tried first, then narrow text, and a number only when both are null. The number
    // prints as unsigned hexadecimal, so -1 shows as 0xffffffffffffffff.
    if (const char16_t* wide = record.WideProperty(name.c_str()))
        return wide;
    if (const char* narrow = record.StringProperty(name.c_str()))
        return Strings::StringFromUtf8(narrow);
    return Widen(UInt64ToHexString(static_cast<uint64_t>(record.IntProperty(name.c_str()))));
}

// One line per comma-separated name; empty names are rendered too.
void AppendProperties(String& out, const ErrorInfo& record)
{
    const char* names = record.PropertyNames();
    if (!names || !*names)
        return;
    const std::string list = names;
    size_t start = 0;
    while (true)
    {
        const size_t comma = list.find(',', start);
        const std::string name =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        out += kLinePrefix + Widen(name) + u": " + PropertyValue(record, name);
        if (comma == std::string::npos)
            return;
        // After a trailing comma start equals the list's size, which substr accepts: "a," gives
        // the names "a" and "".
        start = comma + 1;
    }
}

} // namespace

std::string UInt64ToString(uint64_t value)
{
    char text[24];
    // to_chars writes no terminating zero, so its end pointer bounds the string; the largest value
    // needs 20 of the 24 bytes.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string UInt64ToHexString(uint64_t value)
{
    char text[24] = {'0', 'x'};
    return std::string(text, std::to_chars(text + 2, text + sizeof text, value, 16).ptr);
}

void AppendLineTag(std::string& out, const LineTag& tag)
{
    char number[24] = {'0', 'x'};
    out.append(number, std::to_chars(number + 2, number + sizeof number, tag.id, 16).ptr);
    if (tag.path)
    {
        out += ", ";
        out += tag.path;
        out += ':';
        out.append(number, std::to_chars(number, number + sizeof number, tag.line).ptr);
    }
    if (tag.function)
    {
        out += ", ";
        out += tag.function;
    }
}

std::string LineTagToString(const LineTag& tag)
{
    std::string text;
    AppendLineTag(text, tag);
    return text;
}

String FormatErrorRecord(const Error& error, bool head)
{
    const ErrorInfo* record = error.Head();
    String text = head ? Label(kHeadLabel) : kLinePrefix + Label(kCauseLabel);
    text += u" " + Widen(UInt64ToHexString(error.Code()));
    const String message = error.Message();
    if (!message.empty())
        text += u": " + Indented(message);
    // The no-error value has no record, so it gets a zero id and no file, function or property
    // lines.
    AppendSourcePosition(text, record ? record->tag : LineTag{0, nullptr, nullptr, 0});
    if (record)
        AppendProperties(text, *record);
    return text;
}

String FormatErrorText(const Error& error)
{
    if (!error.Failed())
        return Label(kNoErrorText);
    String text = FormatErrorRecord(error, true);
    // Ends with the chain or at the first cause whose code is 0. The separator followed by the
    // cause's own line prefix leaves a line with a lone bar between records.
    for (Error cause = error.Cause(); cause.Failed(); cause = cause.Cause())
        text += kRecordSeparator + FormatErrorRecord(cause, false);
    return text;
}

} // namespace Common
