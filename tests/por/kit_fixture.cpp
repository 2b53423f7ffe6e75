/*
 * Builds the units and errors that the toolkit's tests compare and walk. A factory wraps a Value
 * and a text label in a KitUnit; when a reader is passed to Accept, the Value calls the Visit
 * overload for its type, or does something else on purpose, such as nothing or a throw. Containers
 * own their children and pass them to a processor, which ends a walk by returning true. Errors are
 * made from a record with chosen properties and a table of functions that read it.
 */
#include "por/kit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/strings/strings.h"

namespace PorKit
{
namespace
{

// The type T picks the Visit overload, so a byte 1 and a word 1 reach the reader as different
// kinds of value although their labels are both "1".
template <typename T>
class Scalar : public Value, public Por::View::ScalarValue<T>
{
public:
    explicit Scalar(T value) : value_(value) {}
    void Accept(Por::View::UnitReader& reader) const override { reader.Visit(*this); }
    T GetValue() const override { return value_; }

private:
    T value_;
};

template <typename T>
class Complex : public Value, public Por::View::ComplexValue<T>
{
public:
    explicit Complex(T value) : value_(std::move(value)) {}
    void Accept(Por::View::UnitReader& reader) const override { reader.Visit(*this); }
    const T& GetValue() const override { return value_; }

private:
    T value_;
};

class NilHolder : public Value, public Por::View::NilValue
{
public:
    void Accept(Por::View::UnitReader& reader) const override { reader.Visit(*this); }
};

class NoValue : public Value
{
public:
    // No Visit call at all, unlike NilHolder, which does report a nil value. It shows what a
    // reader does when it is told nothing.
    void Accept(Por::View::UnitReader&) const override {}
};

class KitArray : public Value, public Por::View::ArrayValue
{
public:
    // A lookupBound of 0 means no bound; bounded_ keeps that apart from a bound that has been used
    // up.
    KitArray(std::vector<UnitPtr> elements, std::vector<uint64_t> silent, uint64_t lookupBound)
        : elements_(std::move(elements)), silent_(std::move(silent)), lookupsLeft_(lookupBound), bounded_(lookupBound > 0)
    {
    }
    void Accept(Por::View::UnitReader& reader) const override { reader.Visit(*this); }
    uint64_t Size() const override { return elements_.size(); }
    void ForElementAt(uint64_t index, Por::ItemProcessor<const Unit>& processor) const override
    {
        // The count is tested before it is lowered: with a bound of 2 the first two lookups see 2
        // and 1 and pass, and the third sees 0 and throws. Lookups of silent or out-of-range
        // positions use up the bound as well.
        if (bounded_ && lookupsLeft_-- == 0)
            throw std::runtime_error("lookups without end");
        for (uint64_t position : silent_)
        {
            // A silent position is still counted by Size, but the processor is not called for it,
            // just as for an index past the end.
            if (position == index)
                return;
        }
        if (index < elements_.size())
            processor.Process(*elements_[index]);
    }
    // Neither the silent positions nor the lookup bound apply here; they affect ForElementAt
    // alone.
    void ForEach(Por::ItemProcessor<const Unit>& processor) const override
    {
        for (const auto& element : elements_)
        {
            if (processor.Process(*element))
                return;
        }
    }

private:
    std::vector<UnitPtr> elements_;
    std::vector<uint64_t> silent_;
    mutable uint64_t lookupsLeft_;
    const bool bounded_;
};

class KitProperty : public Por::View::Property
{
public:
    KitProperty(Por::Name name, UnitPtr value) : name_(std::move(name)), value_(std::move(value)) {}
    const Por::Name& GetName() const override { return name_; }
    const Unit& GetValue() const override { return *value_; }

private:
    Por::Name name_;
    UnitPtr value_;
};

class KitComposite : public Value, public Por::View::CompositeValue
{
public:
    explicit KitComposite(std::vector<Prop> properties)
    {
        // The list of Props ends with this constructor, so the stored name must not point into it.
        // The value is moved, which leaves the Prop without a unit.
        for (auto& property : properties)
            properties_.push_back(
                std::make_unique<KitProperty>(Por::Name::Owning(property.name), std::move(property.value)));
    }
    void Accept(Por::View::UnitReader& reader) const override { reader.Visit(*this); }
    void ForEach(Por::ItemProcessor<const Por::View::Property>& processor) const override
    {
        for (const auto& property : properties_)
        {
            if (processor.Process(*property))
                return;
        }
    }
    bool ForEachWithName(const Por::Name& name, Por::ItemProcessor<const Por::View::Property>& processor) const override
    {
        bool found = false;
        for (const auto& property : properties_)
        {
            if (!Por::NamesEqual(property->GetName(), name))
                continue;
            // Set before the processor runs, so the result tells whether the name occurred, even
            // when the processor stops the walk at the first match.
            found = true;
            if (processor.Process(*property))
                break;
        }
        return found;
    }

private:
    std::vector<std::unique_ptr<KitProperty>> properties_;
};

template <typename T>
UnitPtr MakeScalar(T value, std::string label)
{
    return std::make_unique<KitUnit>(std::move(label), std::make_unique<Scalar<T>>(value));
}

template <typename T>
UnitPtr MakeComplex(T value, std::string label)
{
    return std::make_unique<KitUnit>(std::move(label), std::make_unique<Complex<T>>(std::move(value)));
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    // Labels are plain ASCII. Each UTF-16 unit from 0x80 up becomes one '?', so a character stored
    // as a surrogate pair gives two.
    for (char16_t unit : text)
        out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return out;
}

} // namespace

// Grows over the whole run and is not reset here, so a test has to compare it with the value it
// read beforehand.
int KitTrait::destroyed = 0;

// The constructor and destructor are defined here because kit.h defines KitTrait before KitUnit,
// and destroying the owned unit needs the complete type.
KitTrait::KitTrait(Por::Name name, UnitPtr value) : name_(std::move(name)), value_(std::move(value)) {}
KitTrait::~KitTrait() { ++destroyed; }
const Unit& KitTrait::GetValue() const { return *value_; }

void KitTraits::ForEach(Por::ItemProcessor<const Por::View::Trait>& processor) const
{
    for (const auto& trait : traits_)
    {
        if (processor.Process(*trait))
            return;
    }
}

void KitTraits::ForEachWithName(const Por::Name& name, Por::ItemProcessor<const Por::View::Trait>& processor) const
{
    for (const auto& trait : traits_)
    {
        // The name is tested first, so the processor sees only matching traits. Repeated names are
        // passed on one by one until it returns true.
        if (Por::NamesEqual(trait->GetName(), name) && processor.Process(*trait))
            return;
    }
}

// Adds without looking for an existing trait of that name, so repeats stay. Returning the unit
// lets calls be chained.
KitUnit& KitUnit::Trait(const std::string& name, UnitPtr value)
{
    traits_.Add(std::make_unique<KitTrait>(Por::Name::Owning(name), std::move(value)));
    return *this;
}

std::string LabelOf(const Unit& unit)
{
    const auto* kit = dynamic_cast<const KitUnit*>(&unit);
    return kit ? kit->Label() : "?";
}

UnitPtr Nil() { return std::make_unique<KitUnit>("nil", std::make_unique<NilHolder>()); }
UnitPtr Bool(bool value) { return MakeScalar(value, value ? "true" : "false"); }
UnitPtr Byte(unsigned char value) { return MakeScalar(value, std::to_string(value)); }
UnitPtr Sbyte(signed char value) { return MakeScalar(value, std::to_string(value)); }
UnitPtr Word(unsigned short value) { return MakeScalar(value, std::to_string(value)); }
UnitPtr Sword(short value) { return MakeScalar(value, std::to_string(value)); }
UnitPtr Dword(unsigned int value) { return MakeScalar(value, std::to_string(value)); }
UnitPtr Sdword(int value) { return MakeScalar(value, std::to_string(value)); }
UnitPtr Qword(unsigned long long value) { return MakeScalar(value, std::to_string(value)); }
UnitPtr Sqword(long long value) { return MakeScalar(value, std::to_string(value)); }
UnitPtr Double(double value)
{
    char text[32];
    // %g keeps six significant digits, so different doubles can share a label. The label is for
    // call records and says nothing about equality.
    std::snprintf(text, sizeof text, "%g", value);
    return MakeScalar(value, text);
}
UnitPtr Blob(std::vector<unsigned char> bytes) { return MakeComplex(std::move(bytes), "blob"); }
UnitPtr GuidUnit(const Common::Guid& guid) { return MakeComplex(guid, Common::Guid::ToString(guid)); }
UnitPtr Str(std::u16string text)
{
    // The label has to be made before the text is moved into the value.
    std::string label = Narrow(text);
    return MakeComplex(std::move(text), std::move(label));
}
UnitPtr ErrorUnit(const Common::Error& error)
{
    return MakeComplex(error, "error " + std::to_string(error.Code()));
}
UnitPtr ArrayOf(std::vector<UnitPtr> elements, std::vector<uint64_t> silentPositions, uint64_t lookupBound)
{
    // Joins the children's labels, so an array of 1 and 2 reads "[1,2]". This must come before the
    // elements are moved away, and it needs every element to be non-null.
    std::string label = "[";
    for (size_t i = 0; i < elements.size(); ++i)
        label += (i ? "," : "") + elements[i]->Label();
    label += "]";
    return std::make_unique<KitUnit>(label, std::make_unique<KitArray>(std::move(elements), std::move(silentPositions), lookupBound));
}
UnitPtr CompositeOf(std::vector<Prop> properties)
{
    // Gives "{x:1,y:2}" for two properties, in the order given and with repeats kept.
    std::string label = "{";
    for (size_t i = 0; i < properties.size(); ++i)
        label += (i ? "," : "") + properties[i].name + ":" + properties[i].value->Label();
    label += "}";
    return std::make_unique<KitUnit>(label, std::make_unique<KitComposite>(std::move(properties)));
}
UnitPtr Nothing() { return std::make_unique<KitUnit>("nothing", std::make_unique<NoValue>()); }

namespace
{

class CountedValue : public Value
{
public:
    CountedValue(UnitPtr unit, int* accepts) : unit_(std::move(unit)), accepts_(accepts) {}
    void Accept(Por::View::UnitReader& reader) const override
    {
        // Counted before the call is forwarded, so an Accept that throws is included. The counter
        // belongs to the caller and must outlive the unit.
        ++*accepts_;
        unit_->Accept(reader);
    }

private:
    UnitPtr unit_;
    int* accepts_;
};

} // namespace

namespace
{

class ThrowingValue : public Value
{
public:
    void Accept(Por::View::UnitReader&) const override { throw std::runtime_error("view failed"); }
};

} // namespace

UnitPtr Throwing() { return std::make_unique<KitUnit>("throwing", std::make_unique<ThrowingValue>()); }

// The new unit takes over the label but starts with no traits, and those of the wrapped unit are
// not visible through it. Traits that a test needs must be added to the result.
UnitPtr Counted(UnitPtr unit, int* accepts)
{
    std::string label = unit->Label();
    return std::make_unique<KitUnit>(std::move(label), std::make_unique<CountedValue>(std::move(unit), accepts));
}

namespace
{

struct ChosenRecord : Common::ErrorInfo
{
    std::string names;
    bool hasNames;
    std::vector<ChosenProperty> values;
    // Runs parallel to values: wide[i] is the UTF-16 text of values[i], whatever its kind.
    // ChosenWide relies on the shared index and returns pointers into these strings, which last as
    // long as the record.
    std::vector<std::u16string> wide;
};

const ChosenProperty* FindValue(const Common::ErrorInfo* record, const char* name, char kind)
{
    for (const auto& value : static_cast<const ChosenRecord*>(record)->values)
    {
        // The first character is the kind, so one name can have a 'w', an 's' and an 'i' value
        // side by side. The callers skip two characters, so a value must hold both the letter and
        // the colon.
        if (value.name == name && !value.value.empty() && value.value[0] == kind)
            return &value;
    }
    return nullptr;
}

// Deletes through the type that was created, so the strings and vectors added to the base are
// released too.
void DestroyChosen(Common::ErrorInfo* record) { delete static_cast<ChosenRecord*>(record); }
Common::ErrorInfo* CloneNothing(const Common::ErrorInfo*) { return nullptr; }
void NoMessage(Common::String& out, const Common::ErrorInfo*) { out.clear(); }

int64_t ChosenInt(const Common::ErrorInfo* record, const char* name)
{
    const ChosenProperty* value = FindValue(record, name, 'i');
    // "i:9" gives 9. A missing property gives 0, which cannot be told from "i:0".
    return value ? std::strtoll(value->value.c_str() + 2, nullptr, 10) : 0;
}

const char* ChosenString(const Common::ErrorInfo* record, const char* name)
{
    const ChosenProperty* value = FindValue(record, name, 's');
    // "s:" gives an empty string and a missing property gives null; callers can tell the two
    // apart.
    return value ? value->value.c_str() + 2 : nullptr;
}

const char16_t* ChosenWide(const Common::ErrorInfo* record, const char* name)
{
    const auto* chosen = static_cast<const ChosenRecord*>(record);
    for (size_t i = 0; i < chosen->values.size(); ++i)
    {
        const auto& value = chosen->values[i];
        if (value.name == name && !value.value.empty() && value.value[0] == 'w')
            return chosen->wide[i].c_str();
    }
    return nullptr;
}

const char* ChosenNames(const Common::ErrorInfo* record)
{
    const auto* chosen = static_cast<const ChosenRecord*>(record);
    return chosen->hasNames ? chosen->names.c_str() : nullptr;
}

// The functions are listed in the order of ErrorKind's fields. They cast the record to
// ChosenRecord unchecked, so this table may only be attached to records made by ChosenError.
// Records keep its address, so it has to outlive them.
const Common::ErrorKind kChosenKind{DestroyChosen, CloneNothing, NoMessage, ChosenInt,
                                    ChosenString,  ChosenWide,   ChosenNames};

} // namespace

Common::Error ChosenError(uint32_t code, const char* names, std::vector<ChosenProperty> values,
                          const Common::Error& cause)
{
    auto* record = new ChosenRecord{};
    // The record starts with one reference, the one that goes to Adopt below.
    record->refcount.store(1);
    record->code = code;
    record->kind = &kChosenKind;
    record->size = sizeof(ChosenRecord);
    // Keeps null names apart from an empty list, since the string itself is empty in both cases.
    record->hasNames = names != nullptr;
    record->names = names ? names : "";
    for (const auto& value : values)
    {
        // An entry is added even for "s:" and "i:" values, so the indexes match those of values.
        // The loop has to finish before values is moved into the record.
        record->wide.push_back(value.value.size() > 2 ? Strings::StringFromUtf8(value.value.c_str() + 2) : u"");
    }
    record->values = std::move(values);
    Common::Error error = Common::Error::Adopt(record);
    // An empty cause has no head record and is not attached, so the error then has no cause at
    // all.
    if (cause.Head())
        error.SetCause(cause);
    return error;
}

const Por::View::ArrayValue* ArrayIn(const Por::View::Unit& unit)
{
    struct Finder : Por::View::NullVisitor
    {
        using Por::View::NullVisitor::Visit;
        // Only this overload is replaced, so for any other kind of value the pointer stays null.
        // It points into the unit and is valid only while the unit lives. A counted array is found
        // too, because its wrapper forwards Accept, and the call adds to the count.
        void Visit(const Por::View::ArrayValue& value) override { array = &value; }
        const Por::View::ArrayValue* array = nullptr;
    } finder;
    unit.Accept(finder);
    return finder.array;
}

const Por::View::CompositeValue* CompositeIn(const Por::View::Unit& unit)
{
    struct Finder : Por::View::NullVisitor
    {
        using Por::View::NullVisitor::Visit;
        void Visit(const Por::View::CompositeValue& value) override { composite = &value; }
        const Por::View::CompositeValue* composite = nullptr;
    } finder;
    // An exception from Accept, as a throwing unit raises, passes through to the caller.
    unit.Accept(finder);
    return finder.composite;
}

} // namespace PorKit
