/*
 * Walks two arrays in step and reports to a walker: first the pairs at equal positions, then the
 * tail of the longer array. A callback returning true ends the whole walk. Elements arrive through
 * nested processors, the left one fetching its right partner from inside its own Process.
 */
#include "enterprise/common/por/walkers.h"

namespace Por
{
namespace Util
{
namespace
{

class SecondArrayProcessor : public ItemProcessor<const View::Unit>
{
public:
    SecondArrayProcessor(const View::Unit& left, ArrayElementsWalker& walker) noexcept : left_(left), walker_(walker) {}

    bool Process(const View::Unit& right) override
    {
        answer_ = walker_.OnPair(left_, right);
        return true;
    }

    // True also when the right array handed nothing.
    bool Answer() const noexcept { return answer_; }

private:
    const View::Unit& left_;
    ArrayElementsWalker& walker_;
    bool answer_ = true;
};

// Walk and Process share index_ and stop_: Walk requests a position, and Process, called back
// during that request, reports the pair and advances.
class FirstArrayProcessor : public ItemProcessor<const View::Unit>
{
public:
    FirstArrayProcessor(const View::ArrayValue& right, ArrayElementsWalker& walker) noexcept
        : right_(right), walker_(walker)
    {
    }

    // Walks the pairs below count; true when a callback, or an array handing nothing, ended the walk.
    bool Walk(const View::ArrayValue& left, uint64_t count)
    {
        while (index_ < count)
        {
            // Assumes a stop until Process says otherwise. If the left array hands nothing, index_
            // does not advance, and without this the loop would repeat the same position forever.
            stop_ = true;
            left.ForElementAt(index_, *this);
            if (stop_)
                return true;
        }
        return false;
    }

    bool Process(const View::Unit& left) override
    {
        SecondArrayProcessor second(left, walker_);
        right_.ForElementAt(index_, second);
        stop_ = second.Answer();
        ++index_;
        return true;
    }

private:
    const View::ArrayValue& right_;
    ArrayElementsWalker& walker_;
    uint64_t index_ = 0;
    bool stop_ = true;
};

// Unlike the pair walk, a position that hands nothing is skipped here: stop_ stays false and the
// loop advances by itself.
class OverflowProcessor : public ItemProcessor<const View::Unit>
{
public:
    explicit OverflowProcessor(ArrayElementsWalker& walker) noexcept : walker_(walker) {}

    // Hands the elements from index on; true when a callback ended the walk.
    bool Walk(const View::ArrayValue& array, uint64_t index, uint64_t end)
    {
        for (; index < end && !stop_; ++index)
            array.ForElementAt(index, *this);
        return stop_;
    }

    bool Process(const View::Unit& element) override
    {
        stop_ = Report(element);
        return true;
    }

protected:
    virtual bool Report(const View::Unit& element) = 0;
    ArrayElementsWalker& walker_;

private:
    bool stop_ = false;
};

class LeftOverflowProcessor : public OverflowProcessor
{
public:
    using OverflowProcessor::OverflowProcessor;

protected:
    bool Report(const View::Unit& element) override { return walker_.OnLeftOverflow(element); }
};

class RightOverflowProcessor : public OverflowProcessor
{
public:
    using OverflowProcessor::OverflowProcessor;

protected:
    bool Report(const View::Unit& element) override { return walker_.OnRightOverflow(element); }
};

} // namespace

void WalkArrayElements(const View::ArrayValue& left, const View::ArrayValue& right, ArrayElementsWalker& walker)
{
    const uint64_t leftSize = left.Size();
    const uint64_t rightSize = right.Size();
    // With sizes 3 and 5, positions 0 to 2 are paired and 3 and 4 go to OnRightOverflow. Equal
    // sizes take the else branch below with an empty range.
    const uint64_t common = leftSize < rightSize ? leftSize : rightSize;
    FirstArrayProcessor pairs(right, walker);
    if (pairs.Walk(left, common))
        return;
    if (leftSize > common)
    {
        LeftOverflowProcessor overflow(walker);
        overflow.Walk(left, common, leftSize);
    }
    else
    {
        RightOverflowProcessor overflow(walker);
        overflow.Walk(right, common, rightSize);
    }
}

} // namespace Util
} // namespace Por
