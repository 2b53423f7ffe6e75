#pragma once

#include <string>

namespace Common
{

// One line of a "/proc/self/mountinfo" table, escapes decoded.
struct MountInfoLine
{
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;
    std::string mountPoint;
    std::string fileSystem;
    std::string source;
};

// Longest text of one field; longer fields are cut there.
constexpr std::size_t kMountFieldMax = 4095;

// Replaces the table escapes \040, \011, \012 and \134 and a doubled backslash in place; any other
// backslash stays.
void DecodeMountEscapes(std::string& text);

// Reads "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS ... - TYPE SOURCE ..."; false when the line does
// not have that shape.
bool ParseMountInfoLine(const std::string& line, MountInfoLine& out);

} // namespace Common
