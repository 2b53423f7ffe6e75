/*
 * Builds an error whose record has its own table of functions, so a test can read fixed property
 * values from it. MakePropertyError fills the record and points it at kPropertyKind, whose
 * functions then answer by name. PropertyNames is the one lookup that reads the record itself.
 */
#include "support/property_error.h"

#include <cstring>

namespace TestSupport
{
namespace
{

struct PropertyRecord : Common::ErrorInfo
{
    // Held as a pointer, not copied, so the text must outlive the record.
    const char* names;
};

bool Is(const char* name, const char* wanted) { return std::strcmp(name, wanted) == 0; }

// Deletes as the derived type that MakePropertyError allocated.
void Destroy(Common::ErrorInfo* record) { delete static_cast<PropertyRecord*>(record); }
Common::ErrorInfo* CloneNone(const Common::ErrorInfo*) { return nullptr; }
void Message(Common::String& out, const Common::ErrorInfo*) { out = u"props"; }

int64_t IntProperty(const Common::ErrorInfo*, const char* name)
{
    // An unknown name gives 0, whereas the two string lookups give nullptr, which differs from
    // their empty values.
    return Is(name, "status") ? 404 : Is(name, "delta") ? -1 : 0;
}

const char* StringProperty(const Common::ErrorInfo*, const char* name)
{
    return Is(name, "uri") ? "/caf\xc3\xa9" : Is(name, "blank") ? "" : nullptr;
}

const char16_t* WideProperty(const Common::ErrorInfo*, const char* name)
{
    return Is(name, "field") ? u"n\u00e4me" : Is(name, "none") ? u"" : nullptr;
}

const char* PropertyNames(const Common::ErrorInfo* record)
{
    return static_cast<const PropertyRecord*>(record)->names;
}

const Common::ErrorKind kPropertyKind{Destroy,        CloneNone,    Message,      IntProperty,
                                      StringProperty, WideProperty, PropertyNames};

} // namespace

Common::Error MakePropertyError(uint32_t code, const Common::LineTag& tag, const char* names)
{
    auto* record = new PropertyRecord{};
    record->refcount.store(1);
    record->code = code;
    record->kind = &kPropertyKind;
    record->tag = tag;
    record->size = sizeof(PropertyRecord);
    record->names = names;
    return Common::Error::Adopt(record);
}

} // namespace TestSupport
