/*
 * Converts file names between raw bytes and UTF-16 without loss, so that a name that is not UTF-8
 * can be shown and still be turned back into its exact bytes. AssignNameFromBytes does the
 * decoding for the NameFromBytes forms, with SequenceLength deciding what counts as UTF-8, and
 * NameBytes undoes it. Both directions rely on the same escape range, so a change to one needs the
 * same change in the other.
 */
#include "services/files/native_names.h"

#include <cstdint>

namespace StandIn
{

namespace
{

// The length of the valid UTF-8 sequence at p (1 to 4), or 0 when the bytes there are not one.
std::size_t SequenceLength(const unsigned char* p, std::size_t left, uint32_t& codePoint)
{
    const unsigned char lead = p[0];
    std::size_t length;
    uint32_t minimum;
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    // The bytes 80 to BF only continue a sequence, and C0, C1 and F5 to FF occur in no valid one,
    // so they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    else
        return 0;
    if (left < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3F);
    }
    // The bytes E0 80 AF pass the bit tests but decode to 0x2F, below the three-byte minimum of
    // 0x800. Accepting such a long form would give two byte names the same text.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::u16string NameFromBytes(const char* bytes, std::size_t length)
{
    std::u16string out;
    AssignNameFromBytes(out, bytes, length);
    return out;
}

void AssignNameFromBytes(std::u16string& out, const char* bytes, std::size_t length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    // ASCII names, most of them, widen unit by unit.
    std::size_t ascii = 0;
    while (ascii < length && p[ascii] < 0x80)
        ++ascii;
    out.resize(ascii);
    for (std::size_t i = 0; i < ascii; ++i)
        out[i] = static_cast<char16_t>(p[i]);
    if (ascii == length)
        return;
    // One unit per byte is the upper bound: an escaped byte gives one unit and a four-byte
    // sequence gives two.
    out.reserve(length);
    for (std::size_t i = ascii; i < length;)
    {
        uint32_t codePoint = 0;
        const std::size_t n = SequenceLength(p + i, length - i, codePoint);
        // Bytes that are no UTF-8, and the UTF-8 of the escapes' own code points, are carried byte by
        // byte: a name made of bytes never reads like another.
        if (n == 0 || (codePoint >= 0xF800 && codePoint <= 0xF8FF))
        {
            const std::size_t escaped = n == 0 ? 1 : n;
            // A lone E9 becomes U+F8E9. The valid bytes EF A2 80, which decode to U+F880, become
            // U+F8EF, U+F8A2 and U+F880.
            for (std::size_t k = 0; k < escaped; ++k)
                out += static_cast<char16_t>(0xF800 + p[i + k]);
            i += escaped;
            continue;
        }
        if (codePoint >= 0x10000)
        {
            // U+1F600 leaves 0xF600 here and gives the pair D83D DE00.
            codePoint -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
            out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        }
        else
            out += static_cast<char16_t>(codePoint);
        i += n;
    }
}

std::u16string NameFromBytes(const std::string& bytes)
{
    return NameFromBytes(bytes.data(), bytes.size());
}

std::string NameBytes(const char16_t* text)
{
    std::string out;
    // The text must not be null and ends at its first zero unit.
    for (const char16_t* p = text; *p; ++p)
    {
        uint32_t unit = *p;
        // Starts at U+F880 because only bytes of 0x80 and above are escaped.
        if (unit >= 0xF880 && unit <= 0xF8FF)
        {
            out += static_cast<char>(unit - 0xF800);
            continue;
        }
        // Reading p[1] stays within the text, since at worst it is the terminating zero.
        if (unit >= 0xD800 && unit <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
        {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (unit < 0x80)
            out += static_cast<char>(unit);
        else if (unit < 0x800)
        {
            out += static_cast<char>(0xC0 | (unit >> 6));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
        else if (unit < 0x10000)
        {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (unit >> 18));
            out += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

std::string NameBytes(const std::u16string& text)
{
    return NameBytes(text.c_str());
}

} // namespace StandIn
