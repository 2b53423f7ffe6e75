/*
 * Checks the text written for an error argument: message, code, properties and location, then the
 * same for its causes. Errors with a plain message cover the usual layout, and records from the
 * property helper cover values that are empty, negative or not ASCII. The remaining tests pin what
 * happens with no error, with arguments of other types and with a Guid.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "core/common/guid.h"
#include "core/strings/strings.h"
#include "support/property_error.h"
#include "text_format/format_helpers.h"

namespace TextFormatTest
{
namespace
{

using Common::Error;

// With a path present, the location is written as function, path and line; the number 0x2a does
// not appear in the expected text.
constexpr Common::LineTag kTag{0x2a, "enterprise/rest_api/x.cpp", "Handle", 42};

// A record of a kind of its own: a property of each sort, empty ones too.
Error MakePropertyError(uint32_t code, const Common::LineTag& tag)
{
    // The order of the names is the order of the lines expected in the output.
    return TestSupport::MakePropertyError(code, tag, "field,none,uri,blank,status,delta");
}

// Turns each byte into one UTF-16 unit without decoding, which suits ASCII text.
Common::String Widened(const std::string& text) { return Common::String(text.begin(), text.end()); }

TEST(ErrorSubformatTest, WritesMessageCodePropertiesAndLocation)
{
    const Error error = Error::CreateWithMessage(0x2900002, "Bad parameter", kTag);
    EXPECT_EQ(Format(u"{0,error}", {error}),
              (Formatted{u"Bad parameter\n"
                         u"    Error: 0x2900002\n"
                         u"    $module = \"korvel_lxa64_43043\"\n"
                         u"    Handle : enterprise/rest_api/x.cpp(42)",
                         0}));
    // Text after the name changes nothing, and an error without a format name is written the same
    // way.
    EXPECT_EQ(Format(u"{0,error,ignored}", {error}), Format(u"{0}", {error}));
}

TEST(ErrorSubformatTest, PropertySortsAndTagWithoutFileName)
{
    const Error error = MakePropertyError(0x290000b, Common::LineTag{0xABC0001, nullptr, "Fn", 1});
    EXPECT_EQ(Format(u"{0}", {error}).text, u"props\n"
                                            u"    Error: 0x290000B\n"
                                            u"    field = \"n\u00e4me\",\n"
                                            u"    none = ,\n"
                                            u"    uri = \"/caf\u00c3\u00a9\",\n"
                                            u"    blank = ,\n"
                                            u"    status = 404 (0x194),\n"
                                            u"    delta = -1 (0xFFFFFFFFFFFFFFFF)\n"
                                            u"    Tag: 0xABC0001");
}

TEST(ErrorSubformatTest, WritesTheChainUpToACauseOfCodeZero)
{
    Error error = Error::CreateWithMessage(0x40011, "Cannot open", kTag);
    Common::AddPosixError(error, ENOENT);
    // This location is not chosen by the test, so it is read back from the record instead of being
    // spelled out below.
    const Common::LineTag posixTag = error.Cause().Head()->tag;
    // If the walk went on to this cause, its message "props" would appear in the output.
    Error zero = MakePropertyError(0, kTag);
    zero.SetCause(Error::Create(0x40013, kTag)); // never reached
    Error tail = error.Cause();
    tail.SetCause(zero);
    EXPECT_EQ(Format(u"{0}", {error}).text,
              u"Cannot open\n"
              u"    Error: 0x40011\n"
              u"    $module = \"korvel_lxa64_43043\"\n"
              u"    Handle : enterprise/rest_api/x.cpp(42)\n" +
                  Widened(std::strerror(ENOENT)) +
                  u"\n"
                  u"    Error: 0xFFF1\n"
                  u"    code = 2 (0x2),\n"
                  u"    $module = \"korvel_lxa64_43043\"\n"
                  u"    " +
                  Widened(posixTag.function) + u" : " + Widened(posixTag.path) + u"(" +
                  Widened(std::to_string(posixTag.line)) + u")");
}

TEST(ErrorSubformatTest, NoErrorAndOtherKinds)
{
    // Even an empty error writes its layout: a blank message line, code 0 and, lacking a path, tag
    // 0.
    EXPECT_EQ(Format(u"{0,error}", {Error()}), (Formatted{u"\n    Error: 0x0\n    Tag: 0x0", 0}));
    EXPECT_EQ(Format(u"<{0,error}>", {int64_t{5}}), (Formatted{u"<>", 1}));
    EXPECT_EQ(Format(u"<{0,error}>", {Common::String(u"e")}), (Formatted{u"<>", 1}));
}

TEST(GuidFormatTest, PlaceholderWithoutNameWritesUpperCaseText)
{
    Common::Guid guid{};
    // Parsed from lower case, so the upper case expected below comes from the formatter.
    ASSERT_TRUE(Common::Guid::Parse(guid, "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"));
    EXPECT_EQ(Format(u"[{0}]", {guid}), (Formatted{u"[0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D]", 0}));
    EXPECT_EQ(Format(u"<{0,error}>", {guid}), (Formatted{u"<>", 1}));
}

} // namespace
} // namespace TextFormatTest
