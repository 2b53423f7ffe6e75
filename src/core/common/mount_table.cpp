/*
 * Splits one mountinfo line into its fields and undoes the escapes in the four text fields.
 */
#include "core/common/mount_table.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Common
{

void DecodeMountEscapes(std::string& text)
{
    static const struct
    {
        const char* escape;
        char byte;
    } kEscapes[] = {{"\\040", ' '}, {"\\011", '\t'}, {"\\012", '\n'}, {"\\134", '\\'}, {"\\\\", '\\'}};
    // Each step writes one byte and reads one or more, so out never passes in. Decoded bytes are
    // not scanned again: "\134040" becomes the text "\040", not a space.
    std::size_t out = 0;
    for (std::size_t in = 0; in < text.size();)
    {
        bool decoded = false;
        if (text[in] == '\\')
        {
            for (const auto& escape : kEscapes)
            {
                const std::size_t length = std::strlen(escape.escape);
                if (text.compare(in, length, escape.escape) == 0)
                {
                    text[out++] = escape.byte;
                    in += length;
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded)
            text[out++] = text[in++];
    }
    text.resize(out);
}

bool ParseMountInfoLine(const std::string& line, MountInfoLine& out)
{
    std::vector<char> first(kMountFieldMax + 1), second(kMountFieldMax + 1);
    // The skipped fields do not count towards sscanf's result, so an offset still at 0 is what
    // reveals a missing options field.
    int offset = 0;
    // The field widths below are kMountFieldMax.
    if (std::sscanf(line.c_str(), "%*i %*i %u:%u %4095s %4095s %*s%n", &out.major, &out.minor, first.data(),
                    second.data(), &offset) < 4 ||
        offset == 0)
        return false;
    // A varying number of optional fields may precede the separator, so it is searched for from
    // the end of the options.
    const char* separator = std::strstr(line.c_str() + offset, " - ");
    if (!separator)
        return false;
    // Copied before the second scan reuses both buffers. If that scan fails, out is left partly
    // filled.
    out.root = first.data();
    out.mountPoint = second.data();
    if (std::sscanf(separator + 3, "%4095s %4095s", first.data(), second.data()) < 2)
        return false;
    out.fileSystem = first.data();
    out.source = second.data();
    // Decoding comes last because a decoded space would have split its field in the scans.
    for (std::string* text : {&out.root, &out.mountPoint, &out.fileSystem, &out.source})
        DecodeMountEscapes(*text);
    return true;
}

} // namespace Common
