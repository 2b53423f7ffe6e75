/*
 * Builds and serves the error raised for a missing claim, held as one heap block: the record
 * first, then those of its two texts that had to be copied. MakeClaimError measures both texts,
 * allocates once and stores for each a word that is an address, an offset into the block or 0.
 * ClaimErrorKind is the function table such a record points to; it answers the property "field"
 * and the list of names itself and passes the rest to the wide-message kind.
 */
#include "core/network/jwt/claim_error.h"

#include <cstring>
#include <new>

#include "core/common/resources.h"
#include "core/network/jwt/errors.h"

namespace Network
{
namespace JWT
{
namespace
{

// Delegation works because a claim record begins with the wide-message record, so the message word
// sits where that kind looks for it.
const Common::ErrorKind& Base()
{
    return Common::ErrorKindWideMessage;
}

void Destroy(Common::ErrorInfo* record)
{
    Base().Destroy(record);
}
Common::ErrorInfo* Clone(const Common::ErrorInfo* record)
{
    return Base().Clone(record);
}
void GetMessage(Common::String& out, const Common::ErrorInfo* record)
{
    Base().GetMessage(out, record);
}
int64_t GetIntProperty(const Common::ErrorInfo* record, const char* name)
{
    return Base().GetIntProperty(record, name);
}
const char16_t* GetWideProperty(const Common::ErrorInfo* record, const char* name)
{
    return Base().GetWideProperty(record, name);
}

const char* FieldText(const Common::ErrorInfo* record)
{
    return static_cast<const char*>(record->TextAt(static_cast<const ClaimErrorRecord*>(record)->field));
}

const char* GetStringProperty(const Common::ErrorInfo* record, const char* name)
{
    if (name && std::strcmp(name, "field") == 0)
        return FieldText(record);
    return Base().GetStringProperty(record, name);
}

const char* GetPropertyNames(const Common::ErrorInfo*)
{
    return "field,$module";
}

// How one text of the record is kept: referenced when it lies in the text bundle, else copied inline.
struct TextPlacement
{
    const void* text;
    size_t bytes; // bytes copied inline, 0 when referenced or absent

    template <typename Unit> static TextPlacement Of(const Unit* text)
    {
        if (!text || Resources::IsInCurrentBundle(text))
            return {text, 0};
        size_t units = 0;
        while (text[units])
            ++units;
        // The terminator is counted too, so u"ab" takes (2 + 1) * 2 = 6 bytes, and even an empty
        // text is not mistaken for a referenced one.
        return {text, (units + 1) * sizeof(Unit)};
    }

    // Copies the text to the offset when it is inline; answers the word to store.
    uint64_t Place(uint8_t* block, size_t offset) const
    {
        if (!text)
            return 0;
        if (bytes == 0)
            return reinterpret_cast<uintptr_t>(text);
        std::memcpy(block + offset, text, bytes);
        return offset;
    }
};

} // namespace

const Common::ErrorKind ClaimErrorKind{Destroy,           Clone,           GetMessage,      GetIntProperty,
                                       GetStringProperty, GetWideProperty, GetPropertyNames};

Common::Error MakeClaimError(const char16_t* message, const char* field, const Common::LineTag& tag)
{
    const TextPlacement messageText = TextPlacement::Of(message);
    const TextPlacement fieldText = TextPlacement::Of(field);
    const size_t header = sizeof(ClaimErrorRecord);
    const size_t size = header + messageText.bytes + fieldText.bytes;
    auto* block = new (std::nothrow) uint8_t[size];
    if (!block)
    {
        Common::ErrorInfo* oom = Common::ErrorInfo::OutOfMemory();
        // Adopt takes over a count without adding one, so the returned error needs a count of its
        // own here.
        oom->AddRef();
        return Common::Error::Adopt(oom);
    }
    auto* record = reinterpret_cast<ClaimErrorRecord*>(block);
    new (&record->refcount) std::atomic<uint64_t>(1);
    record->code = kInvalidToken;
    record->cause = nullptr;
    record->kind = &ClaimErrorKind;
    record->tag = tag;
    record->size = static_cast<uint32_t>(size);
    // The wide text goes first: it needs the alignment that the end of the record gives, while the
    // field's single bytes need none.
    record->message = messageText.Place(block, header);
    record->field = fieldText.Place(block, header + messageText.bytes);
    return Common::Error::Adopt(record);
}

} // namespace JWT
} // namespace Network
