/*
 * Checks the small read-only queries on units: traits, property lookup, type tests and array
 * access. Most of them answer a unit of the wrong type with false, zero or null, while
 * ForEachArrayElement throws. Two pairs of similar calls are told apart by whether traits take
 * part in the comparison.
 */
#include <gtest/gtest.h>

#include "core/common/resources.h"
#include "enterprise/common/por/queries.h"
#include "core/strings/strings.h"
#include "por/kit.h"

namespace
{

using namespace PorKit;
using namespace Por::Util;

TEST(Queries, Traits)
{
    const UnitPtr plain = Sdword(1);
    EXPECT_FALSE(HasTraits(*plain));
    EXPECT_FALSE(HasTrait(*plain, "x"));
    // The same trait name twice with different values: a match with either value is enough.
    const UnitPtr twice = With(With(Sdword(1), "x", Sdword(1)), "x", Sdword(2));
    EXPECT_TRUE(HasTraits(*twice));
    EXPECT_TRUE(HasTrait(*twice, "x"));
    EXPECT_FALSE(HasTrait(*twice, "X"));
    EXPECT_TRUE(HasTraitWithValue(*twice, "x", *Sdword(1)));
    EXPECT_TRUE(HasTraitWithValue(*twice, "x", *Sdword(2)));
    EXPECT_FALSE(HasTraitWithValue(*twice, "x", *Sdword(3)));
    // The number is the same but the type differs, so it does not match.
    EXPECT_FALSE(HasTraitWithValue(*twice, "x", *Dword(1)));
    // The traits of the trait values are not compared.
    EXPECT_TRUE(HasTraitWithValue(*With(Nil(), "x", With(Sdword(1), "t", Nil())), "x", *Sdword(1)));
}

TEST(Queries, TypesAndProperties)
{
    const UnitPtr composite = Composite(Prop("a", Sdword(1)), Prop("a", Sdword(2)), Prop("b", Sdword(3)));
    // With the name present twice, the first property as stored is returned, hence the value 1.
    const Por::View::Property* property = GetProperty(*CompositeIn(*composite), "a");
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(LabelOf(property->GetValue()), "1");
    EXPECT_EQ(GetProperty(*CompositeIn(*composite), "c"), nullptr);
    EXPECT_TRUE(IsComposite(*composite));
    EXPECT_FALSE(IsComposite(*Array()));
    EXPECT_TRUE(SameType(*Sdword(1), *Sdword(2)));
    EXPECT_FALSE(SameType(*Sdword(1), *Dword(1)));
    EXPECT_TRUE(SameType(*Nothing(), *Nothing()));
    // The trait's value is Nil, so its presence is what counts, and the unit must be an array as
    // well.
    EXPECT_TRUE(IsSearchable(*With(Array(), "Searchable", Nil())));
    EXPECT_FALSE(IsSearchable(*With(Str(u"a"), "Searchable", Nil())));
    EXPECT_FALSE(IsSearchable(*Array()));
}

TEST(Queries, ArrayAccess)
{
    const UnitPtr array = Array(Sdword(1), Sdword(2), Sdword(3));
    EXPECT_EQ(ArraySize(*array), 3u);
    EXPECT_EQ(ArraySize(*Str(u"abc")), 0u);
    ASSERT_NE(ArrayElementAt(*array, 2), nullptr);
    EXPECT_EQ(LabelOf(*ArrayElementAt(*array, 2)), "3");
    // The index equals the size, one past the last element, and gives null instead of an error.
    EXPECT_EQ(ArrayElementAt(*array, 3), nullptr);
    EXPECT_EQ(ArrayElementAt(*Composite(), 0), nullptr);

    const UnitPtr tagged = Array(With(Sdword(7), "t", Sdword(1)));
    // ArrayIncludes compares traits too, so t=1 and t=2 differ; ArrayIncludesValue looks at the 7
    // alone.
    EXPECT_FALSE(ArrayIncludes(*tagged, *With(Sdword(7), "t", Sdword(2))));
    EXPECT_TRUE(ArrayIncludesValue(*tagged, *With(Sdword(7), "t", Sdword(2))));
    EXPECT_TRUE(ArrayIncludes(*tagged, *With(Sdword(7), "t", Sdword(1))));
    // A scalar is not treated as an array of one element.
    EXPECT_FALSE(ArrayIncludes(*Sdword(7), *Sdword(7)));
    EXPECT_FALSE(ArrayIncludesValue(*Array(), *Sdword(7)));
}

TEST(Queries, ForEachArrayElementStopsAtTrueAndRefusesOtherTypes)
{
    struct Collect : Por::ItemProcessor<const Por::View::Unit>
    {
        bool Process(const Por::View::Unit& unit) override
        {
            seen += LabelOf(unit);
            // Returning true ends the walk: after "1" the length is 1, after "12" it is 2, so the
            // third element is not reached.
            return seen.size() == 2;
        }
        std::string seen;
    } collect;
    ForEachArrayElement(*Array(Sdword(1), Sdword(2), Sdword(3)), collect);
    EXPECT_EQ(collect.seen, "12");

    bool moduleError = false;
    Common::Error caught;
    try
    {
        // The inner handler takes a ModuleError and the outer one a plain Common::Error. If a
        // ModuleError were thrown, the flag would be set and the caught error would keep its
        // default code.
        try
        {
            ForEachArrayElement(*Composite(), collect);
        }
        catch (const Por::ModuleError&)
        {
            moduleError = true;
        }
    }
    catch (const Common::Error& error)
    {
        caught = error;
    }
    EXPECT_FALSE(moduleError);
    EXPECT_EQ(caught.Code(), 0xfa000au);
    ASSERT_NE(Resources::GetText(4852), nullptr);
    EXPECT_EQ(caught.Message(), Strings::FormatPlaceholdersW(Resources::GetText(4852), {u"array", u"composite"}));
}

} // namespace
