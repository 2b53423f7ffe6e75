#pragma once

#include <atomic>
#include <cstdint>

#include "core/common/line_tag.h"
#include "core/common/string.h"

namespace Common
{

// The number is not masked: a number above 0xFFFF spills into the facility.
constexpr uint32_t MakeErrorCode(uint32_t facility, uint32_t number)
{
    return (facility << 16) | number;
}

constexpr uint32_t GetErrorFacility(uint32_t code)
{
    return code >> 16;
}

constexpr uint32_t GetErrorNumber(uint32_t code)
{
    return code & 0xFFFFu;
}

constexpr uint32_t kPosixErrorCode = 0xFFF1;
constexpr uint32_t kOutOfMemoryCode = 0xFFF2;

// The module identifier every core error kind reports as "$module".
extern const char kModuleIdentifier[];

struct ErrorInfo;

// The operations every error record points to. Kinds of other areas add properties of their own.
struct ErrorKind
{
    void (*Destroy)(ErrorInfo* record);
    ErrorInfo* (*Clone)(const ErrorInfo* record);
    void (*GetMessage)(String& out, const ErrorInfo* record);
    int64_t (*GetIntProperty)(const ErrorInfo* record, const char* name);
    const char* (*GetStringProperty)(const ErrorInfo* record, const char* name);
    const char16_t* (*GetWideProperty)(const ErrorInfo* record, const char* name);
    const char* (*GetPropertyNames)(const ErrorInfo* record);
};

extern const ErrorKind ErrorKindWideMessage;
extern const ErrorKind ErrorKindMessage;
extern const ErrorKind ErrorKindPlain;
extern const ErrorKind ErrorKindPosix;

// One record of an error chain, allocated as one byte block by its creator.
struct ErrorInfo
{
    std::atomic<uint64_t> refcount;
    uint32_t code;
    ErrorInfo* cause;
    const ErrorKind* kind;
    LineTag tag;
    uint32_t size; // the block's size; the POSIX kind keeps errno here

    static ErrorInfo* OutOfMemory();

    // Record of the message kinds: the message word follows the header.
    struct WithMessage;

    void AddRef() { refcount.fetch_add(1, std::memory_order_relaxed); }

    String Message() const;
    // A text word of the record: 0 for none, below size an offset inside the block, else an address.
    const void* TextAt(uint64_t word) const;
    int64_t IntProperty(const char* name) const { return kind->GetIntProperty(this, name); }
    const char* StringProperty(const char* name) const { return kind->GetStringProperty(this, name); }
    const char16_t* WideProperty(const char* name) const { return kind->GetWideProperty(this, name); }
    const char* PropertyNames() const { return kind->GetPropertyNames(this); }
};

struct ErrorInfo::WithMessage : ErrorInfo
{
    uint64_t message; // 0: none; below size: offset of the inline text; else the text's address
};

// The error value: a handle on a reference-counted chain of records. Thrown by value.
class __attribute__((visibility("default"))) Error
{
public:
    Error() noexcept : head_(nullptr) {}
    Error(const Error& other) noexcept : head_(other.head_)
    {
        if (head_)
            head_->AddRef();
    }
    Error(Error&& other) noexcept : head_(other.head_) { other.head_ = nullptr; }
    Error& operator=(const Error& other) noexcept;
    Error& operator=(Error&& other) noexcept;
    ~Error() { ReleaseChain(head_); }

    // Defined by the host's support library; makes the class polymorphic so that its identity is shared.
    virtual void DummyVirtualMethod();

    static Error Success();
    static Error Create(uint32_t code, const LineTag& tag);
    static Error CreateWithMessage(uint32_t code, const char* message, const LineTag& tag);
    static Error CreateWithWideMessage(uint32_t code, const char16_t* message, const LineTag& tag);

    // Takes over one reference on the record.
    static Error Adopt(ErrorInfo* record) noexcept;

    static void ReleaseChain(ErrorInfo* record) noexcept;

    void SetCause(const Error& cause) noexcept;
    Error Find(uint32_t code) const noexcept;
    Error FindFixedCode() const noexcept { return Find(0x9a0002); }

    ErrorInfo* Head() const noexcept { return head_; }
    // The code of the head record, 0 for the no-error value.
    uint32_t Code() const noexcept { return head_ ? head_->code : 0; }
    bool Failed() const noexcept { return Code() != 0; }
    // The next record of the chain as a value of its own.
    Error Cause() const noexcept;
    String Message() const { return head_ ? head_->Message() : String(); }

private:
    ErrorInfo* head_;
};

void AddPosixError(Error& error, int errnum) noexcept;

[[noreturn]] void ThrowError(const Error& error);

// The last error of the object it belongs to.
class ErrorHolder
{
public:
    virtual ~ErrorHolder() = default;

    Error Take() noexcept
    {
        Error taken = std::move(error_);
        error_ = Error();
        return taken;
    }
    const Error& Get() const noexcept { return error_; }
    void Set(Error error) noexcept { error_ = std::move(error); }

private:
    Error error_;
};

} // namespace Common
