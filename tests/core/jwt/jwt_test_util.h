/*
 * Builds compact tokens from JSON texts and turns thrown errors into values whose fields can be
 * compared one by one. Token encodes header and payload with Base64Url and appends the signature
 * as it stands. ErrorOf runs a call and returns what it threw, in the form ExpectFailure takes to
 * check it against one row of expectations.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/resources.h"

namespace JwtTest
{

inline std::string Base64Url(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    // Adding to i instead of subtracting from the unsigned size keeps inputs shorter than three
    // bytes out of the loop.
    for (; i + 2 < bytes.size(); i += 3)
    {
        // The uint8_t casts stop bytes from 0x80 up from being sign-extended over their
        // neighbours. "Man" gives 0x4D616E, split into 19, 22, 5, 46: "TWFu".
        const uint32_t group =
            uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += kAlphabet[(group >> shift) & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0)
    {
        // One byte left gives two characters, two give three, and no '=' is added: "M" becomes
        // "TQ".
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2)
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        if (rest == 2)
            out += kAlphabet[(group >> 6) & 63];
    }
    return out;
}

inline std::string Base64Url(const std::vector<uint8_t>& bytes)
{
    return Base64Url(std::string(bytes.begin(), bytes.end()));
}

// A compact token from the JSON texts of header and payload.
inline std::string Token(const std::string& header, const std::string& payload,
                         const std::string& signature = "")
{
    return Base64Url(header) + "." + Base64Url(payload) + "." + signature;
}

// The error a call throws; the no-error value when it returns.
template <typename Call> Common::Error ErrorOf(Call&& call)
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

// What a failure table row expects of the head record.
struct Expected
{
    uint32_t code;
    uint32_t message; // localised message number, 0 for none
    const char* function;
    uint32_t line;
    uint32_t cause = 0; // code of the cause record, 0 for none
};

inline void ExpectFailure(const Common::Error& error, const Expected& expected, const char* unit)
{
    // A failed ASSERT leaves this function, so Head() is not read on a value without an error.
    ASSERT_TRUE(error.Failed());
    EXPECT_EQ(error.Code(), expected.code);
    const Common::LineTag& tag = error.Head()->tag;
    EXPECT_STREQ(tag.path, unit);
    EXPECT_STREQ(tag.function, expected.function);
    EXPECT_EQ(tag.line, expected.line);
    if (expected.message)
        EXPECT_EQ(error.Message(), Common::String(Resources::GetText(expected.message)));
    else
        EXPECT_TRUE(error.Message().empty());
    EXPECT_EQ(error.Cause().Code(), expected.cause);
}

} // namespace JwtTest
