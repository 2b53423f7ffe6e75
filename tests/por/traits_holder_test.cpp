/*
 * Checks the order, duplicate handling, removal and ownership rules of Por::TraitsHolder. Traits
 * are built by MakeTrait, handed to Add, and read back through a Lister as "name=label" strings,
 * so a whole holder can be compared with a plain list. Destruction is seen through the counter
 * KitTrait::destroyed. The tests share that counter, so each one that uses it saves the value
 * first and checks the difference, not the absolute number.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/resources.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/traits_holder.h"
#include "por/kit.h"

namespace
{

using namespace PorKit;
using Por::TraitsHolder;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The name has to own its text: the string behind the reference is usually a temporary made from a
// literal and is gone once the trait is in the holder.
std::unique_ptr<Por::View::Trait> MakeTrait(const std::string& name, UnitPtr value)
{
    return std::make_unique<KitTrait>(Por::Name::Owning(name), std::move(value));
}

// The traits handed out, as "name=label"; stops after `limit` when it is not negative.
class Lister : public Por::ItemProcessor<const Por::View::Trait>
{
public:
    explicit Lister(int limit = -1) : limit_(limit) {}
    bool Process(const Por::View::Trait& trait) override
    {
        seen.push_back(std::string(trait.GetName().TextOrEmpty()) + "=" + LabelOf(trait.GetValue()));
        // The size is taken after the push, so with limit 1 the first trait gives 1 == 1 and the
        // true answer ends the walk. The default -1 equals no size, and the walk runs to its end.
        return static_cast<int>(seen.size()) == limit_;
    }
    std::vector<std::string> seen;

private:
    int limit_;
};

std::vector<std::string> All(const Por::View::Traits& traits)
{
    Lister lister;
    traits.ForEach(lister);
    return lister.seen;
}

std::vector<std::string> Named(const Por::View::Traits& traits, const Por::Name& name)
{
    Lister lister;
    traits.ForEachWithName(name, lister);
    return lister.seen;
}

using List = std::vector<std::string>;

TEST(TraitsHolder, SortedByNameThenValue)
{
    TraitsHolder holder;
    // Added out of order so that the list below can only come from the holder's own sorting: "a"
    // with 2 goes in before "a" with 1 but comes out after it.
    holder.Add(MakeTrait("b", Sdword(0)));
    holder.Add(MakeTrait("a", Sdword(2)));
    holder.Add(MakeTrait("c", Sdword(1)));
    holder.Add(MakeTrait("a", Sdword(1)));
    holder.Add(MakeTrait("a", Str(u"s")));
    EXPECT_EQ(All(holder), (List{"a=1", "a=2", "a=s", "b=0", "c=1"}));
    EXPECT_EQ(Named(holder, "a"), (List{"a=1", "a=2", "a=s"}));
    EXPECT_EQ(Named(holder, "c"), (List{"c=1"}));
    // "bb" would sort between the present names "b" and "c", so a search that lands next to the
    // right place must still hand out nothing.
    EXPECT_EQ(Named(holder, "bb"), List{});
    Lister first(1);
    holder.ForEach(first);
    EXPECT_EQ(first.seen, (List{"a=1"}));
    Lister firstNamed(1);
    holder.ForEachWithName("a", firstNamed);
    EXPECT_EQ(firstNamed.seen, (List{"a=1"}));
}

TEST(TraitsHolder, AnEqualTraitIsDestroyed)
{
    TraitsHolder holder;
    holder.Add(MakeTrait("x", Sdword(1)));
    // Taken after the first Add, so the difference counts just the rejected duplicate.
    const int before = KitTrait::destroyed;
    auto again = MakeTrait("x", Sdword(1));
    holder.Add(std::move(again));
    // Ownership passes to Add even when the trait is not kept. The caller must not expect to get a
    // duplicate back.
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(KitTrait::destroyed, before + 1);
    // Equal value but other traits of the value: kept.
    holder.Add(MakeTrait("x", With(Sdword(1), "t", Nil())));
    // The label does not show the traits of a value, so the two distinct entries print alike and
    // the number of entries is what proves the second was kept.
    EXPECT_EQ(All(holder), (List{"x=1", "x=1"}));
}

// NaN is not equal to itself, so neither the two bare NaN values nor the two arrays holding one
// count as duplicates. Seven Adds therefore leave seven traits, five of them named "x".
TEST(TraitsHolder, NaNValuesAreAllKept)
{
    TraitsHolder holder;
    holder.Add(MakeTrait("x", Double(1.0)));
    holder.Add(MakeTrait("x", Double(kNaN)));
    holder.Add(MakeTrait("x", Double(kNaN)));
    holder.Add(MakeTrait("x", Array(Double(kNaN))));
    holder.Add(MakeTrait("x", Array(Double(kNaN))));
    holder.Add(MakeTrait("y", Double(2.0)));
    holder.Add(MakeTrait("w", Double(kNaN)));
    EXPECT_EQ(All(holder).size(), 7u);
    EXPECT_EQ(Named(holder, "x").size(), 5u);
    EXPECT_EQ(Named(holder, "y"), (List{"y=2"}));
    EXPECT_EQ(Named(holder, "w"), (List{"w=nan"}));
    // A second 1.0 must still be recognised as a duplicate although NaN values share its name; the
    // five stay 1.0, two NaN and two arrays.
    holder.Add(MakeTrait("x", Double(1.0)));
    EXPECT_EQ(Named(holder, "x").size(), 5u);
}

TEST(TraitsHolder, RemoveDestroysEveryTraitOfTheName)
{
    TraitsHolder fresh;
    EXPECT_EQ(fresh.Remove("x"), 0u);
    TraitsHolder holder;
    for (int i = 0; i < 3; ++i)
        holder.Add(MakeTrait("x", Sdword(i)));
    holder.Add(MakeTrait("y", Sdword(0)));
    // Read after the four Adds and before Remove, so the rise of 3 is exactly the "x" traits, and
    // "y" is seen to survive.
    const int before = KitTrait::destroyed;
    EXPECT_EQ(holder.Remove("x"), 3u);
    EXPECT_EQ(KitTrait::destroyed, before + 3);
    EXPECT_EQ(holder.Remove("x"), 0u);
    EXPECT_EQ(All(holder), (List{"y=0"}));
}

TEST(TraitsHolder, ANullTraitThrowsAndKeepsTheContents)
{
    TraitsHolder empty;
    EXPECT_THROW(empty.Add(nullptr), Por::ModuleError);
    EXPECT_EQ(All(empty), List{});
    TraitsHolder holder;
    holder.Add(MakeTrait("x", Sdword(1)));
    // Declared outside the try block because the checks follow the catch. Nothing in the try block
    // reports a missing throw, so that is left to the check of the code below.
    Common::Error caught;
    try
    {
        holder.Add(nullptr);
    }
    catch (const Por::ModuleError& error)
    {
        caught = error;
    }
    ASSERT_EQ(caught.Code(), 0xfa000bu);
    // The expected message is read from the resources, not spelled out. The pointer is asserted
    // first because a string is built from it.
    const char16_t* text = Resources::GetText(4828);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(caught.Message(), Common::String(text));
    EXPECT_EQ(caught.Head()->IntProperty("TraceLevel"), 1);
    EXPECT_STREQ(caught.Head()->tag.function, "Add");
    // The reported line number is part of what is checked, here and again in the tag id made from
    // the source path and 109. If the reported line changes, both places must change with it.
    EXPECT_EQ(caught.Head()->tag.line, 109u);
    EXPECT_EQ(caught.Head()->tag.id, Common::MakeLineTag("enterprise/common/por/traits_holder", "", 109).id);
    EXPECT_EQ(All(holder), (List{"x=1"}));
}

TEST(TraitsHolder, AViewThrowingDuringAddDestroysTheNewTrait)
{
    TraitsHolder holder;
    holder.Add(MakeTrait("x", Sdword(1)));
    const int before = KitTrait::destroyed;
    // The new trait reuses the name "x", so placing it means looking at its value next to the
    // existing one, and that is where the exception comes from. The trait already belongs to Add
    // by then and must be destroyed without disturbing the holder.
    EXPECT_THROW(holder.Add(MakeTrait("x", Throwing())), std::runtime_error);
    EXPECT_EQ(KitTrait::destroyed, before + 1);
    EXPECT_EQ(All(holder), (List{"x=1"}));
}

TEST(TraitsHolder, DestroysItsTraits)
{
    // The inner block ends the holder's life before the counter is read again.
    const int before = KitTrait::destroyed;
    {
        TraitsHolder holder;
        holder.Add(MakeTrait("x", Sdword(1)));
        holder.Add(MakeTrait("y", Sdword(1)));
    }
    EXPECT_EQ(KitTrait::destroyed, before + 2);
    EXPECT_EQ(All(Por::kEmptyTraitsHolder), List{});
}

} // namespace
