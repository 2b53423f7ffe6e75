#pragma once

#include <cstddef>
#include <string>

namespace StandIn
{

// File-name bytes as UTF-16: UTF-8 sequences decode, every other byte b of 0x80 and above becomes
// U+F800 + b, and so does each byte of a sequence that decodes to U+F800..U+F8FF; NameBytes gives the
// same bytes back and no two byte names give the same text.
std::u16string NameFromBytes(const char* bytes, std::size_t length);
std::u16string NameFromBytes(const std::string& bytes);
// The same into out, whose storage is reused.
void AssignNameFromBytes(std::u16string& out, const char* bytes, std::size_t length);
// The reverse: U+F880 to U+F8FF become their byte, the rest is written as UTF-8.
std::string NameBytes(const char16_t* text);
std::string NameBytes(const std::u16string& text);

} // namespace StandIn
