#pragma once

#include <cstdint>

namespace Http
{

// The 8-bit method number.
enum Method : uint8_t
{
    kGet = 0,
    kHead = 1,
    kPost = 2,
    kPut = 3,
    kDelete = 4,
    kMkcol = 5,
    kCopy = 6,
    kMove = 7,
    kOptions = 8,
    kPropfind = 9,
    kProppatch = 10,
    kLock = 11,
    kUnlock = 12,
    kTrace = 13,
    kConnect = 14,
    kPatch = 15,
};

// The method's name, "UNKNOWN" for a number outside the table.
inline const char* MethodText(uint8_t method)
{
    static const char* const names[] = {"GET",  "HEAD",  "POST",     "PUT",       "DELETE", "MKCOL",
                                        "COPY", "MOVE",  "OPTIONS",  "PROPFIND",  "PROPPATCH", "LOCK",
                                        "UNLOCK", "TRACE", "CONNECT", "PATCH"};
    return method <= kPatch ? names[method] : "UNKNOWN";
}

} // namespace Http
