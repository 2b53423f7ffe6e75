/*
 * Finds a child by name in either of two shapes, a composite or an array of key and value pairs,
 * and reads strings out of units. FindMapElement sends a MapElementFinder into the unit; the
 * overload for the value's type does the search and leaves a pointer in the ResultObserver, which
 * stays null when nothing matches. Keys in arrays are read through GetStringOr, so one of another
 * type does not throw. The units found are pointers into the tree, not copies.
 */
#include "enterprise/common/por/map_lookup.h"

#include <cstring>
#include <string>

#include "enterprise/common/por/queries.h"
#include "enterprise/common/por/value_getter.h"
#include "enterprise/common/por/value_type.h"
#include "core/strings/strings.h"

namespace Por
{
namespace Util
{
namespace Detail
{

const Common::String& GetString(const View::Unit& unit)
{
    const Common::String* text = nullptr;
    UnitValueGetter<Common::String, ComplexValueTag, TypeMismatchHandlers::Throw> getter(&text);
    View::AcceptVisitor(unit, getter);
    // A unit that visits nothing leaves no string to point at.
    if (!text)
        ThrowTypeMismatchError(View::kStringType, View::kNoValueType);
    return *text;
}

// May return failSafe itself, for a unit of another type or without a value, so failSafe must live
// as long as the result is used.
const Common::String& GetStringOr(const View::Unit& unit, const Common::String& failSafe)
{
    const Common::String* text = &failSafe;
    UnitValueGetter<Common::String, ComplexValueTag, TypeMismatchHandlers::ReturnFailSafeValue> getter(&text,
                                                                                                       &failSafe);
    View::AcceptVisitor(unit, getter);
    return *text;
}

} // namespace Detail
} // namespace Util

namespace
{

class MapElementFinder : public View::NullVisitor
{
public:
    explicit MapElementFinder(const Name& name) noexcept : name_(&name) {}

    class ResultObserver : public ItemProcessor<const View::Property>
    {
    public:
        // Returning true keeps the first property offered: an element with two "second" properties
        // gives the earlier one.
        bool Process(const View::Property& property) override
        {
            found_ = &property.GetValue();
            return true;
        }
        void Set(const View::Unit* unit) noexcept { found_ = unit; }
        const View::Unit* Found() const noexcept { return found_; }

    private:
        const View::Unit* found_ = nullptr;
    };

    class ArrayItemsProcessor : public ItemProcessor<const View::Unit>
    {
    public:
        ArrayItemsProcessor(const Name& name, ResultObserver& observer) noexcept : name_(name), observer_(observer) {}

        // One element: a composite whose "first" matches the name hands its "second" to the observer.
        class KeyValueAccessor : public ItemProcessor<const View::Property>, public View::NullVisitor
        {
        public:
            KeyValueAccessor(const Name& name, ResultObserver& observer) noexcept : name_(name), observer_(observer) {}

            using View::NullVisitor::Visit;
            void Visit(const View::CompositeValue& element) override
            {
                // Two lookups by name, so "first" and "second" may stand in either order; the key
                // is settled before the value is fetched.
                if (element.ForEachWithName("first", *this) && matched_)
                    element.ForEachWithName("second", observer_);
            }

            bool Process(const View::Property& first) override
            {
                static const Common::String kEmpty;
                std::string key;
                // Names are matched as UTF-8, so the key is converted before the exact,
                // case-sensitive comparison.
                Strings::Utf16ToUtf8(key, Util::Detail::GetStringOr(first.GetValue(), kEmpty).c_str());
                matched_ = std::strcmp(key.c_str(), name_.TextOrEmpty()) == 0;
                return matched_;
            }

            bool Matched() const noexcept { return matched_; }

        private:
            const Name& name_;
            ResultObserver& observer_;
            bool matched_ = false;
        };

        bool Process(const View::Unit& element) override
        {
            KeyValueAccessor accessor(name_, observer_);
            element.Accept(accessor);
            // True ends the search, so the first matching key wins even if its element has no
            // "second"; a later element with the same key is not tried. For "b" in [{first: "a",
            // second: 1}, {first: "b", second: 2}], the first element returns false and the second
            // leaves the unit of 2 in the observer.
            return accessor.Matched();
        }

    private:
        const Name& name_;
        ResultObserver& observer_;
    };

    using View::NullVisitor::Visit;
    void Visit(const View::CompositeValue& composite) override
    {
        const View::Property* property = Util::GetProperty(composite, *name_);
        observer_.Set(property ? &property->GetValue() : nullptr);
    }
    void Visit(const View::ArrayValue& array) override
    {
        ArrayItemsProcessor items(*name_, observer_);
        array.ForEach(items);
    }

    const View::Unit* Found() const noexcept { return observer_.Found(); }

private:
    const Name* name_;
    ResultObserver observer_;
};

} // namespace

namespace Util
{

const View::Unit* FindMapElement(const View::Unit* unit, const Name& name)
{
    if (!unit)
        return nullptr;
    MapElementFinder finder(name);
    unit->Accept(finder);
    return finder.Found();
}

} // namespace Util
} // namespace Por
