#pragma once

#include <string>

#include "core/common/error.h"

namespace RestTest
{

// The head record's message, each UTF-16 unit below 0x100 as one byte (the messages here are 8-bit).
inline std::string MessageOf(const Common::Error& error)
{
    std::string text;
    for (char16_t unit : error.Message())
        text.push_back(static_cast<char>(unit));
    return text;
}

// The Common::Error that the call throws; empty when it throws none.
template <typename Call>
Common::Error ErrorOf(Call call)
{
    try
    {
        call();
    }
    catch (const Common::Error& error)
    {
        return error;
    }
    return Common::Error();
}

} // namespace RestTest
