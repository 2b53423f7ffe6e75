/*
 * Tests the conversion of native path bytes to UTF-16 and the listing of mount points from table
 * files. The fixture writes its own mountinfo, mounts and mtab files into a temporary folder and
 * hands their paths to EnumerateMountPoints, so results do not depend on what this machine has
 * mounted. The enumerator is a cursor: Next has to succeed before GetMountPoint may be called, and
 * List drains it into plain UTF-8 records that can be compared as a vector.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/error.h"
#include "core/include/file/enum_mount_points.h"
#include "core/include/file/native_charset.h"
#include "core/strings/strings.h"
#include "support/host_process.h"

namespace
{

TEST(NativeToUtf16, DecodesAndMapsUndecodableBytes)
{
    // Valid UTF-8 is decoded, and a byte that is not part of a valid sequence becomes 0xF800 plus
    // its value: 0xE9 gives 0xF8E9 and 0x80 gives 0xF880. The literal "\xFF" "a\x80" is split
    // because the hex escape would otherwise take the letter a as a further digit.
    const struct
    {
        const char* bytes;
        std::u16string expected;
    } cases[] = {
        {"/media/usb-1", u"/media/usb-1"},
        {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
        {"caf\xE9", std::u16string{u'c', u'a', u'f', char16_t(0xF8E9)}},
        {"\xFF" "a\x80", std::u16string{char16_t(0xF8FF), u'a', char16_t(0xF880)}},
        {"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NativeToUtf16(c.bytes), c.expected) << c.bytes;
}

TEST(NativeToUtf16, TwoThreadsConvertAtOnce)
{
    // One thread converts bytes that fail to decode while the other converts valid text, so
    // converter state shared between them would show up as a wrong result. Each thread writes its
    // own flag, which is read only after both joins.
    auto convert = [](const char* bytes, const std::u16string& expected, bool& ok) {
        ok = true;
        for (int i = 0; i < 2000; ++i)
            ok = ok && NativeToUtf16(bytes) == expected;
    };
    bool first = false, second = false;
    std::thread a(convert, "caf\xE9", std::u16string{u'c', u'a', u'f', char16_t(0xF8E9)}, std::ref(first));
    std::thread b(convert, "\xC3\xA9t\xC3\xA9", std::u16string(u"\u00E9t\u00E9"), std::ref(second));
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

struct Mount
{
    std::string path;
    std::string device;
    uint32_t type;
    // Needed to compare whole vectors of mounts.
    bool operator==(const Mount& o) const { return path == o.path && device == o.device && type == o.type; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Mount.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Mount& m, std::ostream* out)
{
    *out << m.path << " <- " << m.device << " type " << m.type;
}

// A folder of table files for one test.
class MountTableFiles : public testing::Test
{
protected:
    ~MountTableFiles() override { std::filesystem::remove_all(dir_); }

    // The temporary stream closes at the end of the statement, so the content is on file before an
    // enumerator opens it. Writing the same name again replaces the old content.
    void Write(const std::string& name, const std::string& content) { std::ofstream(dir_ + "/" + name) << content; }

    // The paths are returned whether or not the files exist; a test makes a table unavailable by
    // not writing it.
    File::MountTables Tables() const { return {dir_ + "/mountinfo", dir_ + "/mounts", dir_ + "/mtab"}; }

    static std::vector<Mount> List(MountPointEnumerator& mounts)
    {
        std::vector<Mount> list;
        while (mounts.Next())
        {
            const auto& info = mounts.GetMountPoint();
            list.push_back({Strings::ConvertToUtf8(info.path), Strings::ConvertToUtf8(info.deviceName), info.type});
        }
        return list;
    }

    std::vector<Mount> Enumerate() { return List(*File::EnumerateMountPoints(Tables())); }

    // A block device of this machine, or empty.
    static std::string SomeBlockDevice()
    {
        for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        {
            struct stat status;
            // stat follows symbolic links, so a link to a block device counts as well. Entries
            // that cannot be queried are passed over.
            if (stat(entry.path().c_str(), &status) == 0 && S_ISBLK(status.st_mode))
                return entry.path();
        }
        return "";
    }

    const std::string dir_ = TestSupport::MakeTempDir();
};

TEST_F(MountTableFiles, MountInfoRules)
{
    // Some environments, such as containers, expose no block device, so the row that needs one is
    // added to the input and to the expected list only if one was found.
    const std::string block = SomeBlockDevice();
    Write("mtab", "none /proc proc rw 0 0\n/dev/vdq1 / ext4 rw 0 0\n/dev/vdq2 / xfs rw 0 0\n");
    // Rows that must vanish: rootfs, the /home/virtfs path, the cagefs-skeleton mount whose root
    // field is /usr instead of /, the second /dup, and the lines lacking a separator or a source.
    // Octal escapes are decoded in paths and sources, so \040 is a space, \011 a tab and \134 a
    // backslash.
    Write("mountinfo",
          "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
          "21 1 0:21 / /media/my\\040stick rw - vfat /dev/no-such-disk9 rw\n"
          "22 1 0:22 / /media/caf\xE9 rw - vfat /dev/no-such-disk8 rw\n"
          "23 1 0:23 / /dup rw - ext4 first rw\n"
          "24 1 0:24 / /dup rw - ext4 second rw\n"
          "25 1 0:25 / / rw - rootfs rootfs rw\n"
          "26 1 0:26 / / rw - ext4 /dev/no-such-root rw\n"
          "27 1 0:27 / /share rw - cifs /dev/no-such-share rw\n"
          "28 1 0:28 / /run rw - tmpfs tmpfs rw\n"
          "29 1 0:29 / /home/virtfs/user/proc rw - proc proc rw\n"
          "30 1 0:30 / /var/cagefs-skeleton/x rw - ext4 a rw\n"
          "31 1 0:31 /usr /var/cagefs-skeleton/y rw - ext4 b rw\n"
          "32 1 0:32 / /zfs rw - zfs pool/data rw\n"
          "33 1 0:33 / /nfs rw - nfs srv:/export rw\n"
          "34 1 0:34 / /back\\\\slash\\134 rw - ext4 c\\011d rw\n"
          "not a mount line\n"
          "35 1 0:35 / /no-separator rw ext4 d rw\n"
          "36 1 0:36 / /no-source rw - ext4\n" +
              (block.empty() ? std::string() : "37 1 0:37 / /block rw - ext4 " + block + " rw\n"));

    // Sorted by path, not in table order. The source /dev/root of /mnt/parent is replaced by the
    // device of the first "/" row in mtab, /dev/vdq1. The byte 0xE9 became U+F8E9, which is EF A3
    // A9 in UTF-8.
    std::vector<Mount> expected = {
        {"/", "/dev/no-such-root", 0},
        {"/back\\slash\\", "c\td", 2},
        {"/dup", "first", 2},
        {"/media/caf\xEF\xA3\xA9", "/dev/no-such-disk8", 2},
        {"/media/my stick", "/dev/no-such-disk9", 2},
        {"/mnt/parent", "/dev/vdq1", 2},
        {"/nfs", "srv:/export", 1},
        {"/run", "tmpfs", 2},
        {"/share", "/dev/no-such-share", 1},
        {"/var/cagefs-skeleton/x", "a", 2},
        {"/zfs", "pool/data", 0},
    };
    // Index 2 keeps the order: "/block" sorts after "/back\slash\" and before "/dup".
    if (!block.empty())
        expected.insert(expected.begin() + 2, {"/block", block, 0});
    EXPECT_EQ(Enumerate(), expected);
}

TEST_F(MountTableFiles, ProcMountsWhenMountInfoCannotBeOpened)
{
    Write("mounts", "/dev/root / ext4 rw 0 0\n"
                    "//srv/s /mnt/my\\040share cifs rw 0 0\n"
                    "x /home/virtfs/a ext4 rw 0 0\n"
                    "cg /var/cagefs-skeleton/z ext4 rw 0 0\n");
    // Without mtab there is nothing to replace /dev/root with, so the name stays. This table has
    // no root field, so the cagefs-skeleton row is kept, while the /home/virtfs row is still
    // dropped.
    const std::vector<Mount> withoutMtab = {
        {"/", "/dev/root", 0}, {"/mnt/my share", "//srv/s", 1}, {"/var/cagefs-skeleton/z", "cg", 2}};
    EXPECT_EQ(Enumerate(), withoutMtab);

    Write("mtab", "/dev/vdq3 / ext4 rw 0 0\n");
    // Each enumeration reads the tables again, so the new mtab takes effect at once. "/" sorts
    // first, which makes it the front element.
    EXPECT_EQ(Enumerate().front(), (Mount{"/", "/dev/vdq3", 0}));
}

TEST_F(MountTableFiles, NoTableIsAnErrorWithTheSystemCause)
{
    try
    {
        File::EnumerateMountPoints(Tables());
        FAIL() << "no error";
    }
    catch (const Common::Error& error)
    {
        EXPECT_EQ(error.Code(), 0x40007u);
        // The outer code says that listing failed; the system's reason is kept as the cause.
        EXPECT_EQ(error.Cause().Code(), Common::kPosixErrorCode);
    }
}

TEST_F(MountTableFiles, CursorCloneAndReset)
{
    Write("mountinfo", "1 1 0:1 / /a rw - ext4 a rw\n1 1 0:1 / /b rw - ext4 b rw\n1 1 0:1 / /c rw - ext4 c rw\n");
    const auto mounts = File::EnumerateMountPoints(Tables());
    auto expectNoCurrent = [&] {
        try
        {
            mounts->GetMountPoint();
            ADD_FAILURE() << "a current mount";
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(error.Code(), 0x4001Fu);
        }
    };
    // A new enumerator stands before the first mount, so reading it without a call to Next throws.
    expectNoCurrent();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(mounts->Next());
    EXPECT_EQ(mounts->GetMountPoint().path, u"/c");

    // A clone starts at the beginning and not at the position of its source, which is on /c here.
    // Advancing it does not move the source, whose next step below still runs off the end.
    const auto clone = mounts->Clone();
    ASSERT_TRUE(clone->Next());
    EXPECT_EQ(clone->GetMountPoint().path, u"/a");

    EXPECT_FALSE(mounts->Next());
    expectNoCurrent();
    // Stepping past the end again stays false and does not wrap around; Reset is what returns the
    // cursor to the state before the first mount.
    EXPECT_FALSE(mounts->Next());
    mounts->Reset();
    expectNoCurrent();
    ASSERT_TRUE(mounts->Next());
    EXPECT_EQ(mounts->GetMountPoint().path, u"/a");
}

} // namespace
