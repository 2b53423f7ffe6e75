/*
 * Checks that a directory root given a drive callback offers those drives as special folder 138,
 * in the same order and with the same types, and that another number or a root without the
 * callback answers not supported.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/files/posix_dir.h"

namespace
{

TEST(DrivesFolder, TheLocalRootListsItsDrivesAsSpecialFolder138)
{
    const std::vector<StandIn::DriveEntry> drives = {{u"", 131}, {u"media/usb", 130}};
    // The callback captures drives by reference, so drives must outlive root.
    const std::unique_ptr<rio_dir> root = StandIn::OpenDirectoryRoot("/", false, nullptr, [&] { return drives; });
    ASSERT_TRUE(root);
    const std::unique_ptr<rio_dir> folder(root->OpenSpecialDir(138));
    ASSERT_TRUE(folder);
    EXPECT_EQ(std::u16string(folder->GetPath()), u"/");
    std::unique_ptr<i_dir::iterator> entries(folder->NewIterator());
    std::vector<std::pair<std::u16string, uint32_t>> listed;
    for (; !entries->Get().Failed(); entries->Next())
        listed.emplace_back(entries->GetName(), entries->GetType());
    // Any error ends the loop, so this tells a complete listing from a broken one.
    EXPECT_EQ(entries->Get().Code(), File::kEndOfData);
    EXPECT_EQ(listed, (std::vector<std::pair<std::u16string, uint32_t>>{{u"", 131}, {u"media/usb", 130}}));

    EXPECT_EQ(root->OpenSpecialDir(139), nullptr);
    EXPECT_EQ(root->Take().Code(), File::kNotSupported);
    const std::unique_ptr<rio_dir> plain = StandIn::OpenDirectoryRoot("/", false);
    EXPECT_EQ(plain->OpenSpecialDir(138), nullptr);
    EXPECT_EQ(plain->Get().Code(), File::kNotSupported);
}

} // namespace
