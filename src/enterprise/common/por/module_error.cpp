/*
 * Builds error records that carry a message and a trace level, and fetches localised text.
 * MakeToolkitError puts the record and, if needed, its text in one byte block and links it to
 * kToolkitKind, the table of the functions defined here. All but the trace level and the list of
 * property names is forwarded to ErrorKindWideMessage, so the record must keep the layout that
 * kind expects.
 */
#include "enterprise/common/por/module_error.h"

#include <cstring>
#include <new>

#include "core/common/resources.h"
#include "core/strings/strings.h"

namespace Por
{
namespace Detail
{
namespace
{

using Common::ErrorInfo;
using Common::ErrorKindWideMessage;

struct ToolkitRecord : ErrorInfo::WithMessage
{
    uint64_t traceLevel;
};

constexpr size_t kHeaderSize = sizeof(ToolkitRecord);

// Everything but the integer property and the names behaves as the core kind with a UTF-16 message.
void Destroy(ErrorInfo* record) { ErrorKindWideMessage.Destroy(record); }
ErrorInfo* Clone(const ErrorInfo* record) { return ErrorKindWideMessage.Clone(record); }
void Message(Common::String& out, const ErrorInfo* record) { ErrorKindWideMessage.GetMessage(out, record); }

int64_t IntProperty(const ErrorInfo* record, const char* name)
{
    if (name && std::strcmp(name, "TraceLevel") == 0)
        return static_cast<int64_t>(static_cast<const ToolkitRecord*>(record)->traceLevel);
    return ErrorKindWideMessage.GetIntProperty(record, name);
}

const char* StringProperty(const ErrorInfo* record, const char* name)
{
    return ErrorKindWideMessage.GetStringProperty(record, name);
}

const char16_t* WideProperty(const ErrorInfo* record, const char* name)
{
    return ErrorKindWideMessage.GetWideProperty(record, name);
}

// CompareErrors leaves out the name after the last comma, so of these two only TraceLevel takes
// part in comparing errors.
const char* PropertyNames(const ErrorInfo*) { return "TraceLevel,$module"; }

const Common::ErrorKind kToolkitKind{Destroy,        Clone,        Message,      IntProperty,
                                     StringProperty, WideProperty, PropertyNames};

} // namespace

Common::Error MakeToolkitError(uint32_t code, const char16_t* message, const Common::LineTag& tag,
                               uint64_t traceLevel)
{
    const bool referenced = message && Resources::IsInCurrentBundle(message);
    size_t copied = 0;
    if (message && !referenced)
    {
        while (message[copied])
            ++copied;
        // Counts the terminating zero too: "ab" gives (2 + 1) * 2 = 6 bytes. An empty text gives
        // 2, so it is still copied and stays distinct from a null message.
        copied = (copied + 1) * sizeof(char16_t);
    }
    const size_t size = kHeaderSize + copied;
    // Freed by the core kind's destruction, which deletes a byte block.
    auto* block = new (std::nothrow) uint8_t[size];
    if (!block)
    {
        ErrorInfo* oom = ErrorInfo::OutOfMemory();
        // Adopt takes over one reference, and the shared record has to keep its own.
        oom->AddRef();
        return Common::Error::Adopt(oom);
    }
    auto* record = new (block) ToolkitRecord;
    record->refcount.store(1, std::memory_order_relaxed);
    record->code = code;
    record->cause = nullptr;
    record->kind = &kToolkitKind;
    record->tag = tag;
    record->size = static_cast<uint32_t>(size);
    record->traceLevel = traceLevel;
    if (copied)
    {
        std::memcpy(block + kHeaderSize, message, copied);
        // A copied text is stored as its offset in the block, a bundle text as its address and a
        // null message as 0.
        record->message = kHeaderSize;
    }
    else
    {
        record->message = referenced ? reinterpret_cast<uintptr_t>(message) : 0;
    }
    return Common::Error::Adopt(record);
}

Common::String LocalisedText(uint32_t messageNumber, const std::vector<Common::String>& arguments)
{
    const char16_t* text = Resources::GetText(messageNumber);
    if (!text)
        return Common::String();
    // Without arguments the text is returned as it stands, placeholders included.
    if (arguments.empty())
        return Common::String(text);
    return Strings::FormatPlaceholdersW(text, arguments);
}

} // namespace Detail
} // namespace Por
