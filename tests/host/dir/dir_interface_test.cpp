/*
 * Checks what a directory class gets from rio_dir and its bases when it leaves the optional
 * operations alone, and how smart pointers let go of directories. BareDir keeps the default
 * OpenSpecialDir and IOCTL and counts its releases in an int of the test. ExpectNotSupported then
 * takes the error that a default has recorded and checks its code, text and origin.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/common/resources.h"
#include "file/dir.h"

namespace
{

// A directory that offers nothing but the defaults and counts its releases.
class BareDir : public rio_dir
{
public:
    explicit BareDir(int& releases) : releases_(releases) {}
    rio_dir* OpenSubdir(const char16_t*) override { return nullptr; }
    rio_dir* OpenEntry(const iterator&) override { return nullptr; }
    rio_dir* OpenContainer(const char16_t*&) override { return nullptr; }
    iterator* NewIterator() override { return nullptr; }
    iterator* StatEntry(const char16_t*) override { return nullptr; }
    iterator* StatSelf() override { return nullptr; }
    void DeleteFile(const char16_t*) override {}
    void RenameEntry(const char16_t*, const char16_t*) override {}
    void MakeFolder(const char16_t*, uint32_t) override {}
    void RemoveFolder(const char16_t*) override {}
    void Release() override
    {
        ++releases_;
        delete this;
    }

private:
    // Refers to a counter outside the object, since Release deletes the object and the count is
    // read afterwards.
    int& releases_;
};

void ExpectNotSupported(Common::ErrorHolder& holder, const char* function, uint32_t line)
{
    const Common::Error error = holder.Take();
    // A wrong code ends the helper here, before Head() is dereferenced. The line passed in belongs
    // to the place that raised the error, not to this test.
    ASSERT_EQ(error.Code(), 0x4000Eu);
    EXPECT_EQ(error.Message(), Common::String(Resources::GetText(7386)));
    EXPECT_STREQ(error.Head()->tag.path, "core/include/file/dir");
    EXPECT_STREQ(error.Head()->tag.function, function);
    EXPECT_EQ(error.Head()->tag.line, line);
}

TEST(DirDefaults, SpecialDirectoriesAndControlRequestsAreNotSupportedThroughEveryBase)
{
    int releases = 0;
    std::unique_ptr<rio_dir> dir(new BareDir(releases));
    // Calls go through each base while the error is read from the whole object, so a base with an
    // error holder of its own would fail.
    i_dir& asBase = *dir;
    ri_dir& asReadable = *dir;
    EXPECT_EQ(asBase.OpenSpecialDir(138), nullptr);
    ExpectNotSupported(*dir, "OpenSpecialDir", 334);
    EXPECT_EQ(asReadable.OpenSpecialDir(138), nullptr);
    ExpectNotSupported(*dir, "OpenSpecialDir", 334);
    File::SetPasswordRequest request;
    asBase.IOCTL(&request);
    ExpectNotSupported(*dir, "IOCTL", 194);
    // The write side shares the one last error.
    o_dir& writeSide = *dir;
    dir->Set(Common::Error::Create(0x40014, Common::MakeLineTag("t", "t", 1)));
    EXPECT_EQ(writeSide.Get().Code(), 0x40014u);
}

TEST(DirDefaults, OwnersReleaseDirectoriesOnce)
{
    int releases = 0;
    {
        std::unique_ptr<rio_dir> owned(new BareDir(releases));
        std::shared_ptr<i_dir> shared = std::move(owned);
    }
    // Only Release counts, so a plain delete would leave 0 here. The conversion to a shared_ptr of
    // a base must carry the deleter along.
    EXPECT_EQ(releases, 1);
    {
        std::unique_ptr<ri_dir> readable(new BareDir(releases));
        std::unique_ptr<i_dir> base = std::move(readable);
    }
    EXPECT_EQ(releases, 2);
}

TEST(DirDefaults, ControlCodeIsTheFourBytesThenZeros)
{
    const File::SetPasswordRequest request;
    unsigned char bytes[8];
    static_assert(sizeof request.code == sizeof bytes);
    std::memcpy(bytes, &request.code, sizeof bytes);
    // The explicit length keeps the four zeros, at which a string built from the bare literal
    // would stop.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), std::string("SPWD\0\0\0\0", 8));
}

} // namespace
