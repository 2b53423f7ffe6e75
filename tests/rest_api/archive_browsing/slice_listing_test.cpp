/*
 * Tests the paged, unsorted listing of a backup folder, mostly by chaining pages: the "after"
 * cursor of one FetchPage result goes into the next call. StoreListing writes real files into a
 * backup, opens it on first use and makes listings that share this one view. The "view.entry"
 * fault point does double duty: its pass count tells how many entries were read, and rules on it
 * make a read fail or block at a chosen entry. Smaller tests replace the backup with an in-memory
 * tree or a stub directory to reach cases that files on disk don't give.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/strings/strings.h"
#include "enterprise/rest_api/archive_browsing/open_slice.h"
#include "enterprise/rest_api/archive_browsing/slice_listing_iter.h"
#include "services/component_root.h"
#include "services/session_manager.h"
#include "stand_in/log_capture.h"
#include "support/memory_dir.h"
#include "rest_api/archive_browsing/backup_fixture.h"
#include "support/store_builder.h"

namespace
{

using ArchiveBrowsing::SliceListingIter;

// Turns a thrown Common::Error into its code, so that refusals can be compared in one line; 0
// means the call returned. Other exception types pass through, which is why the cursor parsing
// checks use EXPECT_THROW instead.
uint32_t CodeOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const Common::Error& error)
    {
        return error.Code();
    }
    return 0;
}

Http::Page PageAfter(const std::string& after, uint32_t limit)
{
    Http::Page page;
    page.after = after;
    page.limit = limit;
    return page;
}

std::vector<std::string> Names(const Json::Value& page)
{
    std::vector<std::string> names;
    for (const Json::Value& item : page["items"])
        names.push_back(item["name"].asString());
    return names;
}

// The cursor is a decimal count of entries handed out so far, carried as a string.
std::string After(const Json::Value& page)
{
    return page["paging"]["cursors"]["after"].asString();
}

// A backup in the store builder, opened in a session of the host; listings are made over its view.
class StoreListing : public ArchiveTest::BackupFixture
{
protected:
    // The two volumes differ on purpose: C has a volume id and D has none, so the root listing
    // must find one size by id and the other by drive letter. The two files make the drive folders
    // "C:" and "D:" appear in the root; readme.txt also counts as an entry wherever "C:" itself is
    // listed.
    StoreListing()
    {
        StandIn::BackupEntry backup;
        ArchiveManagement::SliceVolumeInfo byId;
        byId.drive = u"C";
        byId.volumeId = "volume-c";
        byId.size = 1000;
        ArchiveManagement::SliceVolumeInfo byDrive;
        byDrive.drive = u"D";
        byDrive.size = 2000;
        byDrive.fileType = 130;
        backup.volumes = {byId, byDrive};
        AddBackup(backup);
        TestSupport::StoreBuilder::WriteFile(content_, "C:/readme.txt", "12345");
        TestSupport::StoreBuilder::WriteFile(content_, "D:/x", "");
    }

    // Opens the backup on the first call and keeps it, so a test can write its files before
    // anything is opened. Listings get the directory by reference, and data_ is what keeps it
    // alive while they use it.
    std::shared_ptr<ArchiveBrowsing::SessionDataSlice> Data()
    {
        if (!data_)
            data_ = Open();
        return data_;
    }

    // Filter 3 lists files and folders, 2 folders only. Mind the two masks: the parameter mask
    // holds mode bits whose bearers are left out, while options.mask takes the name pattern from
    // search. With mask 0 and an empty search nothing is left out.
    std::unique_ptr<SliceListingIter> Listing(const std::string& path, uint32_t filter = 3, uint32_t mask = 0,
                                              const std::u16string& search = u"")
    {
        EndpointBrowsing::StateID id = path;
        EndpointBrowsing::FilterOptions options;
        options.filter = filter;
        options.mask = search;
        return std::make_unique<SliceListingIter>(id, options, mask, *Data()->directory, Data()->slice, path,
                                                  ArchiveManagement::kArchiveTypeFile);
    }

    // Writes count empty files named f0000, f0001, ... into a folder of the backup.
    void Fill(const std::string& folder, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // 16 bytes hold "f" plus any int and the terminator. Zero padding to four digits keeps
            // names of one length up to 9999.
            char name[16];
            std::snprintf(name, sizeof name, "f%04d", i);
            TestSupport::StoreBuilder::WriteFile(content_, folder + "/" + name, "");
        }
    }

    std::shared_ptr<ArchiveBrowsing::SessionDataSlice> data_;
};

TEST_F(StoreListing, PagesFollowTheCursorAndGoingBackReadsAgain)
{
    Fill("C:/big", 1200);
    // Opens the backup before the counter is read, so that the difference below covers the listing
    // alone.
    Data();
    const uint64_t before = store_.Faults()->Passes("view.entry");
    const auto listing = Listing("C:\\big");
    std::vector<std::string> cursors;
    std::vector<std::vector<std::string>> pages;
    std::string after;
    // With 1200 entries and a limit of 500 the pages hold 500, 500, 200 and 0 names. The fourth
    // round asks past the end, where the cursor must stay at 1200.
    for (int i = 0; i < 4; ++i)
    {
        const Json::Value page = listing->FetchPage(PageAfter(after, 500));
        pages.push_back(Names(page));
        after = After(page);
        cursors.push_back(after);
    }
    EXPECT_EQ(cursors, (std::vector<std::string>{"500", "1000", "1200", "1200"}));
    // If each page started over and skipped to its cursor, the four pages would read 500 + 1000 +
    // 1200 + 1200 = 3900 entries instead of 1200.
    EXPECT_EQ(store_.Faults()->Passes("view.entry") - before, 1200u) << "each page goes on where the last stopped";
    EXPECT_TRUE(pages[3].empty());
    // The set drops repeats, so a size of 1200 shows that no name came twice in place of another.
    std::set<std::string> seen;
    for (const auto& page : pages)
        seen.insert(page.begin(), page.end());
    EXPECT_EQ(seen.size(), 1200u);

    // The listing now stands at 1200, so cursor 500 can only be reached by starting over, dropping
    // 500 entries and handing out the next 500.
    const Json::Value again = listing->FetchPage(PageAfter("500", 500));
    EXPECT_EQ(Names(again), pages[1]) << "a cursor behind the position restarts and skips";
    EXPECT_EQ(After(again), "1000");
    EXPECT_EQ(Names(listing->FetchPage(PageAfter("", 500))), pages[0]);

    // A new listing stands at 0 and has to skip forward: 900 entries are dropped and the remaining
    // 300 fit within the limit.
    const auto fresh = Listing("C:\\big");
    const Json::Value skipped = fresh->FetchPage(PageAfter("900", 500));
    EXPECT_EQ(Names(skipped).size(), 300u);
    EXPECT_EQ(After(skipped), "1200");
}

TEST_F(StoreListing, ItemsCarryTypePathSizeAndDriveSizes)
{
    TestSupport::StoreBuilder::WriteFile(content_, "C:/docs/a.txt", "123");
    // The empty path is the root of the backup, whose entries are the drives.
    const Json::Value root = Listing("")->FetchPage(PageAfter("", 10));
    std::map<std::string, Json::Value> byName;
    for (const Json::Value& item : root["items"])
        byName[item["name"].asString()] = item;
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["C:"]["size"].asUInt64(), 1000u) << "by volume id";
    EXPECT_EQ(byName["C:"]["fileType"].asString(), "fixedDrive");
    EXPECT_EQ(byName["D:"]["size"].asUInt64(), 2000u) << "by the drive text";
    EXPECT_EQ(byName["D:"]["fileType"].asString(), "removableDrive");
    EXPECT_EQ(byName["C:"]["path"].asString(), "C:");

    const Json::Value docs = Listing("C:\\docs")->FetchPage(PageAfter("", 10));
    ASSERT_EQ(docs["items"].size(), 1u);
    const Json::Value& file = docs["items"][0];
    EXPECT_EQ(file["path"].asString(), "C:\\docs\\a.txt");
    EXPECT_EQ(file["size"].asUInt64(), 3u);
    EXPECT_EQ(file["type"].asString(), "archive");
    EXPECT_EQ(file["meta"]["isNotarized"].asString(), "false");
    EXPECT_GT(file["lastChange"].asUInt64(), 0u);

    // From here reading the volume list fails. The listing must still come up and give its drives,
    // only with size 0.
    store_.Faults()->AddRules(R"({"faults":[{"point":"slice.volumes","error":"0x40014"}]})");
    const Json::Value unknown = Listing("")->FetchPage(PageAfter("", 10));
    for (const Json::Value& item : unknown["items"])
        EXPECT_EQ(item["size"].asUInt64(), 0u) << "no volume list: " << item["name"].asString();
}

TEST_F(StoreListing, FileTypeNameAndModeFilters)
{
    TestSupport::StoreBuilder::WriteFile(content_, "C:/mix/sub/x", "");
    TestSupport::StoreBuilder::WriteFile(content_, "C:/mix/Notes.TXT", "");
    TestSupport::StoreBuilder::WriteFile(content_, "C:/mix/shared.txt", "");
    TestSupport::StoreBuilder::WriteFile(content_, "C:/mix/b.doc", "");
    // Modes are set outright because those of new files depend on the umask. Only shared.txt gets
    // the write bit for others (0x2); 0644 and 0755 lack it.
    chmod((content_ + "/C:/mix/shared.txt").c_str(), 0666);
    chmod((content_ + "/C:/mix/b.doc").c_str(), 0644);
    chmod((content_ + "/C:/mix/Notes.TXT").c_str(), 0644);
    chmod((content_ + "/C:/mix/sub").c_str(), 0755);
    struct Case
    {
        uint32_t filter;
        uint32_t mask;
        std::u16string search;
        std::vector<std::string> names;
    };
    // Patterns ignore case ("*.txt" finds Notes.TXT), apply to folders too (filter 2 with "*.txt"
    // leaves nothing) and are split at "|". In the last row the pattern admits Notes.TXT,
    // shared.txt and sub, then mask 0x2 drops shared.txt, so an entry has to pass all the filters.
    const Case cases[] = {
        {3, 0, u"", {"Notes.TXT", "b.doc", "shared.txt", "sub"}},
        {2, 0, u"", {"sub"}},
        {3, 0, u"*.txt", {"Notes.TXT", "shared.txt"}},
        {2, 0, u"*.txt", {}},
        {3, 0x2, u"", {"Notes.TXT", "b.doc", "sub"}},
        {3, 0x2, u"*.txt|s*", {"Notes.TXT", "sub"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> names = Names(Listing("C:\\mix", c.filter, c.mask, c.search)->FetchPage(PageAfter("", 10)));
        // Entries come in the order of the folder, which the test doesn't rely on. The sort is by
        // byte, hence "Notes.TXT" before "b.doc" in the expected lists.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.filter << " " << c.mask;
    }
}

TEST_F(StoreListing, ExcludedEntriesAreSkippedAsTheyAreLeftOut)
{
    Fill("C:/odd", 40);
    // Marks 0, 3, ..., 39, which is 14 of the 40 files, and leaves 26 for mask 0x2 to let through.
    for (int i = 0; i < 40; i += 3)
    {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        chmod((content_ + "/C:/odd/" + name).c_str(), 0666);
    }
    const auto listing = Listing("C:\\odd", 3, 0x2);
    std::vector<std::string> streamed;
    std::string after;
    // Pages of 9 give 9, 9, 8 and 0 names.
    for (int i = 0; i < 4; ++i)
    {
        const Json::Value page = listing->FetchPage(PageAfter(after, 9));
        const auto names = Names(page);
        streamed.insert(streamed.end(), names.begin(), names.end());
        after = After(page);
    }
    ASSERT_EQ(streamed.size(), 26u);
    // Restarting at every cursor gives the same entries as continuing: no repeat and no gap.
    std::vector<std::string> restarted;
    // Takes the cursors 0, 9 and 18, each with a new listing. This works only if a cursor counts
    // the entries handed out, not those read: counting the excluded ones as well would shift the
    // start of the second and third page.
    for (uint32_t cursor = 0; cursor < 26; cursor += 9)
    {
        const auto fresh = Listing("C:\\odd", 3, 0x2);
        const auto names = Names(fresh->FetchPage(PageAfter(cursor ? std::to_string(cursor) : "", 9)));
        restarted.insert(restarted.end(), names.begin(), names.end());
    }
    EXPECT_EQ(restarted, streamed);
    const Json::Value back = listing->FetchPage(PageAfter("18", 9));
    EXPECT_EQ(Names(back), std::vector<std::string>(streamed.begin() + 18, streamed.end()));
}

TEST_F(StoreListing, AFailedPageIsReadAgainFromItsCursor)
{
    Fill("C:/flaky", 30);
    // Fourteen entries pass and the fifteenth fails once, so the error strikes in the second page
    // after it has already taken four entries.
    store_.Faults()->AddRules(
        R"({"faults":[{"point":"view.entry","after":14,"pass":1,"error":"0x40014"}]})");
    const auto listing = Listing("C:\\flaky");
    const Json::Value first = listing->FetchPage(PageAfter("", 10));
    uint32_t code = 0;
    try
    {
        listing->FetchPage(PageAfter("10", 10));
    }
    catch (const Common::Error& error)
    {
        code = error.Code();
        // The listing reports its own code and keeps the cause inside the error, where Find
        // reaches it.
        EXPECT_TRUE(error.Find(0x40014).Failed());
    }
    EXPECT_EQ(code, 0x25E0019u);
    std::vector<std::string> names = Names(first);
    // Repeating cursor "10" must bring back the four entries taken before the failure; going on
    // from where the reading broke off would lose them.
    for (const std::string after : {"10", "20"})
    {
        const auto page = Names(listing->FetchPage(PageAfter(after, 10)));
        names.insert(names.end(), page.begin(), page.end());
    }
    // The set size rules out a gap, the vector size below a repeat.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 30u);
    EXPECT_EQ(names.size(), 30u);
}

TEST_F(StoreListing, FoldersThatCannotBeListed)
{
    TestSupport::StoreBuilder::WriteFile(content_, "C:/file.txt", "x");
    TestSupport::StoreBuilder::WriteFile(content_, "C:/sub/x", "x");
    // The folder is opened in the constructor, so these refusals come without a page being
    // fetched. A file and a missing name give the same code; climbing above the root gives
    // another.
    EXPECT_EQ(CodeOf([&] { Listing("C:\\file.txt"); }), 0x40011u);
    EXPECT_EQ(CodeOf([&] { Listing("C:\\missing"); }), 0x40011u);
    EXPECT_EQ(CodeOf([&] { Listing("C:\\..\\.."); }), 0x40014u);
    EXPECT_EQ(CodeOf([&] { Listing("C:/sub"); }), 0x40011u) << "'/' is no separator of this backup";
    const auto listing = Listing("C:");
    EXPECT_THROW(listing->FetchPage(PageAfter("abc", 10)), std::invalid_argument);
    EXPECT_THROW(listing->FetchPage(PageAfter("99999999999", 10)), std::out_of_range);
    // Leading blanks and trailing text around the number are accepted, so " 1x" counts as 1 and
    // skips one of readme.txt, file.txt and sub. The two failed calls before it leave the listing
    // usable.
    EXPECT_EQ(Names(listing->FetchPage(PageAfter(" 1x", 10))).size(), 2u) << "C: holds three entries";
}

TEST_F(StoreListing, ASecondRequestMeanwhileIsRefusedAndClosingStopsThePage)
{
    Fill("C:/slow", 5);
    // Two entries pass, then the reader blocks at the third until the gate is opened, which holds
    // a page in progress for as long as the test needs.
    store_.Faults()->AddRules(R"({"faults":[{"point":"view.entry","after":2,"gate":"page"}]})");
    const auto listing = Listing("C:\\slow");
    std::atomic<uint32_t> stopped{0};
    std::thread reader([&] { stopped = CodeOf([&] { listing->FetchPage(PageAfter("", 10)); }); });
    // A pass is counted before the gate blocks, so at 3 the reader is known to be inside
    // FetchPage.
    while (store_.Faults()->Passes("view.entry") < 3)
        std::this_thread::yield();

    uint32_t code = 0;
    std::string message;
    try
    {
        // This call must fail at once. Were it to wait for the running page, the test would hang,
        // as the gate is opened further down by this same thread.
        listing->FetchPage(PageAfter("", 10));
    }
    catch (const Common::Error& error)
    {
        code = error.Code();
        message = Strings::ConvertToUtf8(error.Message());
    }
    EXPECT_EQ(code, 0x290000Du);
    EXPECT_EQ(message, "One folder can be browsed at the same time by only one request within the browsing session.");

    std::atomic<bool> shut{false};
    // Set up before the closer starts, so that the line written by Shutdown is caught.
    StandIn::LogCapture capture;
    std::thread closer(
        [&]
        {
            listing->Shutdown();
            shut = true;
        });
    // Gives Shutdown time to ask for the stop. The gate has to open after that, or the page could
    // read on to the end of the folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(shut.load()) << "the session's close waits for the page";
    store_.Faults()->OpenGate("page");
    reader.join();
    closer.join();
    std::vector<std::string> shutdownLines;
    for (const StandIn::LogRecord& record : capture.Records(StandIn::LogKind::Line))
        if (record.text.rfind("Shutdown", 0) == 0)
            shutdownLines.push_back(std::to_string(record.level) + " " + record.module + ": " + record.text);
    EXPECT_EQ(shutdownLines, std::vector<std::string>{"2 rest_api: Shutdown slice_listing session path:'C:\\slow'"});
    EXPECT_EQ(stopped.load(), 0x290000bu) << "the close ends the page at its next entry";
    EXPECT_EQ(store_.Faults()->Passes("view.entry"), 3u) << "the rest of the folder is never read";
    EXPECT_NE(CodeOf([&] { listing->FetchPage(PageAfter("", 10)); }), 0u) << "a closed listing answers no page";
}

// A backup over an in-memory tree, whose entries report no mode.
class TreeSlice : public ArchiveManagement::Slice
{
public:
    explicit TreeSlice(std::shared_ptr<TestSupport::MemoryTree> tree) : tree_(std::move(tree)) {}
    // The caller takes over the root, hence the release() from the smart pointer.
    void OpenRootDirectory(Common::Error&, ri_dir*& root) override { root = tree_->OpenRoot().release(); }
    void GetVolumes(Common::Error&, std::vector<ArchiveManagement::SliceVolumeInfo>&) override {}

private:
    std::shared_ptr<TestSupport::MemoryTree> tree_;
};

TEST(TreeListing, EntriesWithoutModeAreNeverLeftOutAndFolderFailures)
{
    const auto tree = TestSupport::MemoryTree::Create();
    tree->Add("d");
    tree->Add("d/a", 0, 1);
    tree->Add("d/b", 128);
    tree->Add("e");
    // Code 0 stands for a missing iterator without an error, which the listing must turn into a
    // code of its own; "f" below fails with a real code, which must come through unchanged.
    tree->Fail("NewIterator", "e", {0});
    tree->Add("f");
    tree->Fail("NewIterator", "f", {0x40014});
    const auto slice = std::make_shared<TreeSlice>(tree);
    const std::unique_ptr<ri_dir> view(tree->OpenRoot());
    const auto make = [&](const std::string& path)
    {
        EndpointBrowsing::StateID id = path;
        // A mask with all bits set would drop an entry with any mode bit, so both names coming
        // back shows that entries without a mode skip this filter.
        return std::make_unique<SliceListingIter>(id, EndpointBrowsing::FilterOptions{}, 0xFFFFFFFF, *view, slice,
                                                  path, ArchiveManagement::kArchiveTypeFile);
    };
    EXPECT_EQ(Names(make("d")->FetchPage(PageAfter("", 10))), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(CodeOf([&] { make("e"); }), 0x25E0019u) << "a folder without iterator";
    EXPECT_EQ(CodeOf([&] { make("f"); }), 0x40014u) << "the folder's own error";
}

// A drive directory that answers a volume id and a path.
class DriveDir : public ri_dir
{
public:
    DriveDir(std::string volumeId, std::u16string path) : volumeId_(std::move(volumeId)), path_(std::move(path)) {}
    ri_dir* OpenSubdir(const char16_t*) override { return nullptr; }
    ri_dir* OpenEntry(const iterator&) override { return nullptr; }
    ri_dir* OpenContainer(const char16_t*&) override { return nullptr; }
    iterator* NewIterator() override { return nullptr; }
    iterator* StatEntry(const char16_t*) override { return nullptr; }
    iterator* StatSelf() override { return nullptr; }
    // An empty path is answered with null, so the test also covers a directory that has no path.
    const char16_t* GetPath() const override { return path_.empty() ? nullptr : path_.c_str(); }
    // The request starts with a 64-bit code that tells its real type. It may be cast further only
    // after the code matches; other requests stay untouched.
    void IOCTL(void* request) override
    {
        if (*static_cast<uint64_t*>(request) == File::kVolumeIdCode)
            static_cast<File::VolumeIdRequest*>(request)->volumeId = volumeId_;
    }
    // Would be fatal for the object on the stack in the test below, so FindVolumeSize must not
    // release the directory it is given.
    void Release() override { delete this; }

private:
    std::string volumeId_;
    std::u16string path_;
};

TEST(VolumeSize, ByVolumeIdThenByDriveText)
{
    std::vector<ArchiveManagement::SliceVolumeInfo> volumes(2);
    volumes[0].drive = u"C";
    volumes[0].volumeId = "id-c";
    volumes[0].size = 1;
    volumes[1].drive = u"D";
    volumes[1].volumeId = "id-d";
    volumes[1].size = 2;
    struct Case
    {
        std::string volumeId;
        std::u16string path;
        uint64_t size;
    };
    // A known id wins over the path ("id-d" with C: gives 2), and an unknown or empty one falls
    // back to the drive text. That text is compared with case, so "c:" finds nothing, and a path
    // that is missing or has nothing before its colon gives 0.
    const Case cases[] = {
        {"id-d", u"C:\\", 2}, {"", u"C:\\", 1},     {"other", u"D:\\x", 2}, {"", u":C\\", 0},
        {"", u"", 0},         {"", u"E:\\", 0},     {"", u"c:\\", 0},
    };
    for (const Case& c : cases)
    {
        DriveDir dir(c.volumeId, c.path);
        EXPECT_EQ(ArchiveBrowsing::FindVolumeSize(dir, volumes), c.size)
            << c.volumeId << " " << Strings::ConvertToUtf8(c.path);
    }
}

TEST(PageJson, AlwaysWritesTheAfterCursor)
{
    Json::Value items(Json::arrayValue);
    const Json::Value empty = ArchiveBrowsing::MakePageJson(items, 0);
    EXPECT_TRUE(empty["items"].isArray());
    EXPECT_EQ(empty["paging"]["cursors"]["after"], Json::Value("0"));
    EXPECT_FALSE(empty["paging"]["cursors"].isMember("before"));
    // The largest 32-bit value must be written as unsigned text, not as a negative number.
    EXPECT_EQ(ArchiveBrowsing::MakePageJson(items, 4294967295u)["paging"]["cursors"]["after"],
              Json::Value("4294967295"));
}

} // namespace
