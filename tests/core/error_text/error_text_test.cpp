/*
 * Compares the text that FormatErrorText produces for whole error chains with literal strings,
 * along with the short form of a line tag. A record is printed as its code and message, the source
 * ID, the parts of the position it has, and then its listed properties; its cause follows after a
 * bare "|" line. The expected strings are exact, so the order of lines, the prefixes and the
 * absence of a final newline all count.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/common/error.h"
#include "core/common/error_text.h"
#include "enterprise/common/runtime/component_registry.h"
#include "core/strings/strings.h"
#include "support/property_error.h"

namespace
{

using Common::Error;

// The ID is written by hand, so expected texts can spell out 0x2a. Tags made by library code need
// their ID computed with MakeLineTag.
constexpr Common::LineTag kTag{0x2a, "enterprise/rest_api/x", "Fn", 7};

std::string Rendered(const Error& error)
{
    return Strings::ConvertToUtf8(Common::FormatErrorText(error));
}

std::string Hex(uint64_t value)
{
    // The longest result is "0x", 16 digits and the terminator, 19 bytes in all, so 24 never
    // truncates.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// A record of a kind of its own, with a property of each sort and an empty name in its list.
Error MakePropertyError(uint32_t code, const Common::LineTag& tag)
{
    // The formatter prints properties in the order of this list. It does not name $module, so
    // these records show no $module line.
    return TestSupport::MakePropertyError(code, tag, "field,uri,,status");
}

TEST(ErrorText, NoErrorIsTheNoErrorText)
{
    EXPECT_EQ(Rendered(Error()), "No error.");
    // Here the text depends on the code: an error made with code 0 prints like an empty one, and
    // its properties are left out.
    EXPECT_EQ(Rendered(MakePropertyError(0, kTag)), "No error.");
}

TEST(ErrorText, MultiLineMessageKeepsThePrefixOnEachLine)
{
    const Error error = Error::CreateWithMessage(0x2900002, "a\nb", kTag);
    EXPECT_EQ(Rendered(error), "Error 0x2900002: a\n"
                               "| b\n"
                               "| Source ID: 0x2a\n"
                               "| File: enterprise/rest_api/x:7\n"
                               "| Function: Fn\n"
                               "| $module: korvel_lxa64_43043");
}

TEST(ErrorText, PosixCauseFollowsTheHeadWithItsCode)
{
    Error error = Error::CreateWithMessage(0x40011, "Cannot open", kTag);
    Common::AddPosixError(error, ENOENT);
    // The ID is derived from path, function and line, so all three must match the tag that
    // AddPosixError stores, including the path without its extension.
    const std::string posixId = Hex(Common::MakeLineTag("core/common/error", "AddPosixError", 346).id);
    // Integer properties print in hex, so ENOENT, which is 2 on Linux, appears as "code: 0x2". The
    // message is taken from strerror to follow the platform's wording.
    EXPECT_EQ(Rendered(error), "Error 0x40011: Cannot open\n"
                               "| Source ID: 0x2a\n"
                               "| File: enterprise/rest_api/x:7\n"
                               "| Function: Fn\n"
                               "| $module: korvel_lxa64_43043\n"
                               "|\n"
                               "| Caused by 0xfff1: " +
                                   std::string(std::strerror(ENOENT)) +
                                   "\n"
                                   "| Source ID: " +
                                   posixId +
                                   "\n"
                                   "| File: core/common/error:346\n"
                                   "| Function: AddPosixError\n"
                                   "| code: 0x2\n"
                                   "| $module: korvel_lxa64_43043");
}

TEST(ErrorText, LocalisedCauseAndRecordsWithoutPosition)
{
    // With no path and no function the File and Function lines are dropped, but the source ID is
    // printed even when it is 0. The empty property name still gets its line, "| : 0x0", and
    // status 404 shows as 0x194.
    Error error = MakePropertyError(0x290000b, Common::LineTag{0, nullptr, nullptr, 0});
    error.SetCause(Runtime::MakeBadCastError(146, "N14FileManagement19FileManagerInternalE"));
    const std::string castId =
        Hex(Common::MakeLineTag("enterprise/common/runtime/component_registry", "MakeBadCastError", 76).id);
    EXPECT_EQ(Rendered(error),
              "Error 0x290000b: props\n"
              "| Source ID: 0x0\n"
              "| field: n\xc3\xa4me\n"
              "| uri: /caf\xc3\xa9\n"
              "| : 0x0\n"
              "| status: 0x194\n"
              "|\n"
              "| Caused by 0x17e0019: The component with ID 146 does not provide the interface "
              "N14FileManagement19FileManagerInternalE.\n"
              "| Source ID: " +
                  castId +
                  "\n"
                  "| File: enterprise/common/runtime/component_registry:76\n"
                  "| Function: MakeBadCastError\n"
                  "| $module: korvel_lxa64_43043");
}

TEST(ErrorText, CauseOfCodeZeroEndsTheText)
{
    Error error = Error::Create(0x2900003, Common::LineTag{1, "p", nullptr, 3});
    // Unlike Error::Create(0), this gives a real record whose code is 0. On an empty Error,
    // SetCause would simply take over record 0x40011, and the text would go on to show it.
    Error zero = MakePropertyError(0, kTag);
    zero.SetCause(Error::Create(0x40011, kTag)); // never reached
    error.SetCause(zero);
    EXPECT_EQ(Rendered(error), "Error 0x2900003\n"
                               "| Source ID: 0x1\n"
                               "| File: p:3\n"
                               "| $module: korvel_lxa64_43043");
}

TEST(LineTagText, ShowsThePartsTheTagHas)
{
    const std::pair<Common::LineTag, const char*> cases[] = {
        {{42, "core/x", "Fn", 7}, "0x2a, core/x:7, Fn"},
        {{42, nullptr, nullptr, 7}, "0x2a"},
        {{0xabcdef0000000001ull, "core/x", nullptr, 1}, "0xabcdef0000000001, core/x:1"},
        {{0, nullptr, "Fn", 0}, "0x0, Fn"},
    };
    for (const auto& [tag, text] : cases)
        EXPECT_EQ(Common::LineTagToString(tag), text);
    // The largest 64-bit value, 2^64 - 1, would show a conversion that passes through a signed or
    // narrower type.
    EXPECT_EQ(Common::UInt64ToString(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(Common::UInt64ToHexString(0xFFFFFFFFFFFFFFFFull), "0xffffffffffffffff");
}

} // namespace
