/*
 * Checks three operations on folder trees: describing one entry as JSON, walking a tree with a
 * visitor, and removing a tree. They run partly on MemoryTree, where a test sets types and sizes,
 * injects failures and reads back the logged calls, and partly on a real temporary folder with the
 * platform's own links and fifo. A folder's size comes from a walk, so the walk's rules on links,
 * unopenable folders and stopping decide the sizes expected in the JSON. Subfolders are opened
 * from a root and let go by the tests, which then check that nothing in the memory tree is still
 * live.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/include/file/dir_tree.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/endpoint_browsing/dir_access.h"
#include "services/files/native_names.h"
#include "services/files/posix_dir.h"
#include "support/error_capture.h"
#include "support/host_process.h"
#include "support/memory_dir.h"

namespace
{

using RestTest::ErrorOf;
using TestSupport::MemoryTree;

// A stop flag that stays false, so a walk given it ends only by itself or by its visitor.
const std::atomic_bool kGo{false};

// WriteJson ends its text with one line break, which is dropped here so that the expected strings
// can be plain JSON.
std::string Text(const Json::Value& value)
{
    std::string text = RestApi::WriteJson(value);
    text.pop_back();
    return text;
}

// The root is called "local" whatever tree stands behind it, hence the type in the expected texts.
// An empty name describes the directory itself.
Json::Value Stats(ri_dir& directory, const char16_t* name, const std::atomic_bool& stop = kGo)
{
    return EndpointBrowsing::GetFileStats("local", directory, name, stop);
}

// A real folder below a temporary confined root.
class StatsOnDisk : public testing::Test
{
protected:
    StatsOnDisk() : base_(TestSupport::MakeTempDir())
    {
        mkdir((base_ + "/f").c_str(), 0700);
        mkdir((base_ + "/empty").c_str(), 0700);
        // The temporary stream is closed at the end of the statement, so the ten bytes are written
        // before anything asks for the size.
        std::ofstream(base_ + "/f/ten") << "0123456789";
        // A symbolic link's size is the length of its target text: "abc" adds 3, and 10 + 3 gives
        // the 13 expected for f. The target does not have to exist.
        symlink("abc", (base_ + "/f/link").c_str());
        // A fifo adds nothing to the sum, and opening one for reading would block while it has no
        // writer.
        mkfifo((base_ + "/f/fifo").c_str(), 0600);
        root_ = StandIn::OpenDirectoryRoot(base_, true);
    }
    ~StatsOnDisk() override { std::filesystem::remove_all(base_); }

    std::string base_;
    std::unique_ptr<rio_dir> root_;
};

TEST_F(StatsOnDisk, FoldersSumTheirFilesAndLinksFilesKeepTheirSize)
{
    EXPECT_EQ(Text(Stats(*root_, u"f")),
              R"({"fileType":"directory","name":"f","path":"/f/","size":13,"type":"local"})");
    EXPECT_EQ(Text(Stats(*root_, u"empty")),
              R"({"fileType":"directory","name":"empty","path":"/empty/","size":0,"type":"local"})");
    std::unique_ptr<rio_dir> folder(root_->OpenSubdir(u"f"));
    EXPECT_EQ(Text(Stats(*folder, u"ten")),
              R"({"fileType":"regular","meta":{"isNotarized":"false"},"name":"ten","path":"/f/ten","size":10,"type":"local"})");
    // The folder itself: its own path already ends with the separator.
    EXPECT_EQ(Text(Stats(*folder, u"")), R"({"fileType":"directory","name":"f","path":"/f/","size":13,"type":"local"})");
    const Common::Error missing = ErrorOf([&] { Stats(*folder, u"nothing"); });
    EXPECT_EQ(missing.Code(), 0x40011u);
    // The failed lookup belongs to that call alone and leaves no error on the folder object.
    EXPECT_FALSE(folder->Get().Failed());
    // A stop flag set before the call: the folder is described, nothing is walked.
    const std::atomic_bool stop{true};
    EXPECT_EQ(Stats(*root_, u"f", stop)["size"].asUInt64(), 0u);
}

// Records the walk: "name" per visit.
class Recorder : public FileManagement::DirectoryVisitor
{
public:
    // The name is recorded before the decision, so the entry that stops the walk is in the list
    // too: with stopAfter = 3 the third call returns false and three names are kept.
    bool Visit(i_dir&, i_dir::iterator& entry) override
    {
        names.push_back(TestSupport::U8(entry.GetName()));
        return names.size() < stopAfter;
    }
    std::vector<std::string> names;
    std::size_t stopAfter = 1000;
};

TEST(DirectoryWalk, DepthFirstUnopenableSkippedVisitorStops)
{
    auto tree = MemoryTree::Create();
    tree->Add("top");
    tree->Add("top/a");
    tree->Add("top/a/x", 0, 1);
    tree->Add("top/b", 0, 2);
    tree->Add("top/locked");
    tree->Add("top/locked/z", 0, 100);
    // The folder is still visited as an entry, but its content cannot be read: z is not visited
    // and its 100 bytes are not counted.
    tree->Fail("OpenEntry", "top/locked", {0x40014});
    tree->Add("top/c");
    tree->Add("top/c/y", 5, 4);
    // Type 3 is visited like the others, yet its 50 bytes stay out of the statistics.
    tree->Add("top/c/pipe", 3, 50);
    auto root = tree->OpenRoot();
    std::unique_ptr<rio_dir> top(root->OpenSubdir(u"top"));

    Recorder recorder;
    FileManagement::VisitDirectoryTree(*top, recorder, kGo);
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"a", "x", "b", "locked", "c", "y", "pipe"}));
    Recorder stopping;
    stopping.stopAfter = 3;
    FileManagement::VisitDirectoryTree(*top, stopping, kGo);
    EXPECT_EQ(stopping.names, (std::vector<std::string>{"a", "x", "b"}));
    FileManagement::DirectoryStatisticCollector collector;
    FileManagement::VisitDirectoryTree(*top, collector, kGo);
    // 1 for x, 2 for b and 4 for y. No two entries have the same size, so a wrong sum tells which
    // one was missed or added.
    EXPECT_EQ(collector.GetSize(), 7u);
    // Both folder objects go first, so that the count shows only what the walks themselves failed
    // to release, the one stopped halfway included.
    top.reset();
    root.reset();
    EXPECT_EQ(tree->live, 0);
}

// A link is entered only if its target has not been entered through a link before. So j1 shows
// file again, while j2, with the same target, is only visited. The link back enters top once more,
// and in that second round j1, j2 and back are all known. Real folders are entered each time they
// are reached, which is why data and loop appear twice with their content.
TEST(DirectoryWalk, LinksAreEnteredOncePerTargetAndLoopsEnd)
{
    auto tree = MemoryTree::Create();
    tree->Add("top");
    tree->Add("top/data");
    tree->Add("top/data/file", 0, 7);
    tree->AddJunction("top/j1", "top/data");
    tree->AddJunction("top/j2", "top/data", 151);
    tree->Add("top/loop");
    tree->AddJunction("top/loop/back", "top");
    auto root = tree->OpenRoot();
    std::unique_ptr<rio_dir> top(root->OpenSubdir(u"top"));
    Recorder recorder;
    FileManagement::VisitDirectoryTree(*top, recorder, kGo);
    EXPECT_EQ(recorder.names, (std::vector<std::string>{"data", "file", "j1", "file", "j2", "loop", "back", "data",
                                                        "file", "j1", "j2", "loop", "back"}));
    FileManagement::DirectoryStatisticCollector collector;
    FileManagement::VisitDirectoryTree(*top, collector, kGo);
    // The file of 7 bytes is met three times: in data, through j1, and in data again after back.
    EXPECT_EQ(collector.GetSize(), 21u);
}

TEST(DirectoryWalk, StatsOfAJunctionAndSeparators)
{
    auto tree = MemoryTree::Create();
    tree->Add("data");
    tree->Add("data/file", 0, 7);
    tree->AddJunction("j", "data");
    auto root = tree->OpenRoot();
    // The in-memory tree keeps the default separator answers: "\".
    EXPECT_EQ(Text(Stats(*root, u"j")), R"({"fileType":"junction","name":"j","path":"\\j\\","size":7,"type":"local"})");
    tree->Fail("OpenEntry", "j", {0x40014});
    // A folder that is itself asked about must open, and its error reaches the caller; a walk only
    // skips a subfolder it cannot open.
    EXPECT_EQ(ErrorOf([&] { Stats(*root, u"j"); }).Code(), 0x40014u);
    tree->Fail("StatEntry", "/j", {0x7F00009});
    EXPECT_EQ(ErrorOf([&] { Stats(*root, u"j"); }).Code(), 0x7F00009u);
}

// Part of the removal table: the in-memory tree with its call log.
std::vector<std::string> Calls(MemoryTree& tree, const std::string& prefix)
{
    std::vector<std::string> calls;
    for (const std::string& line : tree.Log())
    {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. "RemoveFolder t" therefore also matches "RemoveFolder t/s1".
        if (line.rfind(prefix, 0) == 0)
            calls.push_back(line);
    }
    return calls;
}

TEST(RemoveTree, FilesNewestFirstSubfoldersPostOrder)
{
    auto tree = MemoryTree::Create();
    tree->Add("t");
    for (const char* name : {"t/a", "t/b", "t/c"})
        tree->Add(name, 0, 1);
    tree->Add("t/s1");
    tree->Add("t/s1/f", 0);
    tree->Add("t/s2");
    auto root = tree->OpenRoot();
    std::unique_ptr<rio_dir> start(root->OpenSubdir(u"t"));
    // Opening the root and the start folder may be logged too; only the calls of the removal
    // matter below.
    tree->ClearLog();
    EXPECT_FALSE(File::RemoveDirectoryTree(*start, false).Failed());
    std::vector<std::string> changes;
    for (const std::string& line : tree->Log())
    {
        // Both kinds go into one list, because their order relative to each other is what is
        // compared.
        if (line.rfind("DeleteFile", 0) == 0 || line.rfind("RemoveFolder", 0) == 0)
            changes.push_back(line);
    }
    // Files go in reverse of the order they were added, then the subfolders, also last first. Each
    // folder is removed after its content, since only an empty folder can be.
    EXPECT_EQ(changes, (std::vector<std::string>{"DeleteFile t/c", "DeleteFile t/b", "DeleteFile t/a",
                                                 "RemoveFolder t/s2", "DeleteFile t/s1/f", "RemoveFolder t/s1",
                                                 "RemoveFolder t"}));
    EXPECT_EQ(tree->Find("t"), nullptr);
    start.reset();
    root.reset();
    EXPECT_EQ(tree->live, 0);
}

TEST(RemoveTree, LinksSpecialFoldersFailuresAndKeepStart)
{
    // Each block needs a fresh tree, as a removal uses it up.
    const auto build = [] {
        auto tree = MemoryTree::Create();
        tree->Add("target");
        tree->Add("target/keep", 0, 1);
        tree->Add("t");
        tree->AddJunction("t/j", "target");
        tree->Add("t/s1");
        tree->Add("t/s1/f1", 0);
        tree->Add("t/s2");
        tree->Add("t/s2/f2", 0);
        return tree;
    };
    {
        SCOPED_TRACE("a junction is removed, its target left alone");
        auto tree = build();
        auto root = tree->OpenRoot();
        std::unique_ptr<rio_dir> start(root->OpenSubdir(u"t"));
        EXPECT_FALSE(File::RemoveDirectoryTree(*start, false).Failed());
        EXPECT_NE(tree->Find("target/keep"), nullptr);
        EXPECT_EQ(tree->Find("t"), nullptr);
        EXPECT_TRUE(Calls(*tree, "NewIterator t/j").empty());
    }
    {
        SCOPED_TRACE("the first failure is returned, the rest removed");
        auto tree = build();
        tree->Fail("DeleteFile", "t/s2/f2", {0x40014}); // s2 is worked on first
        // A second, later failure with another code: returning the last error instead of the first
        // would give this one.
        tree->Fail("RemoveFolder", "t", {0x7F0000A});
        auto root = tree->OpenRoot();
        std::unique_ptr<rio_dir> start(root->OpenSubdir(u"t"));
        const Common::Error result = File::RemoveDirectoryTree(*start, false);
        EXPECT_EQ(result.Code(), 0x40014u);
        EXPECT_EQ(tree->Find("t/s1"), nullptr);
        EXPECT_NE(tree->Find("t/s2/f2"), nullptr);
        // The start's own removal is still tried, and tried last, although something below it
        // failed.
        EXPECT_EQ(Calls(*tree, "RemoveFolder t").back(), "RemoveFolder t");
    }
    {
        SCOPED_TRACE("keep-start empties the folder only");
        auto tree = build();
        auto root = tree->OpenRoot();
        std::unique_ptr<rio_dir> start(root->OpenSubdir(u"t"));
        EXPECT_FALSE(File::RemoveDirectoryTree(*start, true).Failed());
        ASSERT_NE(tree->Find("t"), nullptr);
        EXPECT_TRUE(tree->Find("t")->children.empty());
        // The start's own entry is not even looked up when the start is to stay.
        EXPECT_TRUE(Calls(*tree, "StatSelf").empty());
    }
    {
        SCOPED_TRACE("a mount point is left; the folder's own removal then fails");
        auto tree = MemoryTree::Create();
        tree->Add("t");
        tree->Add("t/mnt", 155);
        tree->Add("t/mnt/inner", 0);
        auto root = tree->OpenRoot();
        std::unique_ptr<rio_dir> start(root->OpenSubdir(u"t"));
        EXPECT_EQ(File::RemoveDirectoryTree(*start, false).Code(), 0x40015u);
        EXPECT_NE(tree->Find("t/mnt/inner"), nullptr);
    }
    {
        SCOPED_TRACE("a start that is a link is removed as a link");
        auto tree = build();
        tree->AddJunction("t2", "target", 151);
        auto root = tree->OpenRoot();
        std::unique_ptr<rio_dir> start(root->OpenSubdir(u"t2"));
        EXPECT_FALSE(File::RemoveDirectoryTree(*start, false).Failed());
        EXPECT_EQ(tree->Find("t2"), nullptr);
        EXPECT_NE(tree->Find("target/keep"), nullptr);
        // No folder is iterated at all, so the target's content is never reached through the link.
        EXPECT_TRUE(Calls(*tree, "NewIterator").empty());
    }
}

TEST_F(StatsOnDisk, RemovalOnDiskKeepsLinkTargets)
{
    // Lies apart from base_, so the fixture does not delete it and the test does so at its end.
    const std::string outside = TestSupport::MakeTempDir();
    std::ofstream(outside + "/kept") << "k";
    mkdir((base_ + "/t").c_str(), 0700);
    mkdir((base_ + "/t/sub").c_str(), 0700);
    std::ofstream(base_ + "/t/sub/file") << "x";
    symlink(outside.c_str(), (base_ + "/t/sub/out").c_str());
    symlink(outside.c_str(), (base_ + "/t/whole").c_str());
    // The root is "/" because the links lead out of base_, and a root at base_ would not contain
    // their target.
    auto local = StandIn::OpenDirectoryRoot("/", false);
    // A folder opened through a link is removed as the link.
    std::unique_ptr<rio_dir> through(local->OpenSubdir(StandIn::NameFromBytes(base_ + "/t/whole").c_str()));
    ASSERT_TRUE(through);
    std::unique_ptr<i_dir::iterator> self(through->StatSelf());
    // Though opened through the link, the folder reports the link's own type, which tells the
    // removal not to empty the target.
    EXPECT_EQ(self->GetType(), 151u);
    EXPECT_FALSE(File::RemoveDirectoryTree(*through, false).Failed());
    EXPECT_FALSE(std::filesystem::is_symlink(base_ + "/t/whole"));
    EXPECT_TRUE(std::filesystem::exists(outside + "/kept"));

    std::unique_ptr<rio_dir> start(local->OpenSubdir(StandIn::NameFromBytes(base_ + "/t").c_str()));
    EXPECT_FALSE(File::RemoveDirectoryTree(*start, false).Failed());
    EXPECT_FALSE(std::filesystem::exists(base_ + "/t"));
    EXPECT_TRUE(std::filesystem::exists(outside + "/kept"));
    std::filesystem::remove_all(outside);
}

} // namespace
