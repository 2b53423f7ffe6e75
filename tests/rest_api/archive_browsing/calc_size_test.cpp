/*
 * Runs size calculations over a backup opened in a session and checks how they are polled, stored,
 * replaced and stopped. The fixture opens the backup, a test starts calculations on its view, and
 * fault rules on the point view.entry steer the walk: a gate holds it, a delay slows it. The pass
 * count of that point shows that a walk has begun and how far it has come. Tests that need a
 * running walk therefore add their rule before the start and wait for the first pass before they
 * act.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/strings/strings.h"
#include "enterprise/rest_api/archive_browsing/calc_size.h"
#include "enterprise/rest_api/archive_browsing/open_slice.h"
#include "services/component_root.h"
#include "services/session_manager.h"
#include "rest_api/archive_browsing/backup_fixture.h"
#include "support/store_builder.h"

namespace
{

using ArchiveBrowsing::CalcSize;

// A backup opened in a session; calculations run over its view.
class SizeCalculation : public ArchiveTest::BackupFixture
{
protected:
    // The folder docs holds 10 + 5 = 15 bytes, the sum that the first test expects. The 40 files
    // of many make a walk long enough to be stopped halfway.
    SizeCalculation()
    {
        // Must come first, as it sets content_, under which the files are written.
        AddBackup();
        TestSupport::StoreBuilder::WriteFile(content_, "docs/a.txt", "0123456789");
        TestSupport::StoreBuilder::WriteFile(content_, "docs/sub/b.txt", "01234");
        for (int i = 0; i < 40; ++i)
            TestSupport::StoreBuilder::WriteFile(content_, "many/f" + std::to_string(i), "x");
        data_ = Open();
    }

    std::unique_ptr<CalcSize> Started(const std::string& path)
    {
        auto calculation = std::make_unique<CalcSize>(path, *data_->directory, path);
        calculation->Start();
        return calculation;
    }

    // Gives up after 2000 waits of 5 ms, about 10 seconds, without failing; the checks after the
    // call then show that no result came.
    static void WaitReady(CalcSize& calculation)
    {
        for (int i = 0; i < 2000 && !calculation.IsReady(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Returns the code of the error that the poll throws, or 0 if it throws none. A poll that
    // throws must not have added an item.
    static uint32_t PollError(const std::shared_ptr<CalcSize>& calculation)
    {
        Json::Value items(Json::arrayValue);
        bool pending = false;
        try
        {
            ArchiveBrowsing::PollCalcSize(calculation, items, pending);
        }
        catch (const Common::Error& error)
        {
            EXPECT_TRUE(items.empty());
            return error.Code();
        }
        return 0;
    }

    uint64_t EntryPasses() const { return store_.Faults()->Passes("view.entry"); }

    std::shared_ptr<ArchiveBrowsing::SessionDataSlice> data_;
};

TEST_F(SizeCalculation, PendingUntilTheWalkEndsThenTheItem)
{
    store_.Faults()->AddRules(R"({"faults":[{"point":"view.entry","gate":"walk"}]})");
    const std::shared_ptr<CalcSize> calculation = Started("docs\\");
    // The walk is now held at the gate, so the poll below meets a calculation that has really
    // begun.
    while (EntryPasses() == 0)
        std::this_thread::yield();
    Json::Value items(Json::arrayValue);
    bool pending = false;
    ArchiveBrowsing::PollCalcSize(calculation, items, pending);
    EXPECT_TRUE(pending);
    EXPECT_TRUE(items.empty());

    store_.Faults()->OpenGate("walk");
    WaitReady(*calculation);
    // Reset by hand, so that a true value after the next poll can come only from that poll.
    pending = false;
    ArchiveBrowsing::PollCalcSize(calculation, items, pending);
    EXPECT_FALSE(pending);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["size"].asUInt64(), 15u);
    EXPECT_EQ(items[0]["fileType"], "directory");
    EXPECT_EQ(items[0]["type"], "archive");

    // A path that names a file gives an item with the file's own name and size; the gate is open
    // by now and doesn't hold this walk.
    const std::shared_ptr<CalcSize> file = Started("docs\\a.txt");
    WaitReady(*file);
    const Json::Value item = file->GetResult();
    EXPECT_EQ(item["name"], "a.txt");
    EXPECT_EQ(item["size"].asUInt64(), 10u);
}

TEST_F(SizeCalculation, FailuresAreRaisedByEveryPoll)
{
    store_.Faults()->AddRules(R"({"faults":[{"point":"view.open","subject":"","pass":1,"error":"0x40014"}]})");
    const std::shared_ptr<CalcSize> noHandle = Started("docs\\");
    const std::shared_ptr<CalcSize> missing = Started("docs\\nothing.txt");
    WaitReady(*noHandle);
    WaitReady(*missing);
    // The second round shows that the first poll doesn't use up the error.
    for (int poll = 0; poll < 2; ++poll)
    {
        EXPECT_EQ(PollError(noHandle), 0x40014u);
        EXPECT_EQ(PollError(missing), 0x40011u);
    }
}

TEST_F(SizeCalculation, ClosingTheSessionStopsALongWalk)
{
    // At 25 ms an entry the 40 files take about a second, so a count below 20 right after the
    // session is removed means that the walk was cut short.
    store_.Faults()->AddRules(R"({"faults":[{"point":"view.entry","delay_ms":25}]})");
    ArchiveBrowsing::SaveStateCalcSize(Started("many\\"), *session_);
    while (EntryPasses() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(manager_->RemoveSession(Common::MakeLineTag("test", "test", 2), sessionId_).Failed());
    EXPECT_LT(EntryPasses(), 20u) << "the walk ended at the stop";
}

TEST_F(SizeCalculation, ARefusedOrReplacedCalculationStopsAtOnce)
{
    store_.Faults()->AddRules(R"({"faults":[{"point":"view.entry","delay_ms":25}]})");
    ArchiveBrowsing::SaveStateCalcSize(Started("many\\"), *session_);
    while (EntryPasses() == 0)
        std::this_thread::yield();
    ArchiveBrowsing::SaveStateCalcSize(Started("many\\"), *session_); // replaces the first
    EXPECT_LT(EntryPasses(), 20u);

    manager_->RefuseAddObject(true);
    uint32_t code = 0;
    bool caused = false;
    try
    {
        ArchiveBrowsing::SaveStateCalcSize(Started("docs\\"), *session_);
    }
    catch (const Common::Error& error)
    {
        code = error.Code();
        caused = error.Cause().Failed();
    }
    // The caller sees the code for state that can't be saved, while the session's own error
    // travels along as the cause.
    EXPECT_EQ(code, 0x290000Fu);
    EXPECT_TRUE(caused) << "the session's refusal is the cause";
    // The second walk over many is still stored and may go on adding passes, so this bound is
    // wider than the 20 above.
    EXPECT_LT(EntryPasses(), 60u);
}

// Another kind of session object, such as a listing state or a listing task.
class HeldObject : public Core::Sessions::SessionObject
{
public:
    void Shutdown() override {}
};

TEST_F(SizeCalculation, NamesOfOtherSessionObjectsAreNeverTaken)
{
    // Has the form that MakeListingStateId gives to a listing of docs, so it begins like a path
    // but names a listing state.
    const std::string listing = "docs:fileMask=3:modeMask=0:sort=0:order=1:filter=";
    ASSERT_FALSE(session_->AddObject(listing, std::make_unique<HeldObject>()).Failed());
    const struct
    {
        const char* name;
        bool held; // an object of another kind is stored under the name when the item comes
    } cases[] = {
        {"slice_ptr", true},
        {"archive_browsing_future", false}, // the name of the next listing task
        {"archive_browsing_future", true},  // a listing task running
        {listing.c_str(), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.held && std::string(c.name) == "archive_browsing_future")
        {
            ASSERT_FALSE(session_->AddObject(c.name, std::make_unique<HeldObject>()).Failed());
        }
        // Null for the row where nothing is stored; the check after the attempt then also proves
        // that nothing was added under the name.
        const auto before = session_->GetObject(c.name);
        uint32_t code = 0;
        try
        {
            ArchiveBrowsing::SaveStateCalcSize(Started(c.name), *session_);
        }
        catch (const Common::Error& error)
        {
            code = error.Code();
        }
        EXPECT_EQ(code, 0x290000Fu);
        EXPECT_EQ(session_->GetObject(c.name), before) << "the object is left alone";
        // Null both when the name is free and when it holds an object of another kind.
        EXPECT_EQ(ArchiveBrowsing::LoadCalcSize(c.name, *session_), nullptr);
    }
    EXPECT_EQ(ArchiveBrowsing::LoadSessionDataSlice(session_), data_);
    // A path of the backup is stored, as an earlier calculation of it is replaced.
    ArchiveBrowsing::SaveStateCalcSize(Started("docs\\"), *session_);
    EXPECT_NE(ArchiveBrowsing::LoadCalcSize("docs\\", *session_), nullptr);
}

} // namespace
