/*
 * Pins the order that Compare and Less put on units: type first, then value, then traits, with
 * special rules for properties and traits found on one side only. A table of pairs is run in both
 * directions where the order is symmetric. Further tests count visits to show which values are
 * looked at, and count heap allocations through replaced global operators to show that scalars,
 * strings and blobs are compared without any.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include "enterprise/common/por/ordering.h"
#include "por/kit.h"

// Counts the allocations of the whole program while counting is on. The replaced operators pair
// malloc with free, which the compiler cannot see through the inlined calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace
{
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
} // namespace

// A request for zero bytes becomes one byte, because malloc may return null for zero while
// operator new must not. The default operator new[] forwards here, so array allocations are
// counted as well.
void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
// The blocks come from malloc, so they have to go back through free; a null pointer is harmless
// there.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace
{

using namespace PorKit;
using Por::Util::Compare;
using Por::Util::Less;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case
{
    const char* what;
    UnitPtr a;
    UnitPtr b;
    // Exactly -1, 0 or 1: the loop tests for equality, expects Less to hold just at -1, and
    // negates the number for the reversed call.
    int expected;
    bool symmetric; // Compare(b, a) is the opposite
};

// The third field is fixed at 3, and the Data4 bytes not listed stay zero. The list must not be
// longer than Data4, as the loop does not check.
Common::Guid MakeGuid(uint32_t d1, uint16_t d2, std::initializer_list<uint8_t> d4)
{
    Common::Guid guid{d1, d2, 3, {}};
    size_t i = 0;
    for (uint8_t byte : d4)
        guid.Data4[i++] = byte;
    return guid;
}

TEST(Ordering, Table)
{
    const Common::LineTag tag = Common::MakeLineTag("tests/por", "Test", 1);
    std::vector<Case> cases;
    auto add = [&](const char* what, UnitPtr a, UnitPtr b, int expected, bool symmetric = true) {
        cases.push_back({what, std::move(a), std::move(b), expected, symmetric});
    };
    add("equal values, no traits", Sdword(3), Sdword(3), 0);
    add("type order: boolean before byte whatever the values", Bool(true), Byte(0), -1);
    add("type order: nil before boolean", Nil(), Bool(false), -1);
    add("type order: array before composite", Array(Sdword(9)), Composite(), -1);
    add("booleans", Bool(false), Bool(true), -1);
    add("sbyte signed", Sbyte(-1), Sbyte(1), -1);
    // Read as signed, the largest value would be -1 and would sort before 0.
    add("qword unsigned", Qword(std::numeric_limits<unsigned long long>::max()), Qword(0), 1);
    add("sqword", Sqword(-5), Sqword(-6), 1);
    // NaN gives 1 whichever side it is on, so the reversed call would not give -1 and the
    // symmetric check is switched off.
    add("NaN against 1.0", Double(kNaN), Double(1.0), 1, false);
    add("1.0 against NaN", Double(1.0), Double(kNaN), 1, false);
    add("+0 and -0", Double(0.0), Double(-0.0), 0);
    add("blobs: a prefix first", Blob({1, 2}), Blob({1, 2, 0}), -1);
    // The first byte decides, 2 against 1, although the left blob is shorter. Arrays work the
    // other way round and compare their sizes first.
    add("blobs: bytes before length", Blob({2}), Blob({1, 9}), 1);
    add("blobs: unsigned bytes", Blob({0x80}), Blob({0x7f}), 1);
    add("blobs: empty", Blob({}), Blob({}), 0);
    add("strings: empty first", Str(u""), Str(u"a"), -1);
    add("strings: B before a", Str(u"B"), Str(u"a"), -1);
    add("strings: unsigned units", Str(u"\xe9"), Str(u"\x7f"), 1);
    // The first byte of Data4 decides, 1 against 0. Read as one little-endian number, the 2 in the
    // last byte would outweigh it and turn the result around.
    add("guids by Data4 in stored order", GuidUnit(MakeGuid(1, 2, {1, 0, 0, 0, 0, 0, 0, 0})),
        GuidUnit(MakeGuid(1, 2, {0, 0, 0, 0, 0, 0, 0, 2})), 1);
    add("guids: Data1 before Data2", GuidUnit(MakeGuid(1, 9, {})), GuidUnit(MakeGuid(2, 1, {})), -1);
    add("errors by their comparison", ErrorUnit(Common::Error::Create(5, tag)), ErrorUnit(Common::Error::Create(7, tag)),
        -1);
    add("arrays: size first", Array(Sdword(9)), Array(Sdword(1), Sdword(1)), -1);
    add("arrays: first differing element", Array(Sdword(1), Sdword(2)), Array(Sdword(1), Sdword(3)), -1);
    add("arrays: empty", Array(), Array(), 0);
    add("arrays: element traits count", Array(With(Sdword(1), "t", Nil())), Array(Sdword(1)), 1);
    add("composites: a one-sided property sorts after", Composite(Prop("x", Sdword(1))),
        Composite(Prop("x", Sdword(1)), Prop("y", Sdword(0))), -1);
    // The shared x alone would give 1, but y and z each exist on one side only, and y before z
    // gives -1.
    add("composites: one-sided names decide over values", Composite(Prop("x", Sdword(2)), Prop("y", Sdword(5))),
        Composite(Prop("x", Sdword(1)), Prop("z", Sdword(0))), -1);
    // Properties are paired by name and not by position: x is equal on both sides, then 5 against
    // 4 gives 1.
    add("composites: paired values by name", Composite(Prop("x", Sdword(1)), Prop("y", Sdword(5))),
        Composite(Prop("y", Sdword(4)), Prop("x", Sdword(1))), 1);
    add("composites: the first differing paired value", Composite(Prop("x", Sdword(1)), Prop("y", Sdword(5))),
        Composite(Prop("x", Sdword(2)), Prop("y", Sdword(0))), -1);
    // First means first as stored: "b" against "ab" gives 1, whereas the smaller name "a" would
    // have given -1.
    add("composites: the first one-sided name of each side decides", Composite(Prop("b", Nil()), Prop("a", Nil())),
        Composite(Prop("ab", Nil())), 1);
    add("traits: a trait sorts after none", With(Sdword(1), "t", Sdword(1)), Sdword(1), 1);
    add("traits: same name, values decide", With(Sdword(1), "x", Sdword(1)), With(Sdword(1), "x", Sdword(2)), -1);
    add("traits: equal", With(Sdword(1), "x", Sdword(1)), With(Sdword(1), "x", Sdword(1)), 0);
    add("traits: values before traits", With(Sdword(1), "x", Sdword(9)), Sdword(2), -1);
    add("traits: one-sided candidates of other names", With(Nil(), "b", Sdword(1)), With(Nil(), "c", Sdword(0)), -1);
    // Left candidate: the least of a=5, a=3 (b only ends the left run); right candidate a=4.
    add("traits: least candidate of the first run",
        With(With(With(Nil(), "a", Sdword(5)), "a", Sdword(3)), "b", Sdword(0)), With(Nil(), "a", Sdword(4)), -1);
    // The right side's run holds 4 and 9, so its candidate is 4; the left candidate is 5, since
    // the trait b starts another run. 5 against 4 gives 1.
    add("traits: a later run does not count", With(With(Nil(), "a", Sdword(5)), "b", Sdword(0)),
        With(With(Nil(), "a", Sdword(4)), "a", Sdword(9)), 1);
    add("nothing sorts after every value", Nothing(), Composite(), 1);
    add("nothing equals nothing", Nothing(), Nothing(), 0);
    for (const Case& c : cases)
    {
        EXPECT_EQ(Compare(*c.a, *c.b), c.expected) << c.what;
        EXPECT_EQ(Less(*c.a, *c.b), c.expected == -1) << c.what;
        if (c.symmetric)
        {
            EXPECT_EQ(Compare(*c.b, *c.a), -c.expected) << c.what << " (reversed)";
        }
    }
}

// The 0 comes from both arguments being the same object. The count shows that the unit was not
// even visited, so the NaN inside has no say.
TEST(Ordering, AUnitComparedWithItselfIsNotLookedAt)
{
    int accepts = 0;
    const UnitPtr unit = Counted(Double(kNaN), &accepts);
    EXPECT_EQ(Compare(*unit, *unit), 0);
    EXPECT_FALSE(Less(*unit, *unit));
    EXPECT_EQ(accepts, 0);
}

TEST(Ordering, PairedPropertiesAreComparedOnlyWhileNoNameIsOneSided)
{
    int later = 0;
    const UnitPtr first = Composite(Prop("x", Sdword(1)), Prop("y", Counted(Sdword(5), &later)));
    EXPECT_EQ(Compare(*first, *Composite(Prop("x", Sdword(2)), Prop("y", Sdword(0)))), -1);
    // The values of x already decide the result, yet y is visited too.
    EXPECT_GT(later, 0);

    int afterOneSided = 0;
    const UnitPtr oneSided = Composite(Prop("w", Nil()), Prop("x", Counted(Sdword(1), &afterOneSided)));
    // w exists on the left only, which gives 1 before the values of x are needed; they would have
    // given -1.
    EXPECT_EQ(Compare(*oneSided, *Composite(Prop("x", Sdword(2)))), 1);
    EXPECT_EQ(afterOneSided, 0);
}

TEST(Ordering, ComparingScalarsAndBlobsAllocatesNothing)
{
    // The units are built before counting starts, because building them may allocate.
    const UnitPtr pairs[][2] = {{Sdword(1), Sdword(2)}, {Double(1.0), Double(kNaN)}, {Blob({1, 2}), Blob({1, 3})},
                                {Str(u"a rather long text"), Str(u"a rather long text")}, {Bool(true), Blob({})}};
    for (const auto& pair : pairs)
    {
        g_allocations = 0;
        g_counting = true;
        const int order = Compare(*pair[0], *pair[1]);
        // Counting stops before the check, since the test framework and LabelOf may allocate too.
        g_counting = false;
        EXPECT_EQ(g_allocations.load(), 0) << LabelOf(*pair[0]) << " " << order;
    }
    // The counter sees the copy of a one-sided property name that owns a long text.
    const UnitPtr named = Composite(Prop("a property name longer than any short-string buffer", Nil()));
    const UnitPtr empty = Composite();
    g_allocations = 0;
    g_counting = true;
    // A counter that never moved would also pass the checks for zero above; this comparison shows
    // that it does move.
    const int order = Compare(*named, *empty);
    g_counting = false;
    EXPECT_EQ(order, 1);
    EXPECT_GT(g_allocations.load(), 0);
}

} // namespace
