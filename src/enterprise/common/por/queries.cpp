/*
 * Answers questions about units by sending short-lived visitors and processors into them and
 * reading the result afterwards. A visitor picks out the array or composite, and a processor
 * receives its items and answers true to end the walk. Results start as false, 0 or null, so a
 * walk that hands out nothing reads as "not found". Most array queries treat another type the same
 * way, while ForEachArrayElement throws. Found items are returned as borrowed pointers, and their
 * owner must outlive their use.
 */
#include "enterprise/common/por/queries.h"

#include "enterprise/common/por/equality.h"
#include "enterprise/common/por/value_type.h"

namespace Por
{
namespace
{

// Other types go to NullVisitor and leave the size at 0, so a caller cannot tell an empty array
// from a unit that is no array.
class ArrayMeter : public View::NullVisitor
{
public:
    using View::NullVisitor::Visit;
    void Visit(const View::ArrayValue& array) override { size_ = array.Size(); }
    uint64_t Size() const noexcept { return size_; }

private:
    uint64_t size_ = 0;
};

// Keeps the address of the first item it is given and stops the walk there. The item is not
// copied.
template <typename Item>
class UnitResolver : public ItemProcessor<Item>
{
public:
    bool Process(Item& item) override
    {
        found_ = &item;
        return true;
    }
    Item* Found() const noexcept { return found_; }

private:
    Item* found_ = nullptr;
};

template <typename Array, typename Item>
class ArrayReader : public View::NullVisitor
{
public:
    explicit ArrayReader(uint64_t position) noexcept : position_(position) {}
    using View::NullVisitor::Visit;
    void Visit(const View::ArrayValue& array) override
    {
        UnitResolver<Item> resolver;
        // When nothing is handed out for the position, the resolver is never called and the result
        // stays null.
        array.ForElementAt(position_, resolver);
        found_ = resolver.Found();
    }
    Item* Found() const noexcept { return found_; }

private:
    uint64_t position_;
    Item* found_ = nullptr;
};

// Chooses the comparison at compile time: this one for ArrayIncludes, UnitValueEqual for
// ArrayIncludesValue.
struct UnitEqual
{
    bool operator()(const View::Unit& a, const View::Unit& b) const { return Util::UnitsEqual(a, b); }
};

struct UnitValueEqual
{
    bool operator()(const View::Unit& a, const View::Unit& b) const { return Util::ValuesEqual(a, b); }
};

template <typename Equal>
class EqualUnitFinder : public ItemProcessor<const View::Unit>
{
public:
    explicit EqualUnitFinder(const View::Unit& wanted) noexcept : wanted_(wanted) {}
    bool Process(const View::Unit& element) override
    {
        // Each element overwrites the result, so the walk has to stop at the first match; going on
        // to an unequal element would turn it back to false.
        found_ = Equal()(wanted_, element);
        return found_;
    }
    bool Found() const noexcept { return found_; }

private:
    // Held by reference, so the wanted unit must outlive the finder. Includes keeps both within
    // one call.
    const View::Unit& wanted_;
    bool found_ = false;
};

template <typename Equal>
class ArrayInclusionChecker : public View::NullVisitor
{
public:
    explicit ArrayInclusionChecker(const View::Unit& wanted) noexcept : wanted_(wanted) {}
    using View::NullVisitor::Visit;
    void Visit(const View::ArrayValue& array) override
    {
        EqualUnitFinder<Equal> finder(wanted_);
        array.ForEach(finder);
        found_ = finder.Found();
    }
    bool Found() const noexcept { return found_; }

private:
    const View::Unit& wanted_;
    bool found_ = false;
};

// A unit that is not an array never reaches the finder, and the answer is false.
template <typename Equal>
bool Includes(const View::Unit& array, const View::Unit& unit)
{
    ArrayInclusionChecker<Equal> checker(unit);
    array.Accept(checker);
    return checker.Found();
}

} // namespace

namespace Util
{
namespace
{

// Being called at all is the answer. The caller narrows the question by choosing ForEach for a
// trait of whatever name or ForEachWithName for one name.
class HasTraitProcessor : public ItemProcessor<const View::Trait>
{
public:
    bool Process(const View::Trait&) override
    {
        found_ = true;
        return true;
    }
    bool Found() const noexcept { return found_; }

private:
    bool found_ = false;
};

// One name can carry several traits with different values, so a mismatch continues the walk. With
// x=1 and x=2 held and 2 wanted, the first answers false and the second true.
class HasTraitWithValueProcessor : public ItemProcessor<const View::Trait>
{
public:
    explicit HasTraitWithValueProcessor(const View::Unit& value) noexcept : value_(value) {}
    bool Process(const View::Trait& trait) override
    {
        // The held value goes first here, whereas EqualUnitFinder passes the wanted unit first.
        found_ = ValuesEqual(trait.GetValue(), value_);
        return found_;
    }
    bool Found() const noexcept { return found_; }

private:
    const View::Unit& value_;
    bool found_ = false;
};

template <typename Property>
class ConstPropertyResolver : public ItemProcessor<const Property>
{
public:
    bool Process(const Property& property) override
    {
        found_ = &property;
        return true;
    }
    const Property* Found() const noexcept { return found_; }

private:
    const Property* found_ = nullptr;
};

// Base settles what happens on other types. With TypeMismatchThrowingVisitor they throw an error
// that names the composite type as expected.
template <typename Composite, typename Property, typename Base>
class ConstCompositeReader : public Base
{
public:
    explicit ConstCompositeReader(const Name& name) noexcept : Base(View::kCompositeType), name_(name) {}
    using Base::Visit;
    void Visit(const Composite& composite) override
    {
        ConstPropertyResolver<Property> resolver;
        composite.ForEachWithName(name_, resolver);
        found_ = resolver.Found();
    }
    const Property* Found() const noexcept { return found_; }

private:
    // A reference to the caller's name, which must live as long as the reader.
    const Name& name_;
    const Property* found_ = nullptr;
};

} // namespace

bool HasTraits(const View::Unit& unit)
{
    HasTraitProcessor processor;
    unit.GetTraits().ForEach(processor);
    return processor.Found();
}

bool HasTrait(const View::Unit& unit, const Name& name)
{
    HasTraitProcessor processor;
    unit.GetTraits().ForEachWithName(name, processor);
    return processor.Found();
}

bool HasTraitWithValue(const View::Unit& unit, const Name& name, const View::Unit& value)
{
    HasTraitWithValueProcessor processor(value);
    unit.GetTraits().ForEachWithName(name, processor);
    return processor.Found();
}

const View::Property* GetProperty(const View::CompositeValue& composite, const Name& name)
{
    ConstCompositeReader<View::CompositeValue, View::Property, View::TypeMismatchThrowingVisitor> reader(name);
    // Visit is called directly on the composite rather than through Accept, so the overload is
    // fixed at compile time and the throwing ones are not reached.
    reader.Visit(composite);
    return reader.Found();
}

bool SameType(const View::Unit& a, const View::Unit& b)
{
    // Only the outer type counts: two arrays are of the same type whatever their elements are.
    return GetValueTypeIndex(a) == GetValueTypeIndex(b);
}

bool IsComposite(const View::Unit& unit)
{
    return GetValueTypeIndex(unit) == View::kCompositeType;
}

bool IsSearchable(const View::Unit& unit)
{
    // The type is tested first, so traits are searched for arrays only. The trait's value plays no
    // part.
    return GetValueTypeIndex(unit) == View::kArrayType && HasTrait(unit, Name("Searchable"));
}

uint64_t ArraySize(const View::Unit& unit)
{
    ArrayMeter meter;
    unit.Accept(meter);
    return meter.Size();
}

const View::Unit* ArrayElementAt(const View::Unit& unit, uint64_t position)
{
    ArrayReader<const View::ArrayValue, const View::Unit> reader(position);
    unit.Accept(reader);
    return reader.Found();
}

bool ArrayIncludes(const View::Unit& array, const View::Unit& unit)
{
    return Includes<UnitEqual>(array, unit);
}

bool ArrayIncludesValue(const View::Unit& array, const View::Unit& unit)
{
    return Includes<UnitValueEqual>(array, unit);
}

void ForEachArrayElement(const View::Unit& unit, ItemProcessor<const View::Unit>& processor)
{
    // Another type does not pass silently as it does in ArraySize: the stack goes to the trace and
    // the error is thrown before the processor sees anything. Check the type first where a
    // mismatch is expected.
    View::ForEachArrayElementVisitor visitor(processor);
    unit.Accept(visitor);
}

} // namespace Util
} // namespace Por
