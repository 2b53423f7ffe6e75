/*
 * Compares the traits of two units and reports them to a walker in two passes, left then right.
 * Traits pair up only when both name and value are equal, as one name may occur several times. A
 * callback returning true ends the walk, including the second pass.
 */
#include "enterprise/common/por/equality.h"
#include "enterprise/common/por/walkers.h"

namespace Por
{
namespace Util
{
namespace
{

// The right traits of one name for one left trait: the first of equal value is its pair.
class RightTraitResolver : public ItemProcessor<const View::Trait>
{
public:
    RightTraitResolver(const View::Trait& left, UnitTraitsWalker& walker) noexcept : left_(left), walker_(walker) {}

    bool Process(const View::Trait& right) override
    {
        // An unequal value continues the search, since a later trait of the same name may still be
        // the pair.
        if (!UnitsEqual(left_.GetValue(), right.GetValue()))
            return false;
        outcome_ = walker_.OnBoth(left_, right) ? 1 : 0;
        return true;
    }

    // -1 when no right trait was equal, else the walker's answer.
    int Outcome() const noexcept { return outcome_; }

private:
    const View::Trait& left_;
    UnitTraitsWalker& walker_;
    int outcome_ = -1;
};

class LeftTraitsProcessor : public ItemProcessor<const View::Trait>
{
public:
    LeftTraitsProcessor(const View::Traits& right, UnitTraitsWalker& walker) noexcept : right_(right), walker_(walker) {}

    bool Process(const View::Trait& left) override
    {
        RightTraitResolver resolver(left, walker_);
        right_.ForEachWithName(left.GetName(), resolver);
        // A negative outcome means no pair was found, so the walker has not yet been told about
        // this trait; 0 and 1 carry its answer from OnBoth.
        stop_ = resolver.Outcome() < 0 ? walker_.OnLeftOnly(left) : resolver.Outcome() == 1;
        return stop_;
    }

    bool Stopped() const noexcept { return stop_; }

private:
    const View::Traits& right_;
    UnitTraitsWalker& walker_;
    bool stop_ = false;
};

class LeftTraitResolver : public ItemProcessor<const View::Trait>
{
public:
    explicit LeftTraitResolver(const View::Trait& right) noexcept : right_(right) {}

    bool Process(const View::Trait& left) override
    {
        found_ = UnitsEqual(left.GetValue(), right_.GetValue());
        return found_;
    }

    bool Found() const noexcept { return found_; }

private:
    const View::Trait& right_;
    bool found_ = false;
};

// Reports only traits without an equal on the left. If the left has a trait with value 1 and the
// right has the same name with value 2, the first pass reports 1 as left-only and this one reports
// 2 as right-only.
class RightTraitsProcessor : public ItemProcessor<const View::Trait>
{
public:
    RightTraitsProcessor(const View::Traits& left, UnitTraitsWalker& walker) noexcept : left_(left), walker_(walker) {}

    bool Process(const View::Trait& right) override
    {
        LeftTraitResolver resolver(right);
        left_.ForEachWithName(right.GetName(), resolver);
        stop_ = !resolver.Found() && walker_.OnRightOnly(right);
        return stop_;
    }

private:
    const View::Traits& left_;
    UnitTraitsWalker& walker_;
    bool stop_ = false;
};

} // namespace

void WalkTraits(const View::Unit& left, const View::Unit& right, UnitTraitsWalker& walker)
{
    const View::Traits& leftTraits = left.GetTraits();
    const View::Traits& rightTraits = right.GetTraits();
    LeftTraitsProcessor first(rightTraits, walker);
    leftTraits.ForEach(first);
    if (first.Stopped())
        return;
    RightTraitsProcessor second(leftTraits, walker);
    rightTraits.ForEach(second);
}

} // namespace Util
} // namespace Por
