#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Por
{

// The range hash of the bytes: from 0, h ^= c + 0x9e3779b9 + (h << 6) + (h >> 2) for each unsigned byte c.
constexpr uint64_t HashBytes(const char* bytes, size_t count)
{
    uint64_t hash = 0;
    for (size_t i = 0; i < count; ++i)
        hash ^= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) + 0x9e3779b9ull + (hash << 6) +
                (hash >> 2);
    return hash;
}

// The name of a trait, a property or a pattern. Names order and match by their text alone.
class Name
{
public:
    // The empty text.
    Name() noexcept : text_(""), hash_(HashBytes("", 1)) {}

    // A string literal: the name points at it; the hash covers its bytes, the terminating NUL included.
    template <size_t N>
    Name(const char (&literal)[N]) noexcept : text_(literal), hash_(HashBytes(literal, N))
    {
    }

    // A name holding its own copy of the text, hashed like a literal of that text.
    static Name Owning(std::string text);
    // A name on text that outlives it; a null text reads as the empty text.
    static Name Static(const char* text);

    // A copy of an owning name owns a copy of the text; a name on static text shares the pointer.
    Name(const Name& other);
    Name& operator=(const Name& other);
    ~Name() = default;

    // May be null.
    const char* Text() const noexcept { return text_; }
    const char* TextOrEmpty() const noexcept { return text_ ? text_ : ""; }
    uint64_t Hash() const noexcept { return hash_; }
    bool HoldsText() const noexcept { return text_ && *text_; }
    bool OwnsText() const noexcept { return text_ == owned_.c_str(); }

private:
    Name(const char* text, uint64_t hash) noexcept : text_(text), hash_(hash) {}

    std::string owned_;
    const char* text_;
    uint64_t hash_;
};

// strcmp of the two texts.
int CompareNames(const Name& a, const Name& b) noexcept;
bool NamesEqual(const Name& a, const Name& b) noexcept;

} // namespace Por
