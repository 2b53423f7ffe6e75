#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/common/non_copyable.h"
#include "enterprise/common/por/name.h"

namespace Por
{

// Handed the items of an enumeration one by one; true stops it.
template <typename T>
class ItemProcessor : private Common::NonCopyable
{
public:
    virtual ~ItemProcessor() = default;
    virtual bool Process(T& item) = 0;
};

namespace View
{

class UnitReader;
class Traits;

// A value tree node: one value of one of seventeen types, and its traits.
class Unit
{
public:
    virtual ~Unit() = default;
    // Calls the one Visit of the reader that matches the value's type.
    virtual void Accept(UnitReader& reader) const = 0;
    virtual const Traits& GetTraits() const = 0;
};

class Trait
{
public:
    virtual ~Trait() = default;
    virtual const Name& GetName() const = 0;
    virtual const Unit& GetValue() const = 0;
};

class Property
{
public:
    virtual ~Property() = default;
    virtual const Name& GetName() const = 0;
    virtual const Unit& GetValue() const = 0;
};

class Traits : private Common::NonCopyable
{
public:
    virtual ~Traits() = default;
    virtual void ForEach(ItemProcessor<const Trait>& processor) const = 0;
    virtual void ForEachWithName(const Name& name, ItemProcessor<const Trait>& processor) const = 0;
};

class CompositeValue
{
public:
    virtual ~CompositeValue() = default;
    virtual void ForEach(ItemProcessor<const Property>& processor) const = 0;
    // True when the composite has a property of that name.
    virtual bool ForEachWithName(const Name& name, ItemProcessor<const Property>& processor) const = 0;
};

// The toolkit calls only these operations of an array.
class ArrayValue
{
public:
    virtual ~ArrayValue() = default;
    virtual uint64_t Size() const = 0;
    // Hands the element at the 0-based index, nothing for an index not below Size.
    virtual void ForElementAt(uint64_t index, ItemProcessor<const Unit>& processor) const = 0;
    virtual void ForEach(ItemProcessor<const Unit>& processor) const = 0;
};

template <typename T>
class ScalarValue
{
public:
    virtual ~ScalarValue() = default;
    virtual T GetValue() const = 0;
};

template <typename T>
class ComplexValue
{
public:
    virtual ~ComplexValue() = default;
    virtual const T& GetValue() const = 0;
};

class NilValue
{
public:
    virtual ~NilValue() = default;
};

// The value types in type-index order: X(index, view class).
// The GUID value is the project's Common::Guid, a plain little-endian struct, not a byte-order template.
#define POR_VIEW_VALUE_TYPES(X)                                                                                \
    X(0, ::Por::View::NilValue)                                                                                 \
    X(1, ::Por::View::ScalarValue<bool>)                                                                        \
    X(2, ::Por::View::ScalarValue<unsigned char>)                                                               \
    X(3, ::Por::View::ScalarValue<signed char>)                                                                 \
    X(4, ::Por::View::ScalarValue<unsigned short>)                                                              \
    X(5, ::Por::View::ScalarValue<short>)                                                                       \
    X(6, ::Por::View::ScalarValue<unsigned int>)                                                                \
    X(7, ::Por::View::ScalarValue<int>)                                                                         \
    X(8, ::Por::View::ScalarValue<unsigned long long>)                                                          \
    X(9, ::Por::View::ScalarValue<long long>)                                                                   \
    X(10, ::Por::View::ScalarValue<double>)                                                                     \
    X(11, ::Por::View::ComplexValue<std::vector<unsigned char>>)                                                \
    X(12, ::Por::View::ComplexValue<::Common::Guid>)                                                            \
    X(13, ::Por::View::ComplexValue<std::u16string>)                                                            \
    X(14, ::Por::View::ComplexValue<::Common::Error>)                                                           \
    X(15, ::Por::View::ArrayValue)                                                                              \
    X(16, ::Por::View::CompositeValue)

constexpr uint32_t kNilType = 0;
constexpr uint32_t kDoubleType = 10;
constexpr uint32_t kStringType = 13;
constexpr uint32_t kErrorType = 14;
constexpr uint32_t kArrayType = 15;
constexpr uint32_t kCompositeType = 16;
// What a unit whose Accept visits nothing counts as.
constexpr uint32_t kNoValueType = 17;

template <typename T>
struct ValueTypeIndex;

#define POR_DEFINE_TYPE_INDEX(index, Type)                                                                     \
    template <>                                                                                                \
    struct ValueTypeIndex<Type>                                                                                \
    {                                                                                                          \
        static constexpr uint32_t value = index;                                                               \
    };
POR_VIEW_VALUE_TYPES(POR_DEFINE_TYPE_INDEX)
#undef POR_DEFINE_TYPE_INDEX

// Seventeen Visit operations, the n-th receiving values of type index n.
class UnitReader : private Common::NonCopyable
{
public:
    virtual ~UnitReader() = default;
#define POR_DECLARE_VISIT(index, Type) virtual void Visit(const Type& value) = 0;
    POR_VIEW_VALUE_TYPES(POR_DECLARE_VISIT)
#undef POR_DECLARE_VISIT
};

namespace Detail
{

// A reader over a plain visitor: each Visit calls the visitor's overload for the same class.
template <typename V>
class UnitVisitorAdaptor : public UnitReader
{
public:
    explicit UnitVisitorAdaptor(V* visitor) noexcept : visitor_(visitor) {}
#define POR_FORWARD_VISIT(index, Type)                                                                         \
    void Visit(const Type& value) override { visitor_->Visit(value); }
    POR_VIEW_VALUE_TYPES(POR_FORWARD_VISIT)
#undef POR_FORWARD_VISIT

private:
    V* visitor_;
};

} // namespace Detail

// Does nothing for every type; readers interested in a few types override those.
class NullVisitor : public UnitReader
{
public:
#define POR_IGNORE_VISIT(index, Type)                                                                          \
    void Visit(const Type&) override {}
    POR_VIEW_VALUE_TYPES(POR_IGNORE_VISIT)
#undef POR_IGNORE_VISIT
};

// Hands a plain visitor to the unit through an adaptor.
template <typename V>
void AcceptVisitor(const Unit& unit, V& visitor)
{
    Detail::UnitVisitorAdaptor<V> adaptor(&visitor);
    unit.Accept(adaptor);
}

} // namespace View

} // namespace Por
