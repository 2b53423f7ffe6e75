/*
 * Compares two composites by property name in two passes and reports to a walker. The first pass
 * goes through the left properties and reports each as paired or left-only; the second reports
 * right properties whose name the left lacks. A callback returning true ends the walk, including
 * the second pass.
 */
#include "enterprise/common/por/walkers.h"

namespace Por
{
namespace Util
{
namespace
{

// Receives the first right property of the left property's name.
class PairProcessor : public ItemProcessor<const View::Property>
{
public:
    PairProcessor(const View::Property& left, CompositePropertyWalker& walker) noexcept : left_(left), walker_(walker) {}

    bool Process(const View::Property& right) override
    {
        answer_ = walker_.OnBoth(left_, right);
        return true;
    }

    bool Answer() const noexcept { return answer_; }

private:
    const View::Property& left_;
    CompositePropertyWalker& walker_;
    bool answer_ = false;
};

class LeftPropertyProcessor : public ItemProcessor<const View::Property>
{
public:
    LeftPropertyProcessor(const View::CompositeValue& right, CompositePropertyWalker& walker) noexcept
        : right_(right), walker_(walker)
    {
    }

    bool Process(const View::Property& left) override
    {
        PairProcessor pair(left, walker_);
        // The lookup's result says whether the name exists and pair.Answer() whether the walker
        // wants to stop; a false answer alone would not tell a missing name from a pair that lets
        // the walk continue.
        stop_ = right_.ForEachWithName(left.GetName(), pair) ? pair.Answer() : walker_.OnLeftOnly(left);
        return stop_;
    }

    bool Stopped() const noexcept { return stop_; }

private:
    const View::CompositeValue& right_;
    CompositePropertyWalker& walker_;
    bool stop_ = false;
};

// Only asks whether a name exists.
class StubProcessor : public ItemProcessor<const View::Property>
{
public:
    bool Process(const View::Property&) override { return true; }
};

class RightOverflowProcessor : public ItemProcessor<const View::Property>
{
public:
    RightOverflowProcessor(const View::CompositeValue& left, CompositePropertyWalker& walker) noexcept
        : left_(left), walker_(walker)
    {
    }

    bool Process(const View::Property& right) override
    {
        StubProcessor stub;
        // Names present on both sides were reported in the first pass, so they are skipped without
        // calling the walker.
        return !left_.ForEachWithName(right.GetName(), stub) && walker_.OnRightOnly(right);
    }

private:
    const View::CompositeValue& left_;
    CompositePropertyWalker& walker_;
};

} // namespace

void WalkCompositeProperties(const View::CompositeValue& left, const View::CompositeValue& right,
                             CompositePropertyWalker& walker)
{
    LeftPropertyProcessor first(right, walker);
    left.ForEach(first);
    if (first.Stopped())
        return;
    RightOverflowProcessor second(left, walker);
    right.ForEach(second);
}

} // namespace Util
} // namespace Por
