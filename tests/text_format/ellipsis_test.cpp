/*
 * Checks the two placeholders that shorten a string to a given length. The ellipsis form cuts at
 * the end of the text and, for a negative length, pads with spaces; the path form leaves out
 * folders in the middle. A length that cannot be used leaves the text whole and adds one report.
 */
#include <gtest/gtest.h>

#include "core/strings/strings.h"
#include "text_format/format_helpers.h"

namespace TextFormatTest
{
namespace
{

using TextFormat::Argument;

struct ShorteningCase
{
    Common::String pattern;
    Common::String text;
    Formatted expected;
};

std::ostream& operator<<(std::ostream& out, const ShorteningCase& c)
{
    return out << Strings::ConvertToUtf8(c.pattern) << " with " << Strings::ConvertToUtf8(c.text);
}

TEST(EllipsisSubformatTest, CutsAtWordBoundariesAndPads)
{
    // The three dots count towards the length: "Hello wonderful..." has 18 units, so 18 admits it
    // and 16 falls back to "Hello ...". A first word that is too long is kept whole, even past the
    // limit. Padding counts the output already written: after "ab", -6 adds two spaces to "Hi",
    // not four. With -10 the text is first cut to 9 units, then padded by one.
    const ShorteningCase cases[] = {
        {u"{0,ellipsis,10}", u"Hello wonderful world", {u"Hello ...", 0}},
        {u"{0,ellipsis, 16 }", u"Hello wonderful world", {u"Hello ...", 0}},
        {u"{0,ellipsis,18}", u"Hello wonderful world", {u"Hello wonderful...", 0}},
        {u"{0,ellipsis,10}", u"Hello", {u"Hello", 0}},
        {u"{0,ellipsis,11}", u"Hello world", {u"Hello world", 0}},
        {u"{0,ellipsis,8}", u"Extraordinary words", {u"Extraordinary...", 0}},
        {u"{0,ellipsis,4}", u"Hello wonderful world", {u"Hello wonderful world", 0}},
        {u"{0,ellipsis,-12}", u"Hi", {u"Hi          ", 0}},
        {u"ab{0,ellipsis,-6}|", u"Hi", {u"abHi  |", 0}},
        {u"{0,ellipsis,-10}", u"Hello wonderful world", {u"Hello ... ", 0}},
        {u"{0,ellipsis,wide}", u"Hello wonderful world", {u"Hello wonderful world", 1}},
        {u"{0,ellipsis,-2147483648}", u"Hi", {u"Hi", 1}},
        {u"{0,ellipsis,-100000}", u"Hi", {u"Hi", 1}},
    };
    for (const ShorteningCase& c : cases)
        EXPECT_EQ(Format(c.pattern, {c.text}), c.expected) << c;
}

TEST(PathEllipsisSubformatTest, LeavesOutFoldersInTheMiddle)
{
    // 35 units long, so the length 35 below leaves it whole.
    const Common::String docs = u"C:\\Users\\john\\Documents\\report.docx";
    // The first fit wins, not the longest: 30 would also admit "C:\Users\john\...\report.docx"
    // with 29 units, but the 28-unit result is tried earlier. When nothing fits, the shortest form
    // is written anyway, 18 units for a limit of 10.
    const ShorteningCase cases[] = {
        // the first pair whose output has at most L units: 24 units fit in 24, not in 23
        {u"{0,path_ellipsis,24}", docs, {u"C:\\Users\\...\\report.docx", 0}},
        {u"{0,path_ellipsis,23}", docs, {u"C:\\...\\report.docx", 0}},
        {u"{0,path_ellipsis,30}", docs, {u"C:\\...\\Documents\\report.docx", 0}},
        {u"{0,path_ellipsis,10}", docs, {u"C:\\...\\report.docx", 0}},
        {u"{0,path_ellipsis,35}", docs, {docs, 0}},
        {u"{0,path_ellipsis,20}", u"/home/user/projects/src/main.cpp", {u"/.../src/main.cpp", 0}},
        {u"{0,path_ellipsis,6}", u"a/b\\c/d", {u"a/.../d", 0}},
        {u"{0,path_ellipsis,3}", u"/a/b", {u"/a/b", 0}},
        {u"{0,path_ellipsis,-1}", docs, {docs, 1}},
    };
    for (const ShorteningCase& c : cases)
        EXPECT_EQ(Format(c.pattern, {c.text}), c.expected) << c;
}

TEST(EllipsisSubformatTest, OnlyStringsAreShortened)
{
    // The number has 12 digits, more than the limit of 10, so treating it as text would leave
    // digits between the brackets.
    for (const Common::String name : {u"ellipsis", u"path_ellipsis"})
        EXPECT_EQ(Format(u"<{0," + name + u",10}>", {int64_t{123456789012}}), (Formatted{u"<>", 1}));
}

} // namespace
} // namespace TextFormatTest
