/*
 * Builds a small backup on disk, opens it through the store's archive component and checks what
 * the resulting folder views report and what they refuse. SetUp writes files, links and a pipe,
 * then goes from component to slice to root view; the tests reach deeper from that root by path,
 * by entry name or by iterator. Views and iterators come back as raw pointers which the tests put
 * into a unique_ptr, and when one is null the error is read from the view that was asked. Several
 * tests rename folders or add fault rules while views are open, so they lean on every test getting
 * a fixture of its own.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/strings/strings.h"
#include "services/store/backup_view.h"
#include "support/store_builder.h"

namespace
{

// The values are copied out of the iterator, so a test can compare entries after the walk has
// moved past them.
struct Entry
{
    uint32_t type;
    uint64_t size;
    uint32_t mode;
    uint64_t lastChange;
};

// The iterator stands on its first entry as soon as it is made, so the loop reads before it steps.
// Keying by name gives the tests a fixed order whatever order the folder yields.
std::map<std::string, Entry> List(ri_dir& dir)
{
    std::map<std::string, Entry> entries;
    std::unique_ptr<i_dir::iterator> it(dir.NewIterator());
    for (; it->Get().Code() == 0; it->Next())
        entries[Strings::ConvertToUtf8(it->GetName())] = {it->GetType(), it->GetSize(), it->GetMode(),
                                                          it->GetLastChange()};
    // The loop stops at any code but 0, so a failed entry cuts the map short. This check tells
    // that case from a regular end.
    EXPECT_EQ(it->Get().Code(), File::kEndOfData);
    return entries;
}

class View : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const Common::Guid archive = store.AddArchive(StandIn::ArchiveEntry{});
        StandIn::BackupEntry backup;
        // No fileType is set for C, while D gets 130. The tests expect 131 for C:, so both a
        // default and a given drive type are covered.
        ArchiveManagement::SliceVolumeInfo c;
        c.drive = u"C";
        c.volumeId = "vol-c";
        c.size = 1000;
        c.fileSystem = u"NTFS";
        ArchiveManagement::SliceVolumeInfo d;
        d.drive = u"D";
        d.fileType = 130;
        d.fileSystem = u"FAT";
        backup.volumes = {c, d};
        // Returns the host path of the backup's content folder and fills backupId, which the slice
        // is opened with further down.
        content = store.AddBackup(archive, backup, &backupId);
        TestSupport::StoreBuilder::WriteFile(content, "C:/Users/alice/Documents/a.txt", "0123456789");
        // The drives are ordinary host folders named by drive letter and colon, which is how they
        // pair up with the volumes above.
        std::filesystem::create_directories(content + "/C:/Users/bob");
        std::filesystem::create_directories(content + "/D:");
        TestSupport::StoreBuilder::WriteFile(content, "readme", "abc");
        // The mode is set explicitly because the one given at creation depends on the umask. The
        // time is set after the write, which would otherwise move it to now.
        chmod((content + "/readme").c_str(), 0640);
        const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        utimensat(AT_FDCWD, (content + "/readme").c_str(), times, 0);
        // A real target outside the backup: link-out would resolve if it were followed, so a
        // refusal comes from the link and not from a missing file.
        TestSupport::StoreBuilder::WriteFile(store.StateDir(), "outside/secret", "s");
        symlink((store.StateDir() + "/outside").c_str(), (content + "/link-out").c_str());
        // This link stays inside the backup. It shows that links are refused as such, not just
        // when they lead out.
        symlink("C:", (content + "/link-dir").c_str());
        // Counted from C:/Users, the first two steps up reach the content folder and the other two
        // climb above it.
        symlink("../../../../outside", (content + "/C:/Users/up").c_str());
        // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the
        // test.
        mkfifo((content + "/pipe").c_str(), 0600);

        ArchiveManagement::SliceInfo info;
        info.vaultId = store.VaultId();
        info.archiveId = archive;
        info.id = backupId;
        Common::Error error;
        StandIn::StoreArchiveComponent browser(store.Store());
        browser.Open(error, info, u"", {}, slice);
        ASSERT_NE(slice, nullptr) << Strings::ConvertToUtf8(error.Message());
        // The root view is handed out as a raw pointer; the fixture's root takes ownership of it
        // below.
        ri_dir* opened = nullptr;
        slice->OpenRootDirectory(error, opened);
        ASSERT_NE(opened, nullptr);
        root.reset(opened);
    }

    // Declared first and so destroyed last: the view and the slice are gone before the store they
    // were opened from.
    TestSupport::StoreBuilder store;
    Common::Guid backupId{};
    std::string content;
    std::unique_ptr<ArchiveManagement::Slice> slice;
    std::unique_ptr<ri_dir> root;
};

// Type numbers expected here: 0 for a file, 3 for a pipe, 5 for a link, 128 for a folder, and the
// volume's own type for a drive at the top.
TEST_F(View, ReportsLstatTypesModesAndDrives)
{
    const auto entries = List(*root);
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries)
        names.push_back(name);
    // The map sorts by byte value, so the upper-case drive names come before the lower-case ones.
    EXPECT_EQ(names, (std::vector<std::string>{"C:", "D:", "link-dir", "link-out", "pipe", "readme"}));
    EXPECT_EQ(entries.at("C:").type, 131u);
    EXPECT_EQ(entries.at("D:").type, 130u);
    EXPECT_EQ(entries.at("link-dir").type, 5u);
    EXPECT_EQ(entries.at("link-out").type, 5u);
    EXPECT_EQ(entries.at("pipe").type, 3u);
    EXPECT_EQ(entries.at("readme").type, 0u);
    EXPECT_EQ(entries.at("readme").size, 3u);
    EXPECT_EQ(entries.at("readme").mode, 0640u);
    EXPECT_EQ(entries.at("readme").lastChange, 1700000000u);
    // The root answers null and not an empty string, whereas a folder below it answers its path
    // with a separator at the end.
    EXPECT_EQ(root->GetPath(), nullptr);

    std::unique_ptr<ri_dir> users(root->OpenSubdir(u"C:\\Users"));
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(Common::String(users->GetPath()), u"C:\\Users\\");
    const auto inUsers = List(*users);
    EXPECT_EQ(inUsers.at("alice").type, 128u) << "below the top, folders are folders";
    EXPECT_EQ(inUsers.at("up").type, 5u);
    // The path counts from the view that is asked, here C:\Users, and may span several levels.
    std::unique_ptr<ri_dir> documents(users->OpenSubdir(u"alice\\Documents"));
    ASSERT_NE(documents, nullptr);
    EXPECT_EQ(List(*documents).at("a.txt").size, 10u);
}

TEST_F(View, DriveEntriesAnswerTheirVolumeIdAndFileSystem)
{
    struct Case
    {
        const char16_t* path;
        std::string volumeId;
        Common::String fileSystem;
    };
    // D: was given no volume id, so its answer stays empty. C:\Users lies on the NTFS volume but
    // is not the drive entry itself, so both of its answers stay empty.
    const Case cases[] = {{u"C:", "vol-c", u"NTFS"}, {u"D:", "", u"FAT"}, {u"C:\\Users", "", u""}};
    for (const auto& c : cases)
    {
        std::unique_ptr<ri_dir> dir(root->OpenSubdir(c.path));
        ASSERT_NE(dir, nullptr);
        File::VolumeIdRequest volume;
        File::FileSystemRequest fileSystem;
        // The request object both names the question and receives the answer. A question without
        // an answer is no error, as the check on Get shows for C:\Users.
        dir->IOCTL(&volume);
        dir->IOCTL(&fileSystem);
        EXPECT_EQ(volume.volumeId, c.volumeId);
        EXPECT_EQ(fileSystem.fileSystem, c.fileSystem);
        EXPECT_FALSE(dir->Get().Failed());
    }
    std::unique_ptr<i_dir::iterator> it(root->StatEntry(u"C:"));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->GetType(), 131u);
    // A request the view does not handle shows up as a code on the view, not as a changed request.
    File::SetPasswordRequest other;
    root->IOCTL(&other);
    EXPECT_EQ(root->Get().Code(), File::kNotSupported);
}

TEST_F(View, NoPathLeavesTheBackup)
{
    struct Case
    {
        const char16_t* path;
        uint32_t code;
    };
    // Any '..' is refused, even in C:\Users\..\Users, which would end inside the backup. Links are
    // refused at the end of a path and in the middle. A file asked for as a folder counts as not
    // found, the same as a missing name.
    const Case cases[] = {
        {u"..", File::kAccessDenied},
        {u"C:\\..\\..", File::kAccessDenied},
        {u"C:\\Users\\..\\Users", File::kAccessDenied},
        {u"/etc", File::kNotFound}, // '/' is no separator here: a name that no entry can have
        {u"\\etc", File::kAccessDenied},
        {u"link-out", File::kAccessDenied},
        {u"link-dir", File::kAccessDenied},
        {u"link-dir\\Users", File::kAccessDenied},
        {u"C:\\Users\\up", File::kAccessDenied},
        {u"missing", File::kNotFound},
        {u"readme", File::kNotFound},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(root->OpenSubdir(c.path), nullptr) << Strings::ConvertToUtf8(c.path);
        EXPECT_EQ(root->Take().Code(), c.code) << Strings::ConvertToUtf8(c.path);
    }
    // StatEntry takes a single name, so C:\Users is refused here although OpenSubdir opens it.
    for (const char16_t* name : {u"..", u"C:\\Users", u"\\etc"})
    {
        EXPECT_EQ(root->StatEntry(name), nullptr);
        EXPECT_EQ(root->Take().Code(), File::kAccessDenied);
    }
    // OpenContainer may move the pointer it is given. After a failure the pointer must still be
    // where it was, which is why the original is kept in full.
    for (const char16_t* full : {u"\\etc\\passwd", u"link-out\\secret", u"..\\x", u".."})
    {
        const char16_t* path = full;
        EXPECT_EQ(root->OpenContainer(path), nullptr);
        EXPECT_EQ(root->Take().Code(), File::kAccessDenied);
        EXPECT_EQ(path, full);
    }
    std::unique_ptr<i_dir::iterator> link(root->StatEntry(u"link-out"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetType(), 5u) << "a link is described, never followed";
    // Opening through a listed entry is refused with the same code as opening by name.
    EXPECT_EQ(root->OpenEntry(*link), nullptr);
    EXPECT_EQ(root->Take().Code(), File::kAccessDenied);
}

// The folder is opened first and parts of its path are replaced by links afterwards, so a check
// made at opening time alone would not be enough.
TEST_F(View, LinksSwappedInAfterOpeningAreNotFollowed)
{
    namespace fs = std::filesystem;
    const std::string outside = store.StateDir() + "/outside";
    std::unique_ptr<ri_dir> users(root->OpenSubdir(u"C:\\Users"));
    ASSERT_NE(users, nullptr);
    fs::rename(content + "/C:/Users/alice", content + "/alice.kept");
    ASSERT_EQ(symlink(outside.c_str(), (content + "/C:/Users/alice").c_str()), 0);
    // The link leads to the very folder that was moved, so C:/Users still resolves for a lookup
    // that follows links. The refusal below can therefore come just from the link check.
    fs::rename(content + "/C:", content + "/C.kept");
    ASSERT_EQ(symlink("C.kept", (content + "/C:").c_str()), 0);

    EXPECT_EQ(users->OpenSubdir(u"alice"), nullptr);
    EXPECT_EQ(users->Take().Code(), File::kAccessDenied);
    std::unique_ptr<i_dir::iterator> alice(users->StatEntry(u"alice"));
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->GetType(), 5u);
    EXPECT_EQ(List(*users).count("bob"), 1u) << "an open view stays on its own folder";
    EXPECT_EQ(root->OpenSubdir(u"C:\\Users"), nullptr);
    EXPECT_EQ(root->Take().Code(), File::kAccessDenied);

    // Now the content folder itself becomes a link, which concerns opening the slice and no longer
    // the views below it.
    fs::rename(content, content + ".kept");
    ASSERT_EQ(symlink(outside.c_str(), content.c_str()), 0);
    ArchiveManagement::SliceInfo info;
    info.vaultId = store.VaultId();
    // SetUp does not keep the archive id, so it is read back from the first slice in the
    // catalogue.
    info.archiveId = store.Store()->Catalogue().GetSlices({}).at(0).archiveId;
    info.id = backupId;
    Common::Error error;
    std::unique_ptr<ArchiveManagement::Slice> reopened;
    StandIn::StoreArchiveComponent(store.Store()).Open(error, info, u"", {}, reopened);
    EXPECT_EQ(reopened, nullptr) << "a content folder that is a link is not opened";
    EXPECT_EQ(error.Code(), File::kNotFound);
}

// Runs one table through both ways of opening a folder below a base, so the stepwise walk has to
// give the same errno as the other in each case.
TEST_F(View, TheWalkWithoutOpenat2IsAsStrict)
{
    const int base = open(content.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base, 0);
    struct Case
    {
        const char* relative;
        int error; // 0: opens
    };
    const Case cases[] = {
        {".", 0},
        {"./C:/Users/alice", 0},
        {"./C://Users/", 0},
        {"./link-dir", ELOOP},
        {"./link-dir/Users", ELOOP},
        {"./link-out", ELOOP},
        {"./C:/Users/up", ELOOP},
        {"./..", EXDEV},
        {"./C:/../..", EXDEV},
        {"./readme", ENOTDIR},
        {"./missing", ENOENT},
    };
    for (const auto& c : cases)
    {
        // Inside this loop the name open means the function under test and hides the system call
        // used for base.
        for (auto* open : {&StandIn::OpenFolderBeneath, &StandIn::OpenFolderStepwise})
        {
            // Cleared so that a failure which sets no errno cannot pass with a value left by the
            // case before. It is read right after the call, before anything else can change it.
            errno = 0;
            const int fd = open(base, c.relative);
            const int error = fd < 0 ? errno : 0;
            EXPECT_EQ(error, c.error) << c.relative << (open == &StandIn::OpenFolderStepwise ? " stepwise" : "");
            if (fd >= 0)
                close(fd);
        }
    }
    close(base);
}

// The byte 0xE9 followed by a slash is not valid UTF-8. Whatever form the listing gives such a
// name, that form has to lead back to the same folder.
TEST_F(View, NamesThatAreNotUtf8OpenAgain)
{
    std::filesystem::create_directories(content + "/caf\xe9/inner");
    // Holds a copy, because the name is used after the iterator has moved on. Just the prefix is
    // matched, which leaves the spelling of the odd byte open.
    Common::String listed;
    std::unique_ptr<i_dir::iterator> it(root->NewIterator());
    for (; it->Get().Code() == 0; it->Next())
    {
        if (Common::String(it->GetName()).find(u"caf") == 0)
            listed = it->GetName();
    }
    ASSERT_FALSE(listed.empty());
    std::unique_ptr<ri_dir> reopened(root->OpenSubdir(listed.c_str()));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(List(*reopened).count("inner"), 1u);
}

TEST_F(View, ContainerOfAFullPathStandsOnTheLastName)
{
    const char16_t* path = u"C:\\Users\\alice\\Documents\\a.txt";
    std::unique_ptr<ri_dir> container(root->OpenContainer(path));
    ASSERT_NE(container, nullptr);
    // The call moved path forward within the same literal, past the last separator. The view
    // covers what came before it, so the pair can go straight into StatEntry.
    EXPECT_EQ(Common::String(path), u"a.txt");
    EXPECT_EQ(Common::String(container->GetPath()), u"C:\\Users\\alice\\Documents\\");
    std::unique_ptr<i_dir::iterator> file(container->StatEntry(path));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 10u);
}

TEST_F(View, APathWithoutSeparatorOpensThatItemItself)
{
    struct Case
    {
        const char16_t* path;
        uint32_t code;     // 0: opened
        uint32_t type;     // of the opened item
        uint64_t size;
        const char* name;
    };
    // An empty path opens the root itself, with type 128 and no name. C:/Users holds no separator
    // of this backup, so it is looked up as one single name and not found.
    const Case cases[] = {
        {u"C:", 0, 131, 0, "C:"},
        {u"readme", 0, 0, 3, "readme"},
        {u"pipe", 0, 3, 0, "pipe"},
        {u"", 0, 128, 0, ""},
        {u"missing", File::kNotFound, 0, 0, ""},
        {u"C:/Users", File::kNotFound, 0, 0, ""},
    };
    for (const auto& c : cases)
    {
        const std::string text = Strings::ConvertToUtf8(c.path);
        const char16_t* path = c.path;
        std::unique_ptr<ri_dir> item(root->OpenContainer(path));
        if (c.code)
        {
            EXPECT_EQ(item, nullptr) << text;
            EXPECT_EQ(root->Take().Code(), c.code) << text;
            continue;
        }
        ASSERT_NE(item, nullptr) << text;
        // With a separator the pointer would stand on the last name. Here no name is left over, so
        // it stands on the terminating zero.
        EXPECT_EQ(*path, u'\0') << text << ": the opened object is the item";
        std::unique_ptr<i_dir::iterator> self(item->StatSelf());
        ASSERT_NE(self, nullptr) << text;
        EXPECT_EQ(self->GetType(), c.type) << text;
        EXPECT_EQ(self->GetSize(), c.size) << text;
        EXPECT_EQ(Strings::ConvertToUtf8(self->GetName()), c.name) << text;
    }
    const char16_t* file = u"readme";
    std::unique_ptr<ri_dir> entry(root->OpenContainer(file));
    ASSERT_NE(entry, nullptr);
    // A file's path carries no separator at the end, unlike a folder's.
    EXPECT_EQ(Common::String(entry->GetPath()), u"readme");
    EXPECT_EQ(entry->NewIterator(), nullptr) << "a file holds nothing";
    EXPECT_EQ(entry->Take().Code(), File::kNotFound);
}

// The separator belongs to each backup. With '/' chosen, a backslash is an ordinary character that
// a name may contain.
TEST_F(View, ABackupWithTheSeparatorSlashSplitsOnSlashOnly)
{
    StandIn::BackupEntry backup;
    backup.separator = u'/';
    Common::Guid id{};
    const std::string other = store.AddBackup(store.Store()->Catalogue().GetSlices({}).at(0).archiveId, backup, &id);
    TestSupport::StoreBuilder::WriteFile(other, "top/a\\b/c.txt", "12345");
    ArchiveManagement::SliceInfo info;
    info.vaultId = store.VaultId();
    info.archiveId = store.Store()->Catalogue().GetSlices({}).at(0).archiveId;
    info.id = id;
    Common::Error error;
    std::unique_ptr<ArchiveManagement::Slice> opened;
    StandIn::StoreArchiveComponent(store.Store()).Open(error, info, u"", {}, opened);
    ASSERT_NE(opened, nullptr) << Strings::ConvertToUtf8(error.Message());
    ri_dir* raw = nullptr;
    opened->OpenRootDirectory(error, raw);
    std::unique_ptr<ri_dir> slashRoot(raw);
    ASSERT_NE(slashRoot, nullptr);
    EXPECT_TRUE(slashRoot->IsSeparator(u'/'));
    EXPECT_FALSE(slashRoot->IsSeparator(u'\\'));

    std::unique_ptr<ri_dir> folder(slashRoot->OpenSubdir(u"top/a\\b"));
    ASSERT_NE(folder, nullptr) << "a name holding '\\' opens";
    EXPECT_EQ(Common::String(folder->GetPath()), u"top/a\\b/");
    EXPECT_EQ(List(*folder).at("c.txt").size, 5u);
    std::unique_ptr<ri_dir> top(slashRoot->OpenSubdir(u"top"));
    ASSERT_NE(top, nullptr);
    std::unique_ptr<i_dir::iterator> it(top->NewIterator());
    // The folder top has one entry, so the iterator already stands on it without a step.
    ASSERT_EQ(Common::String(it->GetName()), u"a\\b");
    std::unique_ptr<ri_dir> entry(top->OpenEntry(*it));
    EXPECT_NE(entry, nullptr) << "and so does the listed entry";
    const char16_t* path = u"top/a\\b/c.txt";
    std::unique_ptr<ri_dir> container(slashRoot->OpenContainer(path));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(Common::String(path), u"c.txt");
    // Without a separator in it this is one long name, hence not found and not denied.
    EXPECT_EQ(slashRoot->OpenSubdir(u"top\\a\\b"), nullptr);
    EXPECT_EQ(slashRoot->Take().Code(), File::kNotFound);
}

// The slice is dropped and the archives folder renamed while views are open. Opening and listing
// must go on from the folders the views hold, as the old paths no longer lead there.
TEST_F(View, ViewsOutliveTheBackupThatOpenedThem)
{
    std::unique_ptr<ri_dir> drive(root->OpenSubdir(u"C:"));
    slice.reset();
    std::filesystem::rename(StandIn::ArchivesFolder(store.VaultFolder()), store.StateDir() + "/moved");
    ASSERT_NE(drive, nullptr);
    std::unique_ptr<ri_dir> users(drive->OpenSubdir(u"Users"));
    ASSERT_NE(users, nullptr);
    EXPECT_EQ(List(*users).count("bob"), 1u);
    EXPECT_EQ(List(*root).count("readme"), 1u);
}

TEST_F(View, EntryFaultsHitTheChosenEntry)
{
    // In the raw string the doubled backslash is JSON's escape for one. Entry rules name the
    // entry's path, while the open rule names the folder's path with its separator at the end.
    store.Faults()->AddRules(R"({"faults": [{"point": "view.entry", "subject": "C:\\Users\\bob", "pass": 1,
                                             "error": "0x40014"},
                                            {"point": "view.entry", "subject": "readme", "error": 9},
                                            {"point": "view.open", "subject": "D:\\", "error": "0x40011"}]})");
    std::unique_ptr<ri_dir> users(root->OpenSubdir(u"C:\\Users"));
    ASSERT_NE(users, nullptr);
    std::unique_ptr<i_dir::iterator> it(users->NewIterator());
    uint32_t failures = 0;
    // Unlike List, this walk runs on past a failed entry to the end. Such an entry still tells its
    // name, and Next steps over it.
    for (; it->Get().Code() != File::kEndOfData; it->Next())
    {
        if (it->Get().Failed())
        {
            EXPECT_EQ(it->Get().Code(), File::kAccessDenied);
            EXPECT_EQ(Common::String(it->GetName()), u"bob");
            ++failures;
        }
    }
    EXPECT_EQ(failures, 1u);
    EXPECT_EQ(List(*users).count("bob"), 1u) << "the fault fired on its pass only";
    EXPECT_EQ(root->OpenSubdir(u"D:"), nullptr);
    EXPECT_EQ(root->Take().Code(), File::kNotFound);

    store.Faults()->Clear();
    // The rule names no subject, so it counts every entry and lets two pass. The new iterator
    // stands on the first, one step reaches the second, and the next step meets the fault.
    store.Faults()->AddRules(R"({"faults": [{"point": "view.entry", "after": 2, "error": 9}]})");
    it.reset(root->NewIterator());
    it->Next();
    EXPECT_FALSE(it->Get().Failed());
    it->Next();
    EXPECT_EQ(it->Get().Code(), 9u) << "the third entry of the folder fails";
}

} // namespace
