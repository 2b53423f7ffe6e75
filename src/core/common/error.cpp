/*
 * Builds and shares the reference-counted records behind Error and links them into chains by
 * cause. An Error owns one reference to its head record, and each record owns one to its cause, so
 * releasing a head can free the whole chain. A record's kind is a table of functions that destroy,
 * clone and read it, which lets plain, message and errno records share one header. Success has no
 * record at all, and a failed allocation yields one static record instead of an exception.
 */
#include "core/common/error.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "core/common/resources.h"

namespace Common
{

const char kModuleIdentifier[] = "korvel_lxa64_43043";

namespace
{

using WithMessage = ErrorInfo::WithMessage;

constexpr size_t kPlainSize = sizeof(ErrorInfo);
constexpr size_t kMessageHeaderSize = sizeof(WithMessage);

// Blocks are raw byte arrays because a message's text follows its header in the same allocation.
// DestroyBlock must therefore free them with delete[] on bytes, not as an ErrorInfo.
ErrorInfo* Allocate(size_t size) noexcept
{
    auto* block = new (std::nothrow) uint8_t[size];
    return reinterpret_cast<ErrorInfo*>(block);
}

void DestroyBlock(ErrorInfo* record)
{
    if (!record)
        return;
    record->~ErrorInfo();
    delete[] reinterpret_cast<uint8_t*>(record);
}

// The bytes are copied as they are, then two fields are set anew: the count starts at 1 for the
// caller, and the cause is cleared because the copied pointer owns no reference.
ErrorInfo* CloneBytes(const ErrorInfo* record, size_t size)
{
    ErrorInfo* copy = Allocate(size);
    if (!copy)
        return nullptr;
    std::memcpy(static_cast<void*>(copy), record, size);
    new (&copy->refcount) std::atomic<uint64_t>(1);
    copy->cause = nullptr;
    return copy;
}

ErrorInfo* CloneSized(const ErrorInfo* record) { return CloneBytes(record, record->size); }
// An errno record keeps the errno in its size field, so its real size must be given here. For
// errno 2, CloneSized would copy just 2 bytes.
ErrorInfo* ClonePosix(const ErrorInfo* record) { return CloneBytes(record, kPlainSize); }

// Only for records of the two message kinds: the cast reads a field behind the common header that
// other records do not have.
const void* MessageText(const ErrorInfo* record)
{
    return record->TextAt(static_cast<const WithMessage*>(record)->message);
}

void GetWideMessage(String& out, const ErrorInfo* record)
{
    const auto* text = static_cast<const char16_t*>(MessageText(record));
    out.assign(text ? text : u"");
}

void GetNarrowMessage(String& out, const ErrorInfo* record)
{
    const auto* text = static_cast<const unsigned char*>(MessageText(record));
    out.clear();
    for (; text && *text; ++text)
        out.push_back(static_cast<char16_t>(*text)); // Latin-1: each byte is one unit
}

void GetNoMessage(String& out, const ErrorInfo*) { out.clear(); }

void GetPosixMessage(String& out, const ErrorInfo* record)
{
    out.clear();
    char buffer[256];
    // This is the GNU form, which returns the text and may leave the buffer unused, so only the
    // returned pointer is read.
    const char* text = strerror_r(static_cast<int>(record->size), buffer, sizeof buffer);
    if (!text)
        return;
    // One wide character for each byte plus the terminator is enough, as a multibyte character
    // never takes fewer bytes than one.
    const size_t length = std::strlen(text) + 1;
    std::vector<wchar_t> wide;
    try
    {
        wide.resize(length);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    // %s converts from the current C locale's encoding. Text it cannot convert gives a negative
    // result and the message stays empty.
    const int written = std::swprintf(wide.data(), length, L"%s", text);
    if (written <= 0)
        return;
    for (int i = 0; i < written; ++i)
        out.push_back(static_cast<char16_t>(wide[i]));
}

int64_t NoIntProperty(const ErrorInfo*, const char*) { return 0; }

int64_t PosixIntProperty(const ErrorInfo* record, const char* name)
{
    return name && std::strcmp(name, "code") == 0 ? static_cast<int32_t>(record->size) : 0;
}

const char* ModuleProperty(const ErrorInfo*, const char* name)
{
    return name && std::strcmp(name, "$module") == 0 ? kModuleIdentifier : nullptr;
}

const char16_t* NoWideProperty(const ErrorInfo*, const char*) { return nullptr; }
const char* ModuleNames(const ErrorInfo*) { return "$module"; }
const char* PosixNames(const ErrorInfo*) { return "code,$module"; }

// Fills a fresh block: refcount 0, no cause.
void FillHeader(ErrorInfo* record, uint32_t code, const ErrorKind* kind, const LineTag& tag, uint32_t size)
{
    new (&record->refcount) std::atomic<uint64_t>(0);
    record->code = code;
    record->cause = nullptr;
    record->kind = kind;
    record->tag = tag;
    record->size = size;
}

// Stands in for any record that cannot be allocated; its count never reaches 0.
ErrorInfo g_outOfMemory{{1}, kOutOfMemoryCode, nullptr, &ErrorKindPlain, LineTag{0, nullptr, nullptr, 0},
                        static_cast<uint32_t>(kPlainSize)};

const Error g_success;

// Counts the terminator too, in bytes: "ab" takes 3 as char and 6 as char16_t.
template <typename Unit>
size_t TextBytes(const Unit* text)
{
    size_t units = 0;
    while (text[units])
        ++units;
    return (units + 1) * sizeof(Unit);
}

template <typename Unit>
Error CreateMessageRecord(uint32_t code, const Unit* message, const ErrorKind* kind, const LineTag& tag)
{
    if (code == 0)
        return Error::Success();
    // Text inside the current bundle is kept by address; other text is copied behind the header,
    // so the caller may pass a temporary.
    const bool referenced = message && Resources::IsInCurrentBundle(message);
    const size_t copied = message && !referenced ? TextBytes(message) : 0;
    const size_t size = kMessageHeaderSize + copied;
    ErrorInfo* record = Allocate(size);
    if (!record)
    {
        ErrorInfo* oom = ErrorInfo::OutOfMemory();
        oom->AddRef();
        return Error::Adopt(oom);
    }
    FillHeader(record, code, kind, tag, static_cast<uint32_t>(size));
    auto* withMessage = static_cast<WithMessage*>(record);
    if (copied)
    {
        std::memcpy(reinterpret_cast<uint8_t*>(record) + kMessageHeaderSize, message, copied);
        withMessage->message = kMessageHeaderSize;
    }
    else
    {
        withMessage->message = referenced ? reinterpret_cast<uintptr_t>(message) : 0;
    }
    record->AddRef();
    return Error::Adopt(record);
}

// sizeWord goes into the size field as given: the real size for a plain record, the errno for a
// posix one. The block itself has the plain size either way.
Error CreatePlainRecord(uint32_t code, const ErrorKind* kind, const LineTag& tag, uint32_t sizeWord)
{
    ErrorInfo* record = Allocate(kPlainSize);
    if (!record)
    {
        record = ErrorInfo::OutOfMemory();
        record->AddRef();
        return Error::Adopt(record);
    }
    FillHeader(record, code, kind, tag, sizeWord);
    record->AddRef();
    return Error::Adopt(record);
}

} // namespace

const ErrorKind ErrorKindWideMessage{DestroyBlock,  CloneSized,     GetWideMessage, NoIntProperty,
                                     ModuleProperty, NoWideProperty, ModuleNames};
const ErrorKind ErrorKindMessage{DestroyBlock,  CloneSized,     GetNarrowMessage, NoIntProperty,
                                 ModuleProperty, NoWideProperty, ModuleNames};
const ErrorKind ErrorKindPlain{DestroyBlock,  CloneSized,     GetNoMessage, NoIntProperty,
                               ModuleProperty, NoWideProperty, ModuleNames};
const ErrorKind ErrorKindPosix{DestroyBlock,  ClonePosix,     GetPosixMessage, PosixIntProperty,
                               ModuleProperty, NoWideProperty, PosixNames};

// Its count starts at 1, so with any Error holding it the count is at least 2. SetCause then works
// on a clone and never writes a cause into this shared record.
ErrorInfo* ErrorInfo::OutOfMemory() { return &g_outOfMemory; }

// The word has three meanings: 0 is no text, a value below the record's size is an offset from its
// start, and a larger one is an address. An offset remains right after CloneBytes copies the
// record elsewhere.
const void* ErrorInfo::TextAt(uint64_t word) const
{
    if (word == 0)
        return nullptr;
    if (word < size)
        return reinterpret_cast<const uint8_t*>(this) + word;
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(word));
}

String ErrorInfo::Message() const
{
    String text;
    kind->GetMessage(text, this);
    return text;
}

Error& Error::operator=(const Error& other) noexcept
{
    // The new record gains its reference before the old one loses its own; in the other order,
    // assigning an error to itself could free the record in between.
    if (other.head_)
        other.head_->AddRef();
    ErrorInfo* old = head_;
    head_ = other.head_;
    ReleaseChain(old);
    return *this;
}

Error& Error::operator=(Error&& other) noexcept
{
    if (this != &other)
    {
        ErrorInfo* old = head_;
        head_ = other.head_;
        other.head_ = nullptr;
        ReleaseChain(old);
    }
    return *this;
}

Error Error::Success() { return g_success; }

// Takes over a reference the caller already holds and adds none, which is why the callers here
// call AddRef first.
Error Error::Adopt(ErrorInfo* record) noexcept
{
    Error error;
    error.head_ = record;
    return error;
}

Error Error::Create(uint32_t code, const LineTag& tag)
{
    if (code == 0)
        return Success();
    return CreatePlainRecord(code, &ErrorKindPlain, tag, static_cast<uint32_t>(kPlainSize));
}

Error Error::CreateWithMessage(uint32_t code, const char* message, const LineTag& tag)
{
    return CreateMessageRecord(code, message, &ErrorKindMessage, tag);
}

Error Error::CreateWithWideMessage(uint32_t code, const char16_t* message, const LineTag& tag)
{
    return CreateMessageRecord(code, message, &ErrorKindWideMessage, tag);
}

// Walks the chain in a loop, so a long one needs no deep recursion. It stops at the first record
// still held elsewhere: with A caused by B and B also held by another Error, A is freed and B
// stays.
void Error::ReleaseChain(ErrorInfo* record) noexcept
{
    while (record)
    {
        if (record->refcount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        // The cause is read before Destroy frees the record; its reference passes to the next
        // round of the loop.
        ErrorInfo* cause = record->cause;
        record->kind->Destroy(record);
        record = cause;
    }
}

void Error::SetCause(const Error& cause) noexcept
{
    // The reference is taken first, which also covers an error made its own cause: the count is
    // then at least 2, so a clone gets the old head as its cause and no cycle forms.
    ErrorInfo* newCause = cause.head_;
    if (newCause)
        newCause->AddRef();
    // A success has no record to attach to, so the cause itself becomes the error.
    if (!head_)
    {
        head_ = newCause;
        return;
    }
    // A count of 1 means that no other Error or chain holds this record, so it can be changed in
    // place. Any former cause is replaced, not kept further down.
    if (head_->refcount.load(std::memory_order_acquire) == 1)
    {
        ErrorInfo* oldCause = head_->cause;
        head_->cause = newCause;
        ReleaseChain(oldCause);
        return;
    }
    ErrorInfo* clone = head_->kind->Clone(head_);
    // Without memory for the clone the error stays as it was, and the reference taken above is
    // given back.
    if (!clone)
    {
        ReleaseChain(newCause);
        return;
    }
    clone->cause = newCause;
    ErrorInfo* old = head_;
    head_ = clone;
    ReleaseChain(old);
}

// Returns the first match from the head down, together with its own causes, sharing the records
// instead of copying them. No match gives success.
Error Error::Find(uint32_t code) const noexcept
{
    for (ErrorInfo* record = head_; record; record = record->cause)
    {
        if (record->code == code)
        {
            record->AddRef();
            return Adopt(record);
        }
    }
    return Success();
}

Error Error::Cause() const noexcept
{
    if (!head_ || !head_->cause)
        return Success();
    head_->cause->AddRef();
    return Adopt(head_->cause);
}

// The errno becomes the cause of the given error, or the error itself if that was a success. An
// earlier cause is replaced.
void AddPosixError(Error& error, int errnum) noexcept
{
    static constexpr LineTag tag = MakeLineTag("core/common/error", "AddPosixError", 346);
    const Error posix = CreatePlainRecord(kPosixErrorCode, &ErrorKindPosix, tag, static_cast<uint32_t>(errnum));
    error.SetCause(posix);
}

void ThrowError(const Error& error)
{
    throw Error(error);
}

} // namespace Common
