#pragma once

#include <cstdint>

namespace Common
{

// Where an error was made or a line was logged. The id is a constant of the source file plus the line.
struct LineTag
{
    uint64_t id;
    const char* path;
    const char* function;
    uint32_t line;
};

constexpr uint64_t SourceFileId(const char* path)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (; *path; ++path)
        hash = (hash ^ static_cast<unsigned char>(*path)) * 0x100000001b3ull;
    return hash & ~0xFFFFFull; // leaves room for the line number
}

constexpr LineTag MakeLineTag(const char* path, const char* function, uint32_t line)
{
    return LineTag{SourceFileId(path) + line, path, function, line};
}

} // namespace Common

// The position of the code that uses it.
#define COMMON_LINE_TAG() ::Common::MakeLineTag(__FILE__, __func__, __LINE__)
