/*
 * Checks how a name leads from one unit to another. FindMapElement resolves it either as a
 * composite property or as a key in an array of first/second pairs, and ConstDataAccessor chains
 * such steps. A failed step stays silent until the unit is asked for, so the error can name the
 * step that broke the chain. The string getters are checked in a throwing form and a form that
 * falls back to a given default.
 */
#include <gtest/gtest.h>

#include "core/common/resources.h"
#include "enterprise/common/por/const_data_accessor.h"
#include "enterprise/common/por/map_lookup.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/value_getter.h"
#include "core/strings/strings.h"
#include "por/kit.h"

namespace
{

using namespace PorKit;
using Por::Util::ConstDataAccessor;
using Por::Util::FindMapElement;

UnitPtr Entry(UnitPtr key, UnitPtr value)
{
    return Composite(Prop("first", std::move(key)), Prop("second", std::move(value)));
}

// The label of what the lookup found, "null" for nothing.
std::string Found(const UnitPtr& unit, const char* name)
{
    // The result points at an existing unit, so the owner must stay alive while the label is read.
    const Por::View::Unit* found = FindMapElement(unit.get(), Por::Name::Static(name));
    return found ? LabelOf(*found) : "null";
}

TEST(FindMapElement, Table)
{
    const UnitPtr composite = Composite(Prop("x", Sdword(1)), Prop("y", Sdword(2)), Prop("y", Sdword(3)));
    const UnitPtr map = Array(Entry(Str(u"a"), Sdword(1)), Entry(Str(u"b"), Sdword(2)));
    // The first element matches "k" but has no "second", so the search ends with nothing and does
    // not go on to the 5.
    const UnitPtr noSecond =
        Array(Composite(Prop("first", Str(u"k"))), Entry(Str(u"k"), Sdword(5)));
    // The key is a number and reads as empty text: looking up "" gives 7, while "0" gives nothing.
    const UnitPtr numberKey = Array(Entry(Sqword(0), Sdword(7)));
    // The array nested inside holds a matching key too, but it is not searched, so the answer is 9
    // and not 8.
    const UnitPtr mixed = Array(Sdword(1), Str(u"k"), Array(Entry(Str(u"k"), Sdword(8))), Entry(Str(u"k"), Sdword(9)));
    // Both "first" properties count as keys of the one element, so "k" reaches the value 4
    // although "x" comes before it.
    const UnitPtr twoKeys = Array(Composite(Prop("first", Str(u"x")), Prop("first", Str(u"k")), Prop("second", Sdword(4))));
    struct Case
    {
        const char* what;
        // A reference, so the units above must outlive the table.
        const UnitPtr& unit;
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"composite property", composite, "y", "2"},
        {"composite without the name", composite, "z", "null"},
        {"map array", map, "b", "2"},
        {"map array without the key", map, "c", "null"},
        {"keys are case-sensitive", map, "A", "null"},
        {"the first matching element ends the search", noSecond, "k", "null"},
        {"a key of another type reads as the empty text", numberKey, "", "7"},
        {"... and matches no other name", numberKey, "0", "null"},
        {"elements that are not composites are passed over", mixed, "k", "9"},
        {"any of several keys", twoKeys, "k", "4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Found(c.unit, c.name), c.expected) << c.what;
    // A string is not a container, even when its text equals the name asked for.
    for (const UnitPtr& other : {Str(u"x"), Sdword(1), Nil(), Nothing()})
        EXPECT_EQ(Found(other, "x"), "null") << LabelOf(*other);
    EXPECT_EQ(FindMapElement(nullptr, "x"), nullptr);
}

TEST(StringGetters, ThrowingAndFailSafe)
{
    const UnitPtr text = Str(u"abc");
    const Common::String* result = nullptr;
    Por::Util::Detail::UnitValueGetter<Common::String, Por::Util::Detail::ComplexValueTag,
                                       Por::Util::TypeMismatchHandlers::Throw>
        getter(&result);
    Por::View::AcceptVisitor(*text, getter);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, u"abc");
    EXPECT_EQ(&Por::Util::Detail::GetString(*text), result); // the unit's own string, not a copy

    // Declared outside the try so that it can be checked afterwards; if nothing is thrown, it
    // keeps the default code and the check on the code fails.
    Common::Error caught;
    try
    {
        Por::Util::Detail::GetString(*Sqword(1));
    }
    catch (const Por::ModuleError& error)
    {
        caught = error;
    }
    EXPECT_EQ(caught.Code(), 0xfa000au);
    ASSERT_NE(Resources::GetText(4852), nullptr);
    EXPECT_EQ(caught.Message(), Strings::FormatPlaceholdersW(Resources::GetText(4852), {u"string", u"sqword"}));
    EXPECT_THROW(Por::Util::Detail::GetString(*Nothing()), Por::ModuleError);

    const Common::String fallback = u"default";
    // The fallback comes back by reference, so the caller has to keep it alive as long as the
    // result is used.
    EXPECT_EQ(&Por::Util::Detail::GetStringOr(*Sqword(1), fallback), &fallback);
    EXPECT_EQ(Por::Util::Detail::GetStringOr(*text, fallback), u"abc");
}

// Returns a default error when GetUnit succeeds, so a test that expects a failure must check the
// code or the message.
Common::Error ErrorOfGetUnit(const ConstDataAccessor& cursor)
{
    try
    {
        cursor.GetUnit();
    }
    catch (const Por::ModuleError& error)
    {
        return error;
    }
    return Common::Error();
}

TEST(ConstDataAccessor, StepsNeverFailAndTheFirstMissingNameIsReported)
{
    const UnitPtr bounds = Composite(Prop("From", Sdword(1)), Prop("To", Sdword(5)));
    const ConstDataAccessor root(*bounds);
    EXPECT_EQ(&root.GetUnit(), bounds.get());
    EXPECT_EQ(LabelOf(root.GetChild("To").GetUnit()), "5");

    const ConstDataAccessor until = root.GetChild("Until");
    const Common::Error error = ErrorOfGetUnit(until);
    ASSERT_EQ(error.Code(), 0xfa0020u);
    ASSERT_NE(Resources::GetText(4816), nullptr);
    EXPECT_EQ(error.Message(), Strings::FormatPlaceholdersW(Resources::GetText(4816), {u"Until"}));
    EXPECT_STREQ(error.Head()->tag.function, "EnsureUnitIsValid");
    EXPECT_EQ(error.Head()->tag.line, 125u);
    // The id matches one made with an empty function name, so it does not depend on the function
    // here.
    EXPECT_EQ(error.Head()->tag.id, Common::MakeLineTag("enterprise/common/por/const_data_accessor", "", 125).id);
    EXPECT_THROW(until.EnsureUnitIsValid(), Por::ModuleError);

    // The missing name is kept as a copy: a name that owned its text may be gone.
    const ConstDataAccessor gone = root.GetChild(Por::Name::Owning("Gone"));
    EXPECT_EQ(ErrorOfGetUnit(gone).Message(), Strings::FormatPlaceholdersW(Resources::GetText(4816), {u"Gone"}));

    // Three steps in a row fail, and the message names "a", the first of them, not the last.
    const Common::Error chained = ErrorOfGetUnit(root.GetChild("a").GetChild("b").GetChild("c"));
    EXPECT_EQ(chained.Message(), Strings::FormatPlaceholdersW(Resources::GetText(4816), {u"a"}));

    const UnitPtr map = Array(Entry(Str(u"k"), Composite(Prop("inner", Str(u"v")))));
    // The first step goes through the pair array to the entry's "second", the next one through a
    // plain composite property.
    EXPECT_EQ(LabelOf(ConstDataAccessor(*map).GetChild("k").GetChild("inner").GetUnit()), "v");
    const UnitPtr text = Str(u"s");
    EXPECT_EQ(ErrorOfGetUnit(ConstDataAccessor(*text).GetChild("s")).Code(), 0xfa0020u);
}

} // namespace
