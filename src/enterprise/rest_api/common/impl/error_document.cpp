// Error statuses and error documents.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>

#include "core/common/error_text.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_writer.h"

namespace RestApi
{

namespace
{

using Common::ErrorInfo;

// A head record with code 0 counts as no error, the same as having no record.
bool IsEmpty(const Common::Error& error) { return !error.Head() || error.Head()->code == 0; }

// True when some record of the chain, head or cause, carries one of the codes. Unlike the other
// walks here, this one does not stop at a record with code 0.
bool ChainHas(const Common::Error& error, std::initializer_list<uint32_t> codes)
{
    for (const ErrorInfo* record = error.Head(); record; record = record->cause)
    {
        for (uint32_t code : codes)
        {
            if (record->code == code)
                return true;
        }
    }
    return false;
}

// A lone 0x4000A (or one whose cause is empty) is a client error.
bool IsBareInvalidArgument(const ErrorInfo& head)
{
    return head.code == 0x4000A && (!head.cause || head.cause->code == 0);
}

// The names become the "reason" member of the error document, so clients may compare them
// literally, including their uneven capitalisation. Null means the code has no name, and Reason
// then tries the next cause.
const char* FileIoName(uint32_t code)
{
    switch (code)
    {
    case 0x40002: return "EndOfTheFileHasBeenReached";
    case 0x40004: return "DiskIsFull";
    case 0x40006: return "NotEnoughMemoryToCompleteTheOperation";
    case 0x4000C: return "FileIsReadOnly";
    case 0x4000E: return "OperationIsNotSupported";
    case 0x4000F: return "OperationIsCanceled";
    case 0x40010: return "DeviceIsBusy";
    case 0x40011: return "SpecifiedFileDoesNotExist";
    case 0x40013: return "FileFolderAlreadyExists";
    case 0x40014: return "accessDenied";
    case 0x40015: return "NetworkDisconnected";
    case 0x40016: return "NetworkDisconnectedByTimeout";
    case 0x40017: return "FailedToLockTheFile";
    case 0x4001D: return "QuotasAreViolated";
    case 0x4001E: return "DiskIsTooSmall";
    case 0x4001F: return "InvalidUsage";
    case 0x40021: return "UnsupportedFileType";
    case 0x4002D: return "SpecifiedFilePathDoesNotExist";
    case 0x4002F: return "passwordRequired";
    default: return nullptr;
    }
}

// Three of these codes have no entry in FileIoName, so without this list they would not be
// reported as "passwordRequired".
const std::initializer_list<uint32_t> kPasswordCodes = {0x4002F, 0x4001F4, 0xA10016, 0x10459};

const char* Reason(const Common::Error& error)
{
    // The password check covers the whole chain before names are looked up: 0x40014 caused by
    // 0x4002F gives "passwordRequired", not "accessDenied".
    if (ChainHas(error, kPasswordCodes))
        return "passwordRequired";
    // The outermost record with a known name wins, so a wrapper with an unnamed code still shows
    // the reason of its cause.
    for (const ErrorInfo* record = error.Head(); record && record->code != 0; record = record->cause)
    {
        if (const char* name = FileIoName(record->code))
            return name;
    }
    return "UnknownCode";
}

const char* Domain(uint32_t code)
{
    // The upper 16 bits select the domain: 0x40011 >> 16 is 4, so "FileIO". 0x4001F4 >> 16 is 64,
    // so that code is "UnknownDomain" although its reason is "passwordRequired".
    switch (code >> 16)
    {
    case 4: return "FileIO";
    case 563: return "EnterpriseYorvRestore";
    default: return "UnknownDomain";
    }
}

// "0x" and the code's eight hexadecimal digits.
void AppendCode(std::string& out, uint32_t code)
{
    static constexpr char kHex[] = "0123456789abcdef";
    char text[10] = {'0', 'x'};
    // Digits are filled from the right, four bits at a time, so leading zeros stay: 0x40011
    // becomes "0x00040011". The array has no terminating zero, which is why the append below
    // passes its size.
    for (int i = 9; i >= 2; --i, code >>= 4)
        text[i] = kHex[code & 0xF];
    out.append(text, sizeof text);
}

// The record's code, then "+" and the code of each cause up to the first empty one.
std::string SerCodeOf(const ErrorInfo* record)
{
    std::string text;
    // A missing record still gives a code, "0x00000000". For 0x2900003 caused by 0x40011 the whole
    // text is "0x02900003+0x00040011".
    AppendCode(text, record ? record->code : 0);
    for (; record && record->cause && record->cause->code != 0; record = record->cause)
    {
        text += '+';
        AppendCode(text, record->cause->code);
    }
    return text;
}

// Calls visit for each name of a comma-separated list; an empty piece before a comma is a name too.
template <typename Visit>
void ForEachPropertyName(const char* list, Visit visit)
{
    if (!list)
        return;
    // "a,,b" visits "a", an empty name and "b", while "a," visits only "a", because the loop ends
    // when nothing follows the last comma.
    for (const char* rest = list; *rest;)
    {
        const char* comma = std::strchr(rest, ',');
        if (!comma)
        {
            visit(std::string(rest));
            return;
        }
        visit(std::string(rest, comma));
        rest = comma + 1;
    }
}

// The property as text: UTF-16 first, then 8-bit; false when the kind has neither.
bool PropertyText(const ErrorInfo& record, const std::string& name, std::string& out)
{
    if (const char16_t* wide = record.WideProperty(name.c_str()))
        return Strings::Utf16ToUtf8(out, wide);
    if (const char* narrow = record.StringProperty(name.c_str()))
    {
        out = narrow;
        return true;
    }
    return false;
}

Json::Value Context(const ErrorInfo& head)
{
    // Stays a JSON null when the record lists no properties; the first assignment by name turns it
    // into an object.
    Json::Value context;
    ForEachPropertyName(head.PropertyNames(), [&](const std::string& name) {
        std::string value;
        // A property with no text form is read as an integer and shown in hexadecimal.
        if (!PropertyText(head, name, value))
            value = Common::UInt64ToHexString(static_cast<uint64_t>(head.IntProperty(name.c_str())));
        context[name] = value;
    });
    return context;
}

Json::Value Fields(const ErrorInfo& record)
{
    Json::Value fields;
    ForEachPropertyName(record.PropertyNames(), [&](const std::string& name) {
        std::string value;
        // The result is ignored on purpose of the format: here a property without text appears as
        // an empty string, not as a number as in Context.
        PropertyText(record, name, value);
        fields[name] = value;
    });
    return fields;
}

Json::Value ChainObject(const ErrorInfo* record)
{
    // Ends the recursion: the innermost record gets a null "suberror".
    if (!record || record->code == 0)
        return Json::Value();
    Json::Value chain(Json::objectValue);
    chain["text"] = Strings::ConvertToUtf8(record->Message());
    chain["linetag"] = Common::LineTagToString(record->tag);
    // The code is split into halves: 0x40011 gives module 4 and code 17.
    chain["module"] = static_cast<Json::Int>(record->code >> 16);
    chain["code"] = static_cast<Json::Int>(record->code & 0xFFFF);
    chain["suberror"] = ChainObject(record->cause);
    chain["fields"] = Fields(*record);
    return chain;
}

// The compact text of the documents above, written without building them: members in byte order of their
// names, a repeated property name keeping its last value, as the JSON objects do.
void AppendQuoted(std::string& out, const std::string& text)
{
    AppendQuotedJson(out, text.data(), text.size());
}

void AppendQuoted(std::string& out, const char* text)
{
    AppendQuotedJson(out, text, std::strlen(text));
}

// Streaming counterpart of Context when hexFallback is true and of Fields when it is false. A
// change to how either one forms its values has to be made here too.
void AppendProperties(std::string& out, const ErrorInfo& record, bool hexFallback)
{
    std::map<std::string, std::string> members;
    bool any = false;
    ForEachPropertyName(record.PropertyNames(), [&](const std::string& name) {
        any = true;
        std::string value;
        if (!PropertyText(record, name, value) && hexFallback)
            value = Common::UInt64ToHexString(static_cast<uint64_t>(record.IntProperty(name.c_str())));
        members[name] = std::move(value);
    });
    // Without names the tree version yields null rather than an empty object, so null is written
    // here as well.
    if (!any)
    {
        out += "null";
        return;
    }
    out += '{';
    bool first = true;
    for (const auto& member : members)
    {
        if (!first)
            out += ',';
        first = false;
        AppendQuoted(out, member.first);
        out += ':';
        AppendQuoted(out, member.second);
    }
    out += '}';
}

// Streaming counterpart of ChainObject. headText lets the caller pass the head's message already
// converted; the recursive calls pass null, so each cause converts its own.
void AppendChain(std::string& out, const ErrorInfo* record, const std::string* headText)
{
    if (!record || record->code == 0)
    {
        out += "null";
        return;
    }
    // The members are written by hand in sorted order, from "code" to "text"; a new one must go in
    // at its sorted place to match the text made from the JSON object.
    out += "{\"code\":";
    out += std::to_string(record->code & 0xFFFF);
    out += ",\"fields\":";
    AppendProperties(out, *record, false);
    out += ",\"linetag\":";
    std::string tag;
    tag.reserve(128);
    Common::AppendLineTag(tag, record->tag);
    AppendQuoted(out, tag);
    out += ",\"module\":";
    out += std::to_string(record->code >> 16);
    out += ",\"suberror\":";
    AppendChain(out, record->cause, nullptr);
    out += ",\"text\":";
    AppendQuoted(out, headText ? *headText : Strings::ConvertToUtf8(record->Message()));
    out += '}';
}

} // namespace

// Has to yield the same document as ErrorToJson, since MakeErrorResponse uses one or the other
// depending on whether headers are passed. Members added to one belong in the other, here in
// sorted position.
void AppendErrorDocument(std::string& out, const Common::Error& error)
{
    if (IsEmpty(error))
    {
        out += "null";
        return;
    }
    const ErrorInfo& head = *error.Head();
    const std::string message = Strings::ConvertToUtf8(head.Message());
    out.reserve(out.size() + 512);
    out += "{\"context\":";
    AppendProperties(out, head, true);
    out += ",\"domain\":";
    AppendQuoted(out, Domain(head.code));
    // An empty message leaves out this member, but "text" inside "origin" is still written.
    if (!message.empty())
    {
        out += ",\"message\":";
        AppendQuoted(out, message);
    }
    out += ",\"origin\":";
    AppendChain(out, &head, &message);
    out += ",\"reason\":";
    AppendQuoted(out, Reason(error));
    out += ",\"serCode\":";
    AppendQuoted(out, ErrorSerCode(error));
    out += '}';
}

// The first matching test decides, whatever the depth of the code in the chain, so the order of
// the tests matters: 0x2900002 caused by 0x40011 answers 400, not 404.
int ErrorToHttpStatus(const Common::Error& error)
{
    if (IsEmpty(error))
        return 500;
    if (ChainHas(error, {0x2900002, 0x2900001}))
        return 400;
    if (ChainHas(error, {0x2900006}))
        return 501;
    if (ChainHas(error, {0x290000B, 0x40011, 0x40030}))
        return 404;
    if (ChainHas(error, {0x40014, 0x4002F, 0x4001F4}))
        return 400;
    if (ChainHas(error, {0xA10016, 0x10459}))
        return 400;
    // Only the head is tested, and only without a real cause: 0x4000A caused by 0x290000D goes on
    // to the 409 below, and caused by 0x40010 it ends at 500.
    if (IsBareInvalidArgument(*error.Head()))
        return 400;
    if (ChainHas(error, {0xFFF0, 0xFFF1}))
        return 400;
    // The code thrown when a listing is already busy with another call.
    if (ChainHas(error, {0x290000D}))
        return 409;
    if (ChainHas(error, {0x2900010}))
        return 403;
    return 500;
}

std::string ErrorSerCode(const Common::Error& error) { return SerCodeOf(error.Head()); }

Json::Value ErrorChainToJson(const Common::Error& error) { return ChainObject(error.Head()); }

// Builds the document as a JSON tree; an empty error gives null. The tree sorts its members by
// name, so the order of the assignments does not affect the output.
Json::Value ErrorToJson(const Common::Error& error)
{
    if (IsEmpty(error))
        return Json::Value();
    const ErrorInfo& head = *error.Head();
    Json::Value document(Json::objectValue);
    document["origin"] = ChainObject(&head);
    document["context"] = Context(head);
    document["serCode"] = ErrorSerCode(error);
    document["domain"] = Domain(head.code);
    document["reason"] = Reason(error);
    const std::string message = Strings::ConvertToUtf8(head.Message());
    if (!message.empty())
        document["message"] = message;
    return document;
}

} // namespace RestApi
