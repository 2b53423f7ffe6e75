#pragma once

// What every fuzz target shares: the failed-property stop, quiet safe assertions, input helpers.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/common/error.h"
#include "core/common/string.h"
#include "enterprise/rest_api/common/http_format.h"

// A property that must hold for every input; a failure stops the run with the input saved.
#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::Fuzz::Fail(#condition, __FILE__, __LINE__))

namespace Fuzz
{

[[noreturn]] inline void Fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::abort();
}

// Bad input reports failed consistency checks on purpose; they are answers here, not findings.
inline void SilenceSafeAssertions()
{
    setenv("PELMORA_SAFE_ASSERT", "0", 1);
}

// The input read as a request body that must be an object, as the routes read theirs; false when refused.
inline bool ReadObjectBody(const uint8_t* data, size_t size, Json::Value& body)
{
    try
    {
        body = GetJsonBody(std::string(reinterpret_cast<const char*>(data), size), {Json::objectValue});
        return true;
    }
    catch (const Common::Error&)
    {
        return false;
    }
}

} // namespace Fuzz

// The start-up of a target that silences safe assertions before its first input.
#define FUZZ_QUIET_SAFE_ASSERTIONS()                                                                         \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                       \
    {                                                                                                        \
        ::Fuzz::SilenceSafeAssertions();                                                                     \
        return 0;                                                                                            \
    }

namespace Fuzz
{

// A UTF-16 text of up to `maxUnits` units, two input bytes per unit.
inline Common::String ConsumeText16(FuzzedDataProvider& data, size_t maxUnits)
{
    const std::string bytes = data.ConsumeRandomLengthString(maxUnits * 2);
    Common::String text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(
            static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return text;
}

// The unpadded base64url text of the bytes.
inline std::string Base64Url(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const size_t take = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < take ? static_cast<uint8_t>(bytes[i + k]) : 0u);
        for (size_t k = 0; k <= take; ++k)
            out += kAlphabet[(group >> (18 - 6 * k)) & 63];
    }
    return out;
}

} // namespace Fuzz
