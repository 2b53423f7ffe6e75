#pragma once

// Views of every value type for the toolkit's tests: traits kept in insertion order with repeats,
// composites with repeated names, a unit that visits nothing, arrays that hand out nothing at chosen
// positions.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "enterprise/common/por/view.h"

namespace PorKit
{

using Por::View::Unit;

class KitUnit;
using UnitPtr = std::unique_ptr<KitUnit>;

// The value half of a unit.
class Value
{
public:
    virtual ~Value() = default;
    virtual void Accept(Por::View::UnitReader& reader) const = 0;
};

class KitTrait : public Por::View::Trait
{
public:
    KitTrait(Por::Name name, UnitPtr value);
    ~KitTrait() override;
    const Por::Name& GetName() const override { return name_; }
    const Unit& GetValue() const override;

    // Counts the destructions of every trait.
    static int destroyed;

private:
    Por::Name name_;
    UnitPtr value_;
};

// Insertion order; repeated names and values stay.
class KitTraits : public Por::View::Traits
{
public:
    void ForEach(Por::ItemProcessor<const Por::View::Trait>& processor) const override;
    void ForEachWithName(const Por::Name& name, Por::ItemProcessor<const Por::View::Trait>& processor) const override;
    void Add(std::unique_ptr<KitTrait> trait) { traits_.push_back(std::move(trait)); }

private:
    std::vector<std::unique_ptr<KitTrait>> traits_;
};

class KitUnit : public Unit
{
public:
    KitUnit(std::string label, std::unique_ptr<Value> value) : label_(std::move(label)), value_(std::move(value)) {}
    void Accept(Por::View::UnitReader& reader) const override { value_->Accept(reader); }
    const Por::View::Traits& GetTraits() const override { return traits_; }

    KitUnit& Trait(const std::string& name, UnitPtr value);
    // A short text naming the value, for call records.
    const std::string& Label() const { return label_; }

private:
    std::string label_;
    std::unique_ptr<Value> value_;
    KitTraits traits_;
};

// The array or composite value a unit holds, or null.
const Por::View::ArrayValue* ArrayIn(const Unit& unit);
const Por::View::CompositeValue* CompositeIn(const Unit& unit);

// The label of a unit made by the kit ("?" for another unit).
std::string LabelOf(const Unit& unit);

struct Prop
{
    Prop(std::string n, UnitPtr v) : name(std::move(n)), value(std::move(v)) {}
    std::string name;
    UnitPtr value;
};

UnitPtr Nil();
UnitPtr Bool(bool value);
UnitPtr Byte(unsigned char value);
UnitPtr Sbyte(signed char value);
UnitPtr Word(unsigned short value);
UnitPtr Sword(short value);
UnitPtr Dword(unsigned int value);
UnitPtr Sdword(int value);
UnitPtr Qword(unsigned long long value);
UnitPtr Sqword(long long value);
UnitPtr Double(double value);
UnitPtr Blob(std::vector<unsigned char> bytes);
UnitPtr GuidUnit(const Common::Guid& guid);
UnitPtr Str(std::u16string text);
UnitPtr ErrorUnit(const Common::Error& error);
// lookupBound: element lookups the array answers before it throws std::runtime_error("lookups without end"),
// so that a walk that never ends fails; 0 for no bound.
UnitPtr ArrayOf(std::vector<UnitPtr> elements, std::vector<uint64_t> silentPositions = {}, uint64_t lookupBound = 0);
UnitPtr CompositeOf(std::vector<Prop> properties);
// A unit whose Accept visits nothing.
UnitPtr Nothing();
// A unit whose Accept throws std::runtime_error("view failed").
UnitPtr Throwing();
// The unit with its Accept calls counted.
UnitPtr Counted(UnitPtr unit, int* accepts);

template <typename... U>
UnitPtr Array(U&&... elements)
{
    std::vector<UnitPtr> list;
    (list.push_back(std::forward<U>(elements)), ...);
    return ArrayOf(std::move(list));
}

template <typename... P>
UnitPtr Composite(P&&... properties)
{
    std::vector<Prop> list;
    (list.push_back(std::forward<P>(properties)), ...);
    return CompositeOf(std::move(list));
}

// Adds a trait and hands the unit back.
inline UnitPtr With(UnitPtr unit, const std::string& name, UnitPtr value)
{
    unit->Trait(name, std::move(value));
    return unit;
}

// An error of a kind whose property names and values are chosen: names as given (null for none);
// a value "w:TEXT" is a UTF-16 property (from UTF-8), "s:TEXT" an 8-bit one, "i:NUMBER" an integer.
struct ChosenProperty
{
    std::string name;
    std::string value;
};
Common::Error ChosenError(uint32_t code, const char* names, std::vector<ChosenProperty> values = {},
                          const Common::Error& cause = Common::Error());

} // namespace PorKit

#include "core/common/trace.h"

namespace PorKit
{

// Records the message events of the trace sinks while it lives.
class TraceCapture : public Common::TraceLogic
{
public:
    struct Message
    {
        int32_t level;
        std::u16string text;
    };

    TraceCapture() { CompositeTraceLogic::Register(this); }
    ~TraceCapture() override { CompositeTraceLogic::Unregister(this); }

    void TraceMessage(int32_t, uint16_t, uint16_t, const char16_t*) override {}
    void TraceMessage(int64_t, int32_t level, uint16_t, uint16_t, const char16_t* text) override
    {
        messages.push_back({level, text ? text : u""});
    }
    void TraceData(int32_t, uint16_t, uint16_t, const char16_t*, uint64_t, uint32_t) override {}
    void TraceData(int64_t, int32_t, uint16_t, uint16_t, const char16_t*, uint64_t, uint32_t) override {}
    void TraceError(int32_t, const Common::Error&) override {}
    void TraceError(int64_t, int32_t, const Common::Error&) override {}
    bool AcceptsAllLevels() override { return true; }

    std::vector<Message> messages;
};

} // namespace PorKit
