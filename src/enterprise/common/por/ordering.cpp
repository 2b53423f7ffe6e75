/*
 * Puts units in order with answers of -1, 0 and 1. Compare looks at the values first and at the
 * traits only on a tie; CompareValues dispatches on both types to PerformValueCompare, which sends
 * arrays and composites to walkers that call Compare on their contents. The walkers gather state
 * during the walk, return true when nothing further can change the answer, and give it in Result,
 * which is to be read after the walk.
 */
#include "enterprise/common/por/ordering.h"

#include <cstring>

#include "enterprise/common/por/binary_value_operation.h"
#include "enterprise/common/por/error_compare.h"
#include "enterprise/common/por/value_type.h"
#include "enterprise/common/por/walkers.h"

namespace Por
{
namespace Util
{
namespace
{

using Blob = std::vector<unsigned char>;

template <typename T>
int Order(const T& left, const T& right)
{
    if (left < right)
        return -1;
    if (left == right)
        return 0;
    return 1;
}

// Makes the first byte the most significant, so comparing the numbers is the same as comparing the
// bytes from left to right: {1, 0, ...} gives 2^56 and sorts after {0, 255, ...}.
uint64_t BigEndian(const uint8_t (&bytes)[8])
{
    uint64_t value = 0;
    for (uint8_t byte : bytes)
        value = (value << 8) | byte;
    return value;
}

// The order of two values: by type index when the types differ, else by the type's rule.
class PerformValueCompare
{
public:
    using Result = int;

    // Takes pairs of different types. It has no answer 0, so a value type added without its own
    // overload would never equal itself.
    template <typename L, typename R>
    int operator()(const L&, const R&) const noexcept
    {
        return View::ValueTypeIndex<L>::value < View::ValueTypeIndex<R>::value ? -1 : 1;
    }
    int operator()(const View::NilValue&, const View::NilValue&) const noexcept { return 0; }
    // NaN on either side is neither less nor equal: 1 both ways.
    template <typename T>
    int operator()(const View::ScalarValue<T>& a, const View::ScalarValue<T>& b) const
    {
        return Order(a.GetValue(), b.GetValue());
    }
    int operator()(const View::ComplexValue<Blob>& a, const View::ComplexValue<Blob>& b) const
    {
        const Blob& left = a.GetValue();
        const Blob& right = b.GetValue();
        const size_t common = left.size() < right.size() ? left.size() : right.size();
        // {1, 2} against {1, 2, 0} ties on the two common bytes and gives -1 by size; {2} against
        // {1, 9} gives 1 at the first byte. memcmp is skipped when either blob is empty, as data()
        // may then be null.
        const int bytes = common ? std::memcmp(left.data(), right.data(), common) : 0;
        if (bytes)
            return bytes < 0 ? -1 : 1;
        return Order(left.size(), right.size());
    }
    int operator()(const View::ComplexValue<Common::Guid>& a, const View::ComplexValue<Common::Guid>& b) const
    {
        const Common::Guid& left = a.GetValue();
        const Common::Guid& right = b.GetValue();
        if (const int order = Order(left.Data1, right.Data1))
            return order;
        if (const int order = Order(left.Data2, right.Data2))
            return order;
        if (const int order = Order(left.Data3, right.Data3))
            return order;
        return Order(BigEndian(left.Data4), BigEndian(right.Data4));
    }
    int operator()(const View::ComplexValue<std::u16string>& a, const View::ComplexValue<std::u16string>& b) const
    {
        // Code units as unsigned numbers, then the shorter first.
        const int order = a.GetValue().compare(b.GetValue());
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    int operator()(const View::ComplexValue<Common::Error>& a, const View::ComplexValue<Common::Error>& b) const
    {
        return CompareErrors(a.GetValue(), b.GetValue());
    }
    int operator()(const View::ArrayValue& a, const View::ArrayValue& b) const { return CompareArrays(a, b); }
    int operator()(const View::CompositeValue& a, const View::CompositeValue& b) const
    {
        return CompareComposites(a, b);
    }
};

class ArrayComparisonWalker : public ArrayElementsWalker
{
public:
    bool OnPair(const View::Unit& left, const View::Unit& right) override
    {
        result_ = Compare(left, right);
        return result_ != 0;
    }
    bool OnLeftOverflow(const View::Unit&) override
    {
        result_ = 1;
        return true;
    }
    bool OnRightOverflow(const View::Unit&) override
    {
        result_ = -1;
        return true;
    }

    int Result() const noexcept { return result_; }

private:
    int result_ = 0;
};

// One-sided names outweigh values. {a: 5} against {a: 1, b: 1} first records 1 for a, but b exists
// only on the right, so Result compares the empty text with "b" and gives -1. With one-sided names
// on both sides the first of each are compared, so {a: 1} comes before {b: 1}.
class CompositeComparisonWalker : public CompositePropertyWalker
{
public:
    bool OnBoth(const View::Property& left, const View::Property& right) override
    {
        // Once either side has a one-sided name the pairs no longer count; the walk goes on only
        // to find the other side's first.
        if (firstLeftOnly_.HoldsText() || firstRightOnly_.HoldsText())
            return false;
        // Every pair is compared while no name is one-sided; the first non-zero answer stays.
        const int order = Compare(left.GetValue(), right.GetValue());
        if (result_ == 0)
            result_ = order;
        // A difference here does not end the walk, because a one-sided name further on would
        // override it.
        return false;
    }
    bool OnLeftOnly(const View::Property& property) override
    {
        if (firstLeftOnly_.HoldsText())
            return false;
        firstLeftOnly_ = property.GetName();
        return firstRightOnly_.HoldsText();
    }
    bool OnRightOnly(const View::Property& property) override
    {
        if (firstRightOnly_.HoldsText())
            return false;
        firstRightOnly_ = property.GetName();
        return firstLeftOnly_.HoldsText();
    }

    int Result() const
    {
        if (!firstLeftOnly_.HoldsText() && !firstRightOnly_.HoldsText())
            return result_;
        const int order = CompareNames(firstLeftOnly_, firstRightOnly_);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }

private:
    int result_ = 0;
    Name firstLeftOnly_;
    Name firstRightOnly_;
};

// Trait pairs decide at the first difference, unlike those of composites. Pairs are skipped once a
// one-sided trait has appeared, and each side then offers a candidate, the least value in its
// first run of one name. If the walk reports t=3 and t=1 on the left and t=2 on the right, the
// candidates are 1 and 2 and the answer is -1. The candidates are pointers, so the traits must
// still exist when Result is called.
class TraitsComparisonWalker : public UnitTraitsWalker
{
public:
    bool OnBoth(const View::Trait& left, const View::Trait& right) override
    {
        if (leftCandidate_ || rightCandidate_)
            return false;
        result_ = Compare(left.GetValue(), right.GetValue());
        return result_ != 0;
    }
    bool OnLeftOnly(const View::Trait& trait) override
    {
        if (!leftFinished_)
            Consider(trait, leftCandidate_, leftFinished_);
        return leftFinished_ && rightFinished_;
    }
    bool OnRightOnly(const View::Trait& trait) override
    {
        if (!rightFinished_)
            Consider(trait, rightCandidate_, rightFinished_);
        return leftFinished_ && rightFinished_;
    }

    int Result() const
    {
        if (!leftCandidate_ && !rightCandidate_)
            return result_;
        // Only the left unit has a trait of its own, so it sorts after the right one; the next
        // test is the mirror case.
        if (!rightCandidate_)
            return 1;
        if (!leftCandidate_)
            return -1;
        const int names = CompareNames(leftCandidate_->GetName(), rightCandidate_->GetName());
        if (names)
            return names < 0 ? -1 : 1;
        return Compare(leftCandidate_->GetValue(), rightCandidate_->GetValue());
    }

private:
    // The least-valued trait of the first one-sided run of one name; another name finishes the side.
    static void Consider(const View::Trait& trait, const View::Trait*& candidate, bool& finished)
    {
        if (!candidate)
            candidate = &trait;
        else if (NamesEqual(trait.GetName(), candidate->GetName()))
        {
            if (Less(trait.GetValue(), candidate->GetValue()))
                candidate = &trait;
        }
        else
            finished = true;
    }

    int result_ = 0;
    bool leftFinished_ = false;
    bool rightFinished_ = false;
    const View::Trait* leftCandidate_ = nullptr;
    const View::Trait* rightCandidate_ = nullptr;
};

} // namespace

int Compare(const View::Unit& a, const View::Unit& b)
{
    // A unit ties with itself even when it holds NaN, which otherwise gives 1.
    if (&a == &b)
        return 0;
    if (const int values = CompareValues(a, b))
        return values;
    return CompareTraits(a, b);
}

bool Less(const View::Unit& a, const View::Unit& b)
{
    return &a != &b && Compare(a, b) == -1;
}

int CompareValues(const View::Unit& a, const View::Unit& b)
{
    // Lies outside the range of answers, so a result still at 2 shows that Apply never reached the
    // operation.
    constexpr int kUnset = 2;
    int result = kUnset;
    BinaryValueOperation::Apply<PerformValueCompare>(a, b, result);
    if (result != kUnset)
        return result;
    // One of the two visited no value: it sorts as type index 17, after every value.
    return Order(GetValueTypeIndex(a), GetValueTypeIndex(b));
}

int CompareTraits(const View::Unit& a, const View::Unit& b)
{
    TraitsComparisonWalker walker;
    WalkTraits(a, b, walker);
    return walker.Result();
}

int CompareArrays(const View::ArrayValue& a, const View::ArrayValue& b)
{
    const uint64_t sizeA = a.Size();
    const uint64_t sizeB = b.Size();
    // Size outranks content, so [9] comes before [1, 1]; with equal sizes the first unequal pair
    // decides.
    if (sizeA != sizeB)
        return sizeA < sizeB ? -1 : 1;
    ArrayComparisonWalker walker;
    WalkArrayElements(a, b, walker);
    return walker.Result();
}

int CompareComposites(const View::CompositeValue& a, const View::CompositeValue& b)
{
    CompositeComparisonWalker walker;
    WalkCompositeProperties(a, b, walker);
    return walker.Result();
}

} // namespace Util
} // namespace Por
