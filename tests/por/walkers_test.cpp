/*
 * Checks the callbacks of the three pairwise walkers: over traits, array elements and composite
 * properties. Each probe joins a walker interface with Recorder, which logs every callback as a
 * short text and decides when to answer true and so end the walk. The helpers WalkTraits,
 * WalkArrays and WalkComposites create a probe, run the library function and return the log. The
 * expected lists therefore fix both the pairing and the order: the left side is gone through
 * first, with its pairs, and what is left on the right follows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enterprise/common/por/walkers.h"
#include "por/kit.h"

namespace
{

using namespace PorKit;
using Calls = std::vector<std::string>;

std::string Describe(const Por::View::Trait& trait)
{
    return std::string(trait.GetName().TextOrEmpty()) + "=" + LabelOf(trait.GetValue());
}

// Records each call; answers true at the call numbered stopAt (from 0).
class Recorder
{
public:
    // With a negative stopAt no call is ever answered with true, so the walk runs to its natural
    // end.
    explicit Recorder(int stopAt) : stopAt_(stopAt) {}
    Calls calls;

protected:
    // The call is logged before the answer is worked out, so the call that ends a walk is the last
    // entry of the list.
    bool Record(std::string call)
    {
        calls.push_back(std::move(call));
        // After the push, size - 1 is the number of the call just logged. For stopAt 1 the first
        // call gives 0 and goes on, the second gives 1 and stops.
        return static_cast<int>(calls.size()) - 1 == stopAt_;
    }

private:
    int stopAt_;
};

// The three callbacks feed one log and one counter, so stopAt counts calls of whichever kind comes
// next.
class TraitsProbe : public Por::Util::UnitTraitsWalker, public Recorder
{
public:
    explicit TraitsProbe(int stopAt = -1) : Recorder(stopAt) {}
    bool OnBoth(const Por::View::Trait& l, const Por::View::Trait& r) override
    {
        return Record("both " + Describe(l) + " " + Describe(r));
    }
    bool OnLeftOnly(const Por::View::Trait& t) override { return Record("left " + Describe(t)); }
    bool OnRightOnly(const Por::View::Trait& t) override { return Record("right " + Describe(t)); }
};

// Pairs are formed by position, so the log shows just the labels; there is no name to print.
class ArrayProbe : public Por::Util::ArrayElementsWalker, public Recorder
{
public:
    explicit ArrayProbe(int stopAt = -1) : Recorder(stopAt) {}
    bool OnPair(const Por::View::Unit& l, const Por::View::Unit& r) override
    {
        return Record("pair " + LabelOf(l) + " " + LabelOf(r));
    }
    bool OnLeftOverflow(const Por::View::Unit& e) override { return Record("left " + LabelOf(e)); }
    bool OnRightOverflow(const Por::View::Unit& e) override { return Record("right " + LabelOf(e)); }
};

class CompositeProbe : public Por::Util::CompositePropertyWalker, public Recorder
{
public:
    explicit CompositeProbe(int stopAt = -1) : Recorder(stopAt) {}
    bool OnBoth(const Por::View::Property& l, const Por::View::Property& r) override
    {
        return Record("both " + Name(l) + " " + Name(r));
    }
    bool OnLeftOnly(const Por::View::Property& p) override { return Record("left " + Name(p)); }
    bool OnRightOnly(const Por::View::Property& p) override { return Record("right " + Name(p)); }

private:
    static std::string Name(const Por::View::Property& p)
    {
        return std::string(p.GetName().TextOrEmpty()) + "=" + LabelOf(p.GetValue());
    }
};

Calls WalkTraits(const UnitPtr& left, const UnitPtr& right, int stopAt = -1)
{
    TraitsProbe probe(stopAt);
    Por::Util::WalkTraits(*left, *right, probe);
    return probe.calls;
}

Calls WalkArrays(const UnitPtr& left, const UnitPtr& right, int stopAt = -1)
{
    // ArrayIn's result is dereferenced without a check, so both units must hold an array.
    ArrayProbe probe(stopAt);
    Por::Util::WalkArrayElements(*ArrayIn(*left), *ArrayIn(*right), probe);
    return probe.calls;
}

Calls WalkComposites(const UnitPtr& left, const UnitPtr& right, int stopAt = -1)
{
    CompositeProbe probe(stopAt);
    // The same precondition as for arrays: both units must hold a composite.
    Por::Util::WalkCompositeProperties(*CompositeIn(*left), *CompositeIn(*right), probe);
    return probe.calls;
}

TEST(WalkTraits, PairsByNameAndEqualValue)
{
    EXPECT_EQ(WalkTraits(Nil(), Nil()), Calls{});
    // The name alone does not make a pair. With different values both traits are reported as
    // unmatched, the left one first.
    EXPECT_EQ(WalkTraits(With(Nil(), "x", Sdword(1)), With(Nil(), "x", Sdword(2))),
              (Calls{"left x=1", "right x=2"}));
    // The second equal trait on the right appears neither as a pair nor as right only, because it
    // does have an equal partner on the left.
    EXPECT_EQ(WalkTraits(With(Nil(), "x", Sdword(1)), With(With(Nil(), "x", Sdword(1)), "x", Sdword(1))),
              (Calls{"both x=1 x=1"}));
    // Pass 2 passes over a right trait whose equal left partner was already paired with another one.
    EXPECT_EQ(WalkTraits(With(With(Nil(), "a", Sdword(1)), "b", Sdword(2)),
                         With(With(With(Nil(), "c", Sdword(3)), "b", Sdword(2)), "b", Sdword(2))),
              (Calls{"left a=1", "both b=2 b=2", "right c=3"}));
    // Trait values pair by UnitsEqual: their own traits count.
    EXPECT_EQ(WalkTraits(With(Nil(), "x", With(Sdword(1), "t", Nil())), With(Nil(), "x", Sdword(1))),
              (Calls{"left x=1", "right x=1"}));
}

TEST(WalkTraits, ATrueAnswerEndsTheWalk)
{
    const auto left = With(With(Nil(), "a", Sdword(1)), "b", Sdword(1));
    const auto right = With(Nil(), "c", Sdword(1));
    // Without a stop there are three calls, numbered 0 to 2. Stopping at 0 or 1 ends the walk
    // within the left side, and "c" on the right is not reached.
    EXPECT_EQ(WalkTraits(left, right, 0), (Calls{"left a=1"}));
    EXPECT_EQ(WalkTraits(left, right, 1), (Calls{"left a=1", "left b=1"}));
    EXPECT_EQ(WalkTraits(left, right), (Calls{"left a=1", "left b=1", "right c=1"}));
}

TEST(WalkTraits, PairsWithTheFirstEqualRightTrait)
{
    struct FirstRight : Por::Util::UnitTraitsWalker
    {
        bool OnBoth(const Por::View::Trait&, const Por::View::Trait& r) override
        {
            // Keeps the address because two equal traits have the same description. It stays valid
            // after the walk, since the unit on the right outlives it.
            right = &r;
            return false;
        }
        bool OnLeftOnly(const Por::View::Trait&) override { return false; }
        bool OnRightOnly(const Por::View::Trait&) override { return false; }
        const Por::View::Trait* right = nullptr;
    };
    // The traits are walked in the order they were added: x=2, x=1, x=1. The second is thus the
    // first one equal to the left x=1, and the walker has to choose it over the third.
    const auto right = With(With(With(Nil(), "x", Sdword(2)), "x", Sdword(1)), "x", Sdword(1));
    struct Second : Por::ItemProcessor<const Por::View::Trait>
    {
        // Answers true at the second trait, after storing its address, so the third is not
        // visited.
        bool Process(const Por::View::Trait& t) override { return ++seen == 2 ? (trait = &t, true) : false; }
        int seen = 0;
        const Por::View::Trait* trait = nullptr;
    } second;
    right->GetTraits().ForEach(second);
    FirstRight walker;
    // The left unit is a temporary that dies with this statement, which does no harm because the
    // walker keeps a pointer into the right unit alone.
    Por::Util::WalkTraits(*With(Nil(), "x", Sdword(1)), *right, walker);
    EXPECT_EQ(walker.right, second.trait);
}

TEST(WalkArrayElements, PairsThenOverflows)
{
    EXPECT_EQ(WalkArrays(Array(), Array()), Calls{});
    // 1 and 9 are paired by position although they differ; 2 and 3 have no counterpart and are
    // reported as overflow.
    EXPECT_EQ(WalkArrays(Array(Sdword(1), Sdword(2), Sdword(3)), Array(Sdword(9))),
              (Calls{"pair 1 9", "left 2", "left 3"}));
    EXPECT_EQ(WalkArrays(Array(Sdword(1)), Array(Sdword(8), Sdword(9))), (Calls{"pair 1 8", "right 9"}));
    // The stop works in the overflow part too: call 1 is "left 2", so "left 3" is missing. In the
    // next line the stop at call 0 cuts off the second pair.
    EXPECT_EQ(WalkArrays(Array(Sdword(1), Sdword(2), Sdword(3)), Array(Sdword(9)), 1), (Calls{"pair 1 9", "left 2"}));
    EXPECT_EQ(WalkArrays(Array(Sdword(1), Sdword(2)), Array(Sdword(8), Sdword(9)), 0), (Calls{"pair 1 8"}));
}

// A position below its size that either array hands nothing for ends the walk there, overflow included.
// The arrays answer a bounded number of lookups, so a walk that never ends fails instead of hanging.
TEST(WalkArrayElements, AnElementNotHandedOutEndsTheWalk)
{
    // The positions in silent count towards the size but hand out no element. The last argument is
    // the number of lookups the array will answer.
    const auto make = [](std::vector<int> values, std::vector<uint64_t> silent) {
        std::vector<UnitPtr> list;
        for (int value : values)
            list.push_back(Sdword(value));
        return ArrayOf(std::move(list), std::move(silent), 100);
    };
    const struct
    {
        const char* what;
        UnitPtr left;
        UnitPtr right;
        Calls calls;
    } cases[] = {
        {"right silent first", make({1, 2}, {}), make({8, 9}, {0}), {}},
        {"right silent later", make({1, 2, 3}, {}), make({8, 9}, {1}), {"pair 1 8"}},
        {"left silent later", make({1, 2, 3}, {1}), make({8, 9}, {}), {"pair 1 8"}},
        {"left silent later, right longer", make({1, 2}, {1}), make({8, 9, 7}, {}), {"pair 1 8"}},
    };
    // In the second row position 0 gives "pair 1 8" and position 1 is silent on the right, so
    // neither 2 nor the surplus 3 is reported. In the last row the 7 on the right is dropped in
    // the same way.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Calls calls;
        // The assignment happens inside the macro, so an exception is reported with the name of
        // the row and the remaining rows still run.
        EXPECT_NO_THROW(calls = WalkArrays(c.left, c.right));
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(WalkCompositeProperties, PairsByNameInTheLeftOrder)
{
    // Unlike traits, properties pair by name even when the values differ, as b=2 and b=3 show.
    EXPECT_EQ(WalkComposites(Composite(Prop("a", Sdword(1)), Prop("b", Sdword(2))),
                             Composite(Prop("b", Sdword(3)), Prop("c", Sdword(4)))),
              (Calls{"left a=1", "both b=2 b=3", "right c=4"}));
    // Only the first right property of a name pairs; a repeated right name is known in pass 2.
    EXPECT_EQ(WalkComposites(Composite(Prop("x", Sdword(1))), Composite(Prop("x", Sdword(2)), Prop("x", Sdword(3)))),
              (Calls{"both x=1 x=2"}));
    EXPECT_EQ(WalkComposites(Composite(Prop("a", Sdword(1)), Prop("b", Sdword(2))), Composite(Prop("c", Sdword(4))), 0),
              (Calls{"left a=1"}));
    // With nothing on the left the first call already comes from the right side, and a true answer
    // there ends the walk before "d".
    EXPECT_EQ(WalkComposites(Composite(), Composite(Prop("c", Sdword(4)), Prop("d", Sdword(5))), 0),
              (Calls{"right c=4"}));
}

} // namespace
