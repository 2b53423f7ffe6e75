/*
 * Checks the order that CompareErrors gives to pairs of errors, through one table of cases. Plain
 * errors come from Common::Error::Create, while ChosenError supplies errors whose property names,
 * values and cause are picked freely. The cases follow the order of the decision: code, then
 * cause, then the error's own named properties, one after another.
 */
#include <gtest/gtest.h>

#include "enterprise/common/por/error_compare.h"
#include "por/kit.h"

namespace
{

using namespace PorKit;
using Por::Util::CompareErrors;

constexpr Common::LineTag kTag = Common::MakeLineTag("tests/por", "Test", 1);

struct Case
{
    const char* what;
    Common::Error a;
    Common::Error b;
    // Compared exactly, so CompareErrors has to return -1, 0 or 1 and not just a number of the
    // right sign.
    int expected;
};

// Names are read from a comma-separated list, and a name counts only if a comma follows it. That
// is why many lists end in an extra name such as $module: "code,$module" compares code alone, and
// "$module" compares nothing.
TEST(CompareErrors, Table)
{
    const Common::Error cause2 = Common::Error::Create(2, kTag);
    const Common::Error cause3 = Common::Error::Create(3, kTag);
    // Integers sort the larger first, so 2 against 3 gives 1, while codes sort the smaller first.
    // In the stored-bytes case U+0100 is held as 00 01 and U+00FF as FF 00, so the first byte puts
    // the larger character first. A value "w:" or "s:" is present but empty, which differs from an
    // absent one and decides the "only a" and "only b" cases. One name may carry values of several
    // kinds, as "p" does, to show which kind is asked first.
    const Case cases[] = {
        {"empty against code 0", Common::Error(), ChosenError(0, "x,$module"), 0},
        {"smaller code first", Common::Error::Create(5, kTag), Common::Error::Create(7, kTag), -1},
        {"larger code after", Common::Error::Create(7, kTag), Common::Error::Create(5, kTag), 1},
        {"codes as unsigned", Common::Error::Create(0x80000000u, kTag), Common::Error::Create(1, kTag), 1},
        {"causes decide", ChosenError(9, "$module", {}, cause3), ChosenError(9, "$module", {}, cause2), 1},
        {"a missing cause is code 0", ChosenError(9, "$module"), ChosenError(9, "$module", {}, cause2), -1},
        {"causes before own properties",
         ChosenError(9, "code,$module", {{"code", "i:1"}}, cause2),
         ChosenError(9, "code,$module", {{"code", "i:9"}}, cause3), -1},
        {"a cause's properties before the error's own",
         ChosenError(9, "code,$module", {{"code", "i:1"}}, ChosenError(2, "code,$module", {{"code", "i:5"}})),
         ChosenError(9, "code,$module", {{"code", "i:9"}}, ChosenError(2, "code,$module", {{"code", "i:3"}})), -1},
        {"integers: the larger first", ChosenError(9, "code,$module", {{"code", "i:2"}}),
         ChosenError(9, "code,$module", {{"code", "i:3"}}), 1},
        {"integers: equal", ChosenError(9, "code,$module", {{"code", "i:3"}}),
         ChosenError(9, "code,$module", {{"code", "i:3"}}), 0},
        {"only $module: never compared", Common::Error::Create(9, kTag), ChosenError(9, "$module"), 0},
        {"names differ", ChosenError(9, "code,$module"), ChosenError(9, "field,$module"), -1},
        {"name prefix first", ChosenError(9, "ab,$module"), ChosenError(9, "abc,$module"), -1},
        {"only a names properties", ChosenError(9, "$module"), ChosenError(9, nullptr), 1},
        {"only b names properties", ChosenError(9, nullptr), ChosenError(9, "$module"), -1},
        {"neither names properties", ChosenError(9, nullptr), ChosenError(9, nullptr), 0},
        {"a comma left only in a", ChosenError(9, "x,y,last"), ChosenError(9, "x,last"), 1},
        {"a comma left only in b", ChosenError(9, "x,last"), ChosenError(9, "x,y,last"), -1},
        {"the last name takes no part", ChosenError(9, "x,last", {{"last", "i:1"}}),
         ChosenError(9, "x,other", {{"other", "i:2"}}), 0},
        {"wide: fewer units first", ChosenError(9, "p,$m", {{"p", "w:zz"}}), ChosenError(9, "p,$m", {{"p", "w:aaa"}}), -1},
        {"wide: stored bytes, low byte first", ChosenError(9, "p,$m", {{"p", "w:\xc4\x80"}}),
         ChosenError(9, "p,$m", {{"p", "w:\xc3\xbf"}}), -1},
        {"wide: only a has text", ChosenError(9, "p,$m", {{"p", "w:"}, {"p", "i:0"}}), ChosenError(9, "p,$m", {{"p", "s:a"}}), 1},
        {"wide before 8-bit and integer", ChosenError(9, "p,$m", {{"p", "w:b"}, {"p", "i:5"}}),
         ChosenError(9, "p,$m", {{"p", "w:a"}, {"p", "i:1"}}), 1},
        {"8-bit by strcmp", ChosenError(9, "p,$m", {{"p", "s:a"}}), ChosenError(9, "p,$m", {{"p", "s:b"}}), -1},
        {"8-bit: only b", ChosenError(9, "p,$m", {{"p", "i:1"}}), ChosenError(9, "p,$m", {{"p", "s:"}}), -1},
        {"equal values go on to the next name", ChosenError(9, "p,q,$m", {{"p", "s:a"}, {"q", "i:1"}}),
         ChosenError(9, "p,q,$m", {{"p", "s:a"}, {"q", "i:2"}}), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareErrors(c.a, c.b), c.expected) << c.what;
}

} // namespace
