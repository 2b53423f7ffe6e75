/*
 * Pins the text that PrintUnit writes for a unit: a header with type and value, then traits in
 * brackets, then properties or elements, two spaces deeper per level. Small helpers print into a
 * fresh stream and compare whole strings, so spacing and line ends count as well. The last test
 * uses a stream with unusual settings to show that they neither change the text nor get lost.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "enterprise/common/por/printer.h"
#include "por/kit.h"

namespace
{

using namespace PorKit;

std::string Print(const UnitPtr& unit, bool lineEnds = true, const std::string& indent = "")
{
    std::ostringstream out;
    Por::Util::PrintUnit(*unit, indent, out, lineEnds);
    return out.str();
}

// Gives lowercase digits without a prefix, the form in which the printer writes a line tag.
std::string Hex(uint64_t value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

TEST(Printer, TheExample)
{
    const UnitPtr unit = With(Composite(Prop("a", Sdword(5)), Prop("b", Array(Str(u"x"), Nil(), Str(u"z")))),
                              "Searchable", Bool(true));
    EXPECT_EQ(Print(unit), "Root (Composite)\n"
                           "  [Searchable (b) = 1]\n"
                           "  a (i) = 5\n"
                           "  b (Array)\n"
                           "    0 (Common::String) = x\n"
                           "    1 (NIL)\n"
                           "    2 (Common::String) = z\n");
    // Without line ends the indentation is still written, so the runs of spaces are what separates
    // the parts.
    EXPECT_EQ(Print(unit, false), "Root (Composite)  [Searchable (b) = 1]  a (i) = 5  b (Array)    0 (Common::String) = x"
                                  "    1 (NIL)    2 (Common::String) = z");
    // The given indent is put in front of the root line as it is.
    EXPECT_EQ(Print(Sdword(1), true, "> "), "> Root (i) = 1\n");
}

TEST(Printer, ValueTexts)
{
    // The one-letter type names are those of the Itanium C++ ABI, such as h for unsigned char and
    // j for unsigned int. The narrow integers must print as numbers: Byte(200) gives 200, not a
    // character. A string ends at its first zero unit, so ab\0cd prints as ab, and other text is
    // written as UTF-8, where one accented letter takes two bytes.
    const std::pair<UnitPtr, std::string> cases[] = {
        {Nil(), " (NIL)"},
        {Bool(false), " (b) = 0"},
        {Byte(200), " (h) = 200"},
        {Sbyte(-5), " (a) = -5"},
        {Word(65535), " (t) = 65535"},
        {Sword(-2), " (s) = -2"},
        {Dword(4294967295u), " (j) = 4294967295"},
        {Sdword(-7), " (i) = -7"},
        {Qword(18446744073709551615ull), " (y) = 18446744073709551615"},
        {Sqword(-9), " (x) = -9"},
        {Double(0.1), " (d) = 0.1"},
        {Double(100), " (d) = 100"},
        {Double(1.0 / 3), " (d) = 0.3333333333333333"},
        {Double(1e300), " (d) = 1e+300"},
        {Blob({1, 2, 3}), " (Blob) Size = 3"},
        {GuidUnit(Common::Guid{0x0a0b0c0d, 0x0e0f, 0x1011, {0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}}),
         " (Common::Guid) = 0A0B0C0D-0E0F-1011-1213-141516171819"},
        {Str(std::u16string(u"ab\0cd", 5)), " (Common::String) = ab"},
        {Str(u"caf\u00e9"), " (Common::String) = caf\xc3\xa9"},
        {Array(), " (Array)"},
        {Composite(), " (Composite)"},
    };
    for (const auto& [unit, text] : cases)
        EXPECT_EQ(Print(unit), "Root" + text + "\n") << text;
    // Nothing produces no output at all, not even the line end, and a trait on it is dropped as
    // well.
    EXPECT_EQ(Print(Nothing()), "");
    EXPECT_EQ(Print(With(Nothing(), "t", Nil())), "");
}

TEST(Printer, ACompositeTraitStaysOnOneLine)
{
    // The trait's value is printed as if line ends were off, whatever the caller chose, so its own
    // properties and traits keep their indentation but share the line. The closing bracket follows
    // after two more spaces.
    const UnitPtr unit = With(Sdword(1), "t", Composite(Prop("p", With(Sdword(2), "q", Nil()))));
    EXPECT_EQ(Print(unit), "Root (i) = 1\n"
                           "  [t (Composite)    p (i) = 2      [q (NIL)]  ]\n");
    EXPECT_EQ(Print(With(Nil(), "t", Array(Sdword(3)))), "Root (NIL)\n  [t (Array)    0 (i) = 3  ]\n");
}

TEST(Printer, ErrorsAndTheirSubErrors)
{
    const Common::LineTag tag1 = Common::MakeLineTag("tests/por/one", "F", 11);
    const Common::LineTag tag2 = Common::MakeLineTag("tests/por/two", "G", 22);
    const Common::LineTag tag3 = Common::MakeLineTag("tests/por/three", "H", 33);
    Common::Error innermost = Common::Error::CreateWithMessage(3, "third", tag3);
    Common::Error middle = Common::Error::Create(2, tag2);
    // The chain is put together from the innermost error outwards, so each error already has its
    // cause when it is attached.
    middle.SetCause(innermost);
    Common::Error head = Common::Error::CreateWithMessage(1, "first", tag1);
    head.SetCause(middle);
    const UnitPtr unit = With(ErrorUnit(head), "t", Nil());
    // Each cause goes two spaces deeper than the error it belongs to. An error without a message
    // has no Message part, and the unit's traits follow after the whole chain.
    EXPECT_EQ(Print(unit), "Root (Common::Error) Code = 1 LineTag = " + Hex(tag1.id) + " Message = first\n" +
                               "  (SubError) Code = 2 LineTag = " + Hex(tag2.id) + "\n" +
                               "    (SubError) Code = 3 LineTag = " + Hex(tag3.id) + " Message = third\n" +
                               "  [t (NIL)]\n");

    // The chain stops at the first cause of code 0.
    Common::Error stopped = Common::Error::Create(5, tag1);
    // The error with code 6 hangs below the one with code 0, so it is not printed either.
    stopped.SetCause(ChosenError(0, nullptr, {}, Common::Error::Create(6, tag2)));
    EXPECT_EQ(Print(ErrorUnit(stopped)), "Root (Common::Error) Code = 5 LineTag = " + Hex(tag1.id) + "\n");

    EXPECT_EQ(Print(ErrorUnit(Common::Error())), "Root (Common::Error) Code = 0 LineTag = 0\n");

}

// Number formatting, a pending width, fill and alignment the caller left on the stream change no text, and
// the stream is given back as it was found.
TEST(Printer, TheCallersStreamStateShapesNothingAndIsKept)
{
    // Code 10 would show up as 0XA under the stream settings below, and a line tag would change as
    // well.
    const Common::LineTag tag = Common::MakeLineTag("tests/por/one", "F", 11);
    const UnitPtr unit = Composite(Prop("e", ErrorUnit(Common::Error::Create(10, tag))), Prop("n", Sdword(-3)));
    const std::string plain = Print(unit, false);
    // The reference text is checked itself first, so that two equally wrong outputs cannot pass.
    ASSERT_EQ(plain, "Root (Composite)  e (Common::Error) Code = 10 LineTag = " + Hex(tag.id) + "  n (i) = -3");
    std::ostringstream out;
    // A formatted insertion normally uses up the width, padding its text to 60 with stars and
    // resetting the width to 0.
    out << std::hex << std::uppercase << std::showbase << std::showpos << std::left << std::setfill('*')
        << std::setprecision(3) << std::setw(60);
    const std::ios_base::fmtflags flags = out.flags();
    Por::Util::PrintUnit(*unit, "", out, false);
    EXPECT_EQ(out.str(), plain);
    EXPECT_EQ(out.flags(), flags);
    // Still 60, so the width was put back after printing and not just ignored.
    EXPECT_EQ(out.width(), 60);
    EXPECT_EQ(out.fill(), '*');
    EXPECT_EQ(out.precision(), 3);
}

} // namespace
