/*
 * Checks which name is shown for a volume and when it counts as an EFI system partition.
 * Information turns each table row into a VolumeInformation, which both functions under test then
 * read. The texts come from an installed bundle: each test installs its own before asking for a
 * name, and the fixture puts the default texts back afterwards.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/strings/strings.h"
#include "enterprise/rest_api/endpoint_browsing/volume_name.h"
#include "stand_in/text_bundle.h"

namespace
{

struct NameCase
{
    const char16_t* partitionType;
    const char16_t* label; // null: no label
    const char16_t* secondName;
    std::set<Common::String> names;
    const char* expected;
};

DiskManagement::VolumeInformation Information(const NameCase& c)
{
    DiskManagement::VolumeInformation information;
    information.partitionType = c.partitionType;
    // A null label leaves the field as constructed, while u"" stores an empty string; the table
    // holds both and expects the same name for them.
    if (c.label)
        information.label = Common::String(c.label);
    information.secondName = c.secondName;
    information.names = c.names;
    return information;
}

class VolumeDisplayName : public testing::Test
{
protected:
    void TearDown() override { StandIn::InstallTextBundle(StandIn::BuildTextBundle(StandIn::DefaultTexts())); }
};

TEST_F(VolumeDisplayName, RulesInOrder)
{
    StandIn::InstallTextBundle(
        StandIn::BuildTextBundle({{1950, u"Disk ({0})"}, {1952, u"{0} on {1}"}}));
    // The first rule that applies wins: partition type, label, second name, first of the names.
    // 495 is 0x1EF and shares its low byte with 239 (0xEF), so it counts too, blanks included.
    const NameCase cases[] = {
        {u"239", u"Data", u"C:", {u"/a"}, "EFI system partition"},
        {u"0xEF", nullptr, u"", {}, "EFI system partition"},
        {u"EFh", u"Data", u"", {}, "EFI system partition"},
        {u" 495 ", u"", u"C:", {}, "EFI system partition"},
        {u"238", u"Data", u"", {}, "Data"},
        {u"EFI", u"Data", u"", {}, "Data"},
        {u"", u"Data", u"C:", {}, "Data on C:"},
        {u"", u"", u"C:", {u"/b"}, "Disk (C:)"},
        {u"", nullptr, u"C:", {}, "Disk (C:)"},
        {u"", u"", u"", {u"b", u"a"}, "a"},
        {u"", nullptr, u"", {u"b", u"a"}, "a"},
        {u"", u"", u"", {}, ""},
    };
    for (const NameCase& c : cases)
    {
        const DiskManagement::VolumeInformation information = Information(c);
        EXPECT_EQ(Strings::ConvertToUtf8(GetVolumeDisplayName(information)), c.expected)
            << Strings::ConvertToUtf8(c.partitionType);
        EXPECT_EQ(IsEfiSystemPartition(information), std::string(c.expected) == "EFI system partition");
    }
}

TEST_F(VolumeDisplayName, WithoutBundleTextsTheLabelElseTheSecondName)
{
    // With no templates to fill, the label stands alone instead of "Data on C:".
    StandIn::InstallTextBundle(StandIn::BuildTextBundle({}));
    EXPECT_EQ(GetVolumeDisplayName(Information({u"", u"Data", u"C:", {}, ""})), u"Data");
    EXPECT_EQ(GetVolumeDisplayName(Information({u"", nullptr, u"C:", {}, ""})), u"C:");
}

} // namespace
