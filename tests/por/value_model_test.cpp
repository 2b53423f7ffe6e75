/*
 * Checks the numbering and naming of value types and the hashing, ownership and comparison of
 * Por::Name. The first two tests belong together: one ties each index to its name, the other ties
 * each kind of unit to its index. The Name tests compare pointers as well as text, because whether
 * a copy shares or duplicates its buffer is the point.
 */
#include <gtest/gtest.h>

#include <memory>

#include "enterprise/common/por/name.h"
#include "enterprise/common/por/value_type.h"
#include "por/kit.h"

namespace
{

using namespace PorKit;
using Por::Util::GetValueTypeIndex;
using Por::Util::GetValueTypeName;

TEST(ValueType, NamesByIndexAndDecimalTextBeyond)
{
    // Names exist for 0 to 16. From 17 up to the largest uint32_t the number itself is returned as
    // text.
    const std::pair<uint32_t, std::u16string> cases[] = {
        {0, u"nil"},     {1, u"boolean"}, {2, u"byte"},        {3, u"sbyte"},   {4, u"word"},
        {5, u"sword"},   {6, u"dword"},   {7, u"sdword"},      {8, u"qword"},   {9, u"sqword"},
        {10, u"double"}, {11, u"blob"},   {12, u"guid"},       {13, u"string"}, {14, u"error"},
        {15, u"array"},  {16, u"composite"}, {17, u"17"},      {4294967295u, u"4294967295"}};
    for (const auto& [index, name] : cases)
        EXPECT_EQ(GetValueTypeName(index), name) << index;
}

TEST(ValueType, EachViewReportsItsIndexAndNothingIs17)
{
    // The position in this list is the expected index, so the order of the push_back calls must
    // follow the table above. A unit inserted in the middle shifts the ones after it.
    std::vector<UnitPtr> units;
    units.push_back(Nil());
    units.push_back(Bool(true));
    units.push_back(Byte(1));
    units.push_back(Sbyte(-1));
    units.push_back(Word(1));
    units.push_back(Sword(-1));
    units.push_back(Dword(1));
    units.push_back(Sdword(-1));
    units.push_back(Qword(1));
    units.push_back(Sqword(-1));
    units.push_back(Double(0.5));
    units.push_back(Blob({1}));
    units.push_back(GuidUnit(Common::Guid{}));
    units.push_back(Str(u"a"));
    units.push_back(ErrorUnit(Common::Error()));
    units.push_back(Array());
    units.push_back(Composite());
    units.push_back(Nothing());
    for (uint32_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(GetValueTypeIndex(*units[i]), i);
}

TEST(Name, LiteralsHashTheirBytesWithTheNul)
{
    const Por::Name first("first");
    const Por::Name again("first");
    // Pins the exact hash value, so a change of the algorithm or of the bytes it covers shows up
    // here even if names still agree among themselves.
    EXPECT_EQ(first.Hash(), 0x29b554d5e7c229d0ull);
    EXPECT_EQ(again.Hash(), first.Hash());
    EXPECT_EQ(Por::Name::Owning("first").Hash(), first.Hash());
    EXPECT_FALSE(first.OwnsText());
    // "Searchable" has 10 letters. Hashing just those must give something else, because a name
    // also hashes the terminating NUL, 11 bytes in all.
    EXPECT_NE(Por::Name("Searchable").Hash(), Por::HashBytes("Searchable", 10));
}

TEST(Name, CopiesOfAnOwningNameOutliveTheirSource)
{
    // The long text and the one-letter text below cover both ways a string class may store its
    // characters: on the heap and inside the object.
    auto source = std::make_unique<Por::Name>(Por::Name::Owning("a rather long name beyond any short buffer"));
    Por::Name copy(*source);
    Por::Name assigned;
    assigned = *source;
    auto shortSource = std::make_unique<Por::Name>(Por::Name::Owning("x"));
    Por::Name shortCopy(*shortSource);
    // Saved now because the source is destroyed before the hash of the copy is checked.
    const uint64_t hash = source->Hash();
    // Compares addresses, not characters. This has to happen while the sources are alive;
    // afterwards their pointers no longer mean anything.
    EXPECT_NE(copy.Text(), source->Text());
    EXPECT_NE(assigned.Text(), source->Text());
    EXPECT_NE(shortCopy.Text(), shortSource->Text());
    source.reset();
    shortSource.reset();
    EXPECT_STREQ(copy.Text(), "a rather long name beyond any short buffer");
    EXPECT_STREQ(assigned.Text(), "a rather long name beyond any short buffer");
    EXPECT_STREQ(shortCopy.Text(), "x");
    EXPECT_TRUE(copy.OwnsText());
    EXPECT_EQ(copy.Hash(), hash);

    static const char kStatic[] = "static";
    const Por::Name onStatic = Por::Name::Static(kStatic);
    // A name that does not own its text copies just the pointer, so the copy is valid only as long
    // as the static array is.
    EXPECT_EQ(Por::Name(onStatic).Text(), kStatic);
}

TEST(Name, ANullTextComparesAsTheEmptyText)
{
    const Por::Name null = Por::Name::Static(nullptr);
    // The null pointer is kept as it is. The comparison functions cope with it, but passing Text()
    // straight to strcmp would not work.
    EXPECT_EQ(null.Text(), nullptr);
    EXPECT_TRUE(Por::NamesEqual(null, Por::Name("")));
    EXPECT_LT(Por::CompareNames(null, Por::Name("a")), 0);
    EXPECT_FALSE(null.HoldsText());
}

} // namespace
