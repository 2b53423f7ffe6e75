/*
 * Compares pairs of units with UnitsEqual, which takes their traits into account, and ValuesEqual,
 * which leaves the traits of the two units themselves aside. The units come from the kit's
 * factories, and a table states both answers for each pair. The tests after it cover what depends
 * on identity, on the side a unit stands on, or on how far an array is walked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "enterprise/common/por/equality.h"
#include "por/kit.h"

namespace
{

using namespace PorKit;
using Por::Util::UnitsEqual;
using Por::Util::ValuesEqual;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case
{
    const char* what;
    UnitPtr a;
    UnitPtr b;
    bool units;  // UnitsEqual
    bool values; // ValuesEqual
};

// The GUIDs differ at most in the last byte of the last field, so a comparison that stops early
// would take GuidOf(11) and GuidOf(12) for equal.
Common::Guid GuidOf(uint8_t last)
{
    Common::Guid guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, last}};
    return guid;
}

TEST(Equality, Table)
{
    const Common::LineTag tag = Common::MakeLineTag("tests/por", "Test", 1);
    std::vector<Case> cases;
    auto add = [&](const char* what, UnitPtr a, UnitPtr b, bool units, bool values) {
        cases.push_back({what, std::move(a), std::move(b), units, values});
    };
    add("nil and nil", Nil(), Nil(), true, true);
    add("NaN and NaN", Double(kNaN), Double(kNaN), false, false);
    add("+0 and -0", Double(0.0), Double(-0.0), true, true);
    add("byte 1 and word 1", Byte(1), Word(1), false, false);
    add("sdword 1 and 2", Sdword(1), Sdword(2), false, false);
    add("booleans", Bool(true), Bool(true), true, true);
    add("blobs of one length", Blob({1, 2}), Blob({1, 3}), false, false);
    add("a blob and its prefix", Blob({1, 2}), Blob({1}), false, false);
    add("empty blobs", Blob({}), Blob({}), true, true);
    add("guids", GuidUnit(GuidOf(11)), GuidUnit(GuidOf(11)), true, true);
    add("guids differing in Data4", GuidUnit(GuidOf(11)), GuidUnit(GuidOf(12)), false, false);
    add("strings", Str(u"ab"), Str(u"ab"), true, true);
    add("strings by case", Str(u"ab"), Str(u"aB"), false, false);
    // The codes agree and x has no value on either side. The name after the last comma takes no
    // part, so neither "last" against "other" nor the value 1 matters.
    add("errors by their comparison", ErrorUnit(ChosenError(5, "x,last", {{"last", "i:1"}})),
        ErrorUnit(ChosenError(5, "x,other")), true, true);
    add("errors of other codes", ErrorUnit(Common::Error::Create(5, tag)), ErrorUnit(Common::Error::Create(6, tag)),
        false, false);
    // Repeats do not count: every trait on one side has a match on the other, although one side
    // holds one trait and the other two.
    add("traits {x=1} and {x=1, x=1}", With(Nil(), "x", Sdword(1)), With(With(Nil(), "x", Sdword(1)), "x", Sdword(1)),
        true, true);
    add("traits {x=1} and {x=1, y=2}", With(Nil(), "x", Sdword(1)), With(With(Nil(), "x", Sdword(1)), "y", Sdword(2)),
        false, true);
    add("traits {x=1} and {x=2}", With(Nil(), "x", Sdword(1)), With(Nil(), "x", Sdword(2)), false, true);
    add("traits in another order", With(With(Nil(), "x", Sdword(1)), "y", Sdword(2)),
        With(With(Nil(), "y", Sdword(2)), "x", Sdword(1)), true, true);
    add("arrays [1, 2] and [1, 2, 3]", Array(Sdword(1), Sdword(2)), Array(Sdword(1), Sdword(2), Sdword(3)), false,
        false);
    add("empty arrays", Array(), Array(), true, true);
    // Only the outermost traits are left aside by ValuesEqual. The trait "t" on the element 1
    // makes the two arrays differ.
    add("element traits count under ValuesEqual", Array(With(Sdword(1), "t", Nil())), Array(Sdword(1)), false, false);
    add("composites {x:1} and {x:1, y:2}", Composite(Prop("x", Sdword(1))),
        Composite(Prop("x", Sdword(1)), Prop("y", Sdword(2))), false, false);
    add("composites in any order", Composite(Prop("x", Sdword(1)), Prop("y", Sdword(2))),
        Composite(Prop("y", Sdword(2)), Prop("x", Sdword(1))), true, true);
    add("a unit visiting nothing", Nothing(), Nothing(), false, false);
    add("nothing against nil", Nothing(), Nil(), false, false);
    add("nil against nothing", Nil(), Nothing(), false, false);
    for (const Case& c : cases)
    {
        EXPECT_EQ(UnitsEqual(*c.a, *c.b), c.units) << c.what;
        // UnitsEqual is asked both ways round. ValuesEqual is checked in the given order only,
        // since repeated property names can make its answer depend on the side.
        EXPECT_EQ(UnitsEqual(*c.b, *c.a), c.units) << c.what << " (reversed)";
        EXPECT_EQ(ValuesEqual(*c.a, *c.b), c.values) << c.what;
    }
}

TEST(Equality, AUnitEqualsItselfWithoutALookAtItsValue)
{
    const UnitPtr nan = Double(kNaN);
    EXPECT_TRUE(UnitsEqual(*nan, *nan));
    // UnitsEqual answers true for one and the same object before looking at the value, whereas
    // ValuesEqual compares the numbers, and NaN is not equal to itself.
    EXPECT_FALSE(ValuesEqual(*nan, *nan));
    const UnitPtr nothing = Nothing();
    EXPECT_TRUE(UnitsEqual(*nothing, *nothing));
}

TEST(Equality, EachLeftPropertyMeetsTheFirstRightPropertyOfItsName)
{
    const UnitPtr repeated = Composite(Prop("x", Sdword(1)), Prop("x", Sdword(2)));
    const UnitPtr single = Composite(Prop("x", Sdword(1)));
    // The left x=1 meets the first right x, which is also 1. The second right x=2 is not looked
    // at, and the differing number of properties does not decide.
    EXPECT_TRUE(ValuesEqual(*single, *repeated));
    // Now the left side has x=1 and x=2, and both meet the single right x=1, so the second one
    // fails.
    EXPECT_FALSE(ValuesEqual(*repeated, *single));
}

TEST(Equality, ArraysOfDifferentSizesAreWalkedOverTheirCommonLength)
{
    int accepts = 0;
    // The sizes 1 and 2 already settle the answer, yet the counter shows that the shared first
    // element is still visited.
    EXPECT_FALSE(ValuesEqual(*Array(Counted(Sdword(1), &accepts)), *Array(Sdword(1), Sdword(2))));
    EXPECT_GT(accepts, 0);
}

} // namespace
