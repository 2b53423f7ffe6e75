/*
 * Keeps text_ valid both in names that own their text and in names that only point at it. Owning
 * and copying set text_ to the object's own string, since a pointer into another object's buffer
 * could dangle. Comparison goes by the text and ignores the hash.
 */
#include "enterprise/common/por/name.h"

#include <cstring>

namespace Por
{

Name Name::Owning(std::string text)
{
    // Hashed before the move takes the text away; size() + 1 takes in the NUL, so "ab" hashes 3
    // bytes like the literal.
    Name name(nullptr, HashBytes(text.c_str(), text.size() + 1));
    name.owned_ = std::move(text);
    name.text_ = name.owned_.c_str();
    return name;
}

Name Name::Static(const char* text)
{
    return Name(text, text ? HashBytes(text, std::strlen(text) + 1) : 0);
}

Name::Name(const Name& other) : text_(other.text_), hash_(other.hash_)
{
    if (other.OwnsText())
    {
        owned_ = other.owned_;
        text_ = owned_.c_str();
    }
}

Name& Name::operator=(const Name& other)
{
    if (this == &other)
        return *this;
    if (other.OwnsText())
    {
        owned_ = other.owned_;
        text_ = owned_.c_str();
    }
    else
    {
        owned_.clear();
        text_ = other.text_;
    }
    hash_ = other.hash_;
    return *this;
}

int CompareNames(const Name& a, const Name& b) noexcept
{
    // A null text reads as the empty text.
    return std::strcmp(a.TextOrEmpty(), b.TextOrEmpty());
}

bool NamesEqual(const Name& a, const Name& b) noexcept
{
    return CompareNames(a, b) == 0;
}

} // namespace Por
