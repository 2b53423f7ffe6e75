/*
 * Decides whether two units are equal by recursing through their traits and values. UnitsEqual
 * checks the traits in both directions, then ValuesEqual dispatches on both value types to
 * ValueComparator, which sends arrays and composites to walkers that call UnitsEqual again on what
 * they hold. The processors and walkers keep their verdict in a field and return true to end the
 * walk, so the function that started it reads the answer afterwards.
 */
#include "enterprise/common/por/equality.h"

#include <cstring>

#include "enterprise/common/por/binary_value_operation.h"
#include "enterprise/common/por/error_compare.h"
#include "enterprise/common/por/walkers.h"

namespace Por
{
namespace Util
{
namespace
{

using Blob = std::vector<unsigned char>;

// Equality of two values: values of different types are never equal.
class ValueComparator
{
public:
    using Result = bool;

    // Catches pairs of different types, such as a nil and an array or two scalars with different
    // T. Equal types pick a more specific overload below, so a value type added without one would
    // compare unequal even to itself.
    template <typename L, typename R>
    bool operator()(const L&, const R&) const noexcept
    {
        return false;
    }
    bool operator()(const View::NilValue&, const View::NilValue&) const noexcept { return true; }
    // Doubles by floating-point equality: +0 equals -0, NaN equals nothing.
    template <typename T>
    bool operator()(const View::ScalarValue<T>& a, const View::ScalarValue<T>& b) const
    {
        return a.GetValue() == b.GetValue();
    }
    bool operator()(const View::ComplexValue<Blob>& a, const View::ComplexValue<Blob>& b) const
    {
        const Blob& left = a.GetValue();
        const Blob& right = b.GetValue();
        // The sizes are compared first so that memcmp stays within both blocks; empty blobs skip
        // it because data() may then be null.
        return left.size() == right.size() && (left.empty() || std::memcmp(left.data(), right.data(), left.size()) == 0);
    }
    bool operator()(const View::ComplexValue<Common::Guid>& a, const View::ComplexValue<Common::Guid>& b) const
    {
        return std::memcmp(&a.GetValue(), &b.GetValue(), sizeof(Common::Guid)) == 0;
    }
    bool operator()(const View::ComplexValue<std::u16string>& a, const View::ComplexValue<std::u16string>& b) const
    {
        return a.GetValue() == b.GetValue();
    }
    bool operator()(const View::ComplexValue<Common::Error>& a, const View::ComplexValue<Common::Error>& b) const
    {
        return CompareErrors(a.GetValue(), b.GetValue()) == 0;
    }
    bool operator()(const View::ArrayValue& a, const View::ArrayValue& b) const { return ArraysEqual(a, b); }
    bool operator()(const View::CompositeValue& a, const View::CompositeValue& b) const
    {
        return CompositesEqual(a, b);
    }
};

// Looks among the target's traits of one name for a value equal to value_. A name may occur
// several times, so a mismatch goes on to the next trait and a match ends the walk with found_
// true.
class TargetTraitsProcessor : public ItemProcessor<const View::Trait>
{
public:
    explicit TargetTraitsProcessor(const View::Unit& value) noexcept : value_(value) {}

    bool Process(const View::Trait& target) override
    {
        found_ = UnitsEqual(value_, target.GetValue());
        return found_;
    }

    bool Found() const noexcept { return found_; }

private:
    const View::Unit& value_;
    bool found_ = false;
};

class SourceTraitsIncludeProcessor : public ItemProcessor<const View::Trait>
{
public:
    explicit SourceTraitsIncludeProcessor(const View::Traits& target) noexcept : target_(target) {}

    bool Process(const View::Trait& source) override
    {
        TargetTraitsProcessor partner(source.GetValue());
        target_.ForEachWithName(source.GetName(), partner);
        included_ = partner.Found();
        // Must stop at the first trait without a partner, as the next one would overwrite
        // included_.
        return !included_;
    }

    bool Included() const noexcept { return included_; }

private:
    const View::Traits& target_;
    bool included_ = true;
};

class ArrayEqualityChecker : public ArrayElementsWalker
{
public:
    bool OnPair(const View::Unit& left, const View::Unit& right) override
    {
        result_ = UnitsEqual(left, right);
        return !result_;
    }
    bool OnLeftOverflow(const View::Unit& element) override { return OnOverflow(element); }
    bool OnRightOverflow(const View::Unit& element) override { return OnOverflow(element); }

    bool Result() const noexcept { return result_; }

private:
    bool OnOverflow(const View::Unit&)
    {
        // The lengths differ: [1, 2] against [1, 2, 3] passes two pairs, then the 3 arrives as
        // right overflow and makes the result false.
        result_ = false;
        return true;
    }

    bool result_ = true;
};

class CompositeEqualityChecker : public CompositePropertyWalker
{
public:
    bool OnBoth(const View::Property& left, const View::Property& right) override
    {
        result_ = UnitsEqual(left.GetValue(), right.GetValue());
        return !result_;
    }
    bool OnLeftOnly(const View::Property& property) override { return OnOneSided(property); }
    bool OnRightOnly(const View::Property& property) override { return OnOneSided(property); }

    bool Result() const noexcept { return result_; }

private:
    // A property on one side only is enough for inequality, whatever its value; a nil property is
    // not the same as an absent one.
    bool OnOneSided(const View::Property&)
    {
        result_ = false;
        return true;
    }

    bool result_ = true;
};

} // namespace

bool UnitsEqual(const View::Unit& a, const View::Unit& b)
{
    // Also makes a unit holding NaN equal to itself, though ValuesEqual gives false for it.
    if (&a == &b)
        return true;
    // Inclusion both ways makes the order and repetition of traits irrelevant: {x=1, x=1} and
    // {x=1} include each other.
    return TraitsIncluded(a, b) && TraitsIncluded(b, a) && ValuesEqual(a, b);
}

bool TraitsIncluded(const View::Unit& source, const View::Unit& target)
{
    SourceTraitsIncludeProcessor processor(target.GetTraits());
    source.GetTraits().ForEach(processor);
    return processor.Included();
}

bool ValuesEqual(const View::Unit& a, const View::Unit& b)
{
    // Starts defined: a unit that visits no value leaves the slot untouched and equals nothing.
    bool equal = false;
    BinaryValueOperation::Apply<ValueComparator>(a, b, equal);
    return equal;
}

bool ArraysEqual(const View::ArrayValue& a, const View::ArrayValue& b)
{
    ArrayEqualityChecker checker;
    WalkArrayElements(a, b, checker);
    return checker.Result();
}

bool CompositesEqual(const View::CompositeValue& a, const View::CompositeValue& b)
{
    CompositeEqualityChecker checker;
    WalkCompositeProperties(a, b, checker);
    return checker.Result();
}

} // namespace Util
} // namespace Por
