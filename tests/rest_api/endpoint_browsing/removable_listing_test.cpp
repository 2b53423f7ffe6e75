/*
 * Runs the listing of removable drives over made-up disk layouts and checks its items, pages,
 * errors and log lines. The listing has two sources: volumes in disk groups with a removable disk,
 * matched to mount points by strid, and the drive entries of the local root. The fixture feeds
 * both, disks_ answering the layout and mount point queries and drives_ holding the entries. Tests
 * fill these before they fetch, because the drives are gathered during a fetch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/strings/strings.h"
#include "enterprise/rest_api/endpoint_browsing/removable_listing.h"
#include "services/files/in_memory_disks.h"
#include "services/files/posix_dir.h"
#include "stand_in/log_capture.h"
#include "support/host_process.h"

namespace
{

namespace fs = std::filesystem;
using namespace DiskManagement;

// A null strid and an empty one are different inputs: null leaves the volume with no information,
// while u"" gives it information whose strid is empty.
VolumePtr MakeVolume(const char16_t* name, const char16_t* strid)
{
    auto volume = std::make_shared<Volume>();
    volume->name = name;
    if (strid)
    {
        VolumeInformation information;
        information.strid = strid;
        volume->information = information;
    }
    return volume;
}

// The disks keep the order of diskTypes, which matters because the listing stops examining a
// group's disks at the first removable one.
DiskGroupPtr Group(uint32_t number, std::vector<const char16_t*> diskTypes, std::vector<VolumePtr> volumes)
{
    auto group = std::make_shared<DiskGroup>();
    group->number = number;
    for (const char16_t* type : diskTypes)
    {
        auto disk = std::make_shared<Disk>();
        disk->type = type;
        group->disks.push_back(disk);
    }
    group->volumes = std::move(volumes);
    return group;
}

Common::String Utf16(const std::string& text)
{
    return Strings::StringFromUtf8(text.c_str());
}

// The listing over the real mount table, with an in-memory layout and resolver and a drives folder of the
// test's choice on the real local root. "/" is in every mount table; the resolver answers for it.
class RemovableListing : public testing::Test
{
protected:
    RemovableListing()
    {
        fs::create_directory(first_ + "/usb-a");
        fs::create_directory(second_ + "/usb-b");
        // The count shows whether a fetch gathered the drives anew or used what an earlier one had
        // found. The hook holds this, so disks_ must not enumerate after the fixture is gone.
        disks_->SetEnumerationHook([this] { ++enumerations_; });
        StandIn::SetLogLevel(1);
    }
    ~RemovableListing() override
    {
        // The log level is not part of the fixture and would outlast it, so it is set again for
        // the tests that follow.
        StandIn::SetLogLevel(2);
        fs::remove_all(first_);
        fs::remove_all(second_);
    }

    // The root reads drives_ through a callback, so a test may fill it after this call as long as
    // the fetch comes later. disks_ is passed twice, as it answers both the layout and the mount
    // point queries. The listing gets plain pointers to it and must not outlive the fixture.
    std::unique_ptr<EndpointBrowsing::RemovableDriveListing> Make()
    {
        auto root = StandIn::OpenDirectoryRoot("/", false, nullptr, [this] { return drives_; });
        return std::make_unique<EndpointBrowsing::RemovableDriveListing>(disks_.get(), disks_.get(), std::move(root),
                                                                         EndpointBrowsing::FilterOptions{u"", 0});
    }

    // The root's mount point resolves to a volume of that strid mounted at the folder.
    void ResolveRootTo(const char16_t* strid, const std::string& folder, uint32_t partitionId = 0)
    {
        MountPointDetails details;
        details.strid = strid;
        details.partitionId = partitionId;
        // The closing slash is part of the mount point, and the tests expect it in the item paths
        // too.
        details.mountPoint = Utf16(folder + "/");
        disks_->SetMountPoint(u"/", details);
    }

    // Null items give an empty vector, since iterating over a null JSON value visits nothing.
    static std::vector<std::string> Paths(const Json::Value& page)
    {
        std::vector<std::string> paths;
        for (const Json::Value& item : page["items"])
            paths.push_back(item["path"].asString());
        return paths;
    }

    std::vector<std::string> LoggedLines() const
    {
        std::vector<std::string> lines;
        for (const StandIn::LogRecord& record : log_.Records(StandIn::LogKind::Line))
        {
            // The capture also takes in records from other sources; the path, here without a file
            // extension, picks out those of the listing.
            if (record.path == "enterprise/rest_api/endpoint_browsing/file_listing_removable")
                lines.push_back(record.text);
        }
        return lines;
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    const std::string first_ = TestSupport::MakeTempDir();
    const std::string second_ = TestSupport::MakeTempDir();
    std::shared_ptr<StandIn::InMemoryDisks> disks_ = std::make_shared<StandIn::InMemoryDisks>();
    std::vector<StandIn::DriveEntry> drives_;
    int enumerations_ = 0;
    StandIn::LogCapture log_;
};

TEST_F(RemovableListing, VolumesOfRemovableGroupsAndRemovableDrivesInPathOrder)
{
    auto layout = std::make_shared<DiskLayout>();
    // Type names are compared with case, so the lower-case dt_removable does not count and the
    // volume of group 0 is passed over. Group 7 qualifies by its second disk. Its volume raw has
    // no information and so no strid to match, which leaves usb1 as the one volume to look up.
    layout->groups = {Group(0, {u"DT_FIXED", u"dt_removable"}, {MakeVolume(u"system", u"sys")}),
                      Group(7, {u"DT_FIXED", u"DT_REMOVABLE", u"DT_VIRTUAL"},
                            {MakeVolume(u"stick", u"usb1"), MakeVolume(u"raw", nullptr)})};
    disks_->SetLayout(layout);
    ResolveRootTo(u"usb1", first_ + "/usb-a", 0xAB);
    // Drive entries are named without the leading slash, hence substr(1). Of the three, type 130
    // is listed, while 131 and 5 are logged and left out.
    drives_ = {{Utf16(second_.substr(1) + "/usb-b"), 130}, {Utf16(second_.substr(1)), 131}, {u"notes", 5}};
    const std::string a = first_ + "/usb-a/", b = second_ + "/usb-b/";

    const auto listing = Make();
    // Two drives under a limit of 1 make two pages. The second has no after cursor, because the
    // listing knows that nothing is left without another fetch.
    const Json::Value first = listing->FetchPage({"", "", 1});
    ASSERT_EQ(first["items"].size(), 1u) << first.toStyledString();
    EXPECT_EQ(first["paging"]["after"].asString(), "1");
    const Json::Value second = listing->FetchPage({"1", "", 1});
    EXPECT_EQ(second["paging"]["before"].asString(), "0");
    EXPECT_FALSE(second["paging"].isMember("after"));
    EXPECT_TRUE(listing->IsExhausted());

    std::vector<std::string> paths = {Paths(first)[0], Paths(second)[0]};
    std::vector<std::string> expected = {a, b};
    // The names of the temporary directories are not known beforehand, so the expected order is
    // found by sorting.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    const Json::Value& item = first["items"][0];
    EXPECT_EQ(item["type"].asString(), "local");
    EXPECT_EQ(item["fileType"].asString(), "directory");
    // filename() is empty for a path that ends in a slash. parent_path() takes the slash off
    // first: /x/usb-a/ becomes /x/usb-a, whose filename is usb-a.
    EXPECT_EQ(item["name"].asString(), fs::path(item["path"].asString()).parent_path().filename().string());
    // Both pages come from a single gathering; the second fetch hands out what the first left
    // over.
    EXPECT_EQ(enumerations_, 1);

    const std::vector<std::string> lines = LoggedLines();
    // Each line may stand anywhere in the log, as Has does not check the order. The partition id
    // 0xAB set above is expected in hexadecimal.
    for (const std::string& line :
         {std::string("Disk Groups count: 2"), std::string("DiskGroup: 7"), std::string("DiskType: DT_FIXED"),
          std::string("DiskType: DT_REMOVABLE"), std::string("No removable drives in group"),
          std::string("Enum 2 spaces"), std::string("Space 'raw'"), std::string("Space has no volume"),
          std::string("Removable volume strid: usb1"), std::string("Removable mount point: ") + a,
          std::string("Selected 1 mount points"), "'/" + second_.substr(1) + "/usb-b/' has fileType '130'",
          "'/" + second_.substr(1) + "/' has fileType '131'", std::string("'/notes' has fileType '5'"),
          std::string("Enumerating mount points"),
          "Mount Point Details: PartitionId=0xAB Strid='usb1' MountPoint='" + a + "' AbsolutePath='' RelativePath=''"})
        EXPECT_TRUE(Has(lines, line)) << line;
    EXPECT_FALSE(Has(lines, "Removable volume strid: sys"));
    EXPECT_FALSE(Has(lines, "DiskType: DT_VIRTUAL")) << "the disks after the first removable one are not examined";
    // Compared by its beginning, with the rest of the line left open; the root must be reported
    // exactly once.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("Mount Point: path='/' ", 0) == 0; }),
              1);

    // Here order, text and line number all count: devices come before drives, and a change to
    // either recorded number fails the test.
    std::vector<std::pair<std::string, uint32_t>> sections;
    for (const StandIn::LogRecord& record : log_.Records(StandIn::LogKind::EnterSection))
    {
        if (record.path == "enterprise/rest_api/endpoint_browsing/file_listing_removable")
            sections.emplace_back(record.text, record.line);
    }
    EXPECT_EQ(sections, (std::vector<std::pair<std::string, uint32_t>>{{"Selecting removable devices", 67},
                                                                       {"Selecting removable drives", 133}}));
}

TEST_F(RemovableListing, ErrorsTheHostReturnsBesideItsAnswersAreIgnored)
{
    auto layout = std::make_shared<DiskLayout>();
    layout->groups = {Group(0, {u"DT_REMOVABLE"}, {MakeVolume(u"stick", u"usb1")})};
    disks_->SetLayout(layout);
    // Both queries return an error together with a usable answer, and the answer has to win. An
    // error without a layout is a different case and does fail the fetch.
    disks_->SetEnumerationError(
        Common::Error::CreateWithMessage(0x7F00046, "partial", Common::MakeLineTag("test", "test", 1)));
    disks_->SetResolutionError(
        Common::Error::CreateWithMessage(0x7F00047, "partial", Common::MakeLineTag("test", "test", 2)));
    ResolveRootTo(u"usb1", first_ + "/usb-a");

    EXPECT_EQ(Paths(Make()->FetchPage({"", "", 10})), (std::vector<std::string>{first_ + "/usb-a/"}));
}

TEST_F(RemovableListing, ARootWithoutDrivesFolderFailsTheFetch)
{
    auto layout = std::make_shared<DiskLayout>();
    disks_->SetLayout(layout);
    // The empty layout adds no drives and no error, so the fetch goes on to the root. This root is
    // opened without a drives callback, unlike the one from Make, where an empty drives_ is a
    // valid answer.
    EndpointBrowsing::RemovableDriveListing listing(disks_.get(), disks_.get(),
                                                    StandIn::OpenDirectoryRoot("/", false),
                                                    EndpointBrowsing::FilterOptions{u"", 0});
    try
    {
        listing.FetchItems(1);
        FAIL() << "no error";
    }
    catch (const Common::Error& error)
    {
        EXPECT_EQ(error.Code(), 0x4000Eu);
    }
}

TEST_F(RemovableListing, ADriveFoundBothWaysIsListedOnce)
{
    auto layout = std::make_shared<DiskLayout>();
    layout->groups = {Group(0, {u"DT_DETACHABLE"}, {MakeVolume(u"stick", u"usb1")})};
    disks_->SetLayout(layout);
    ResolveRootTo(u"usb1", first_ + "/usb-a");
    // The same folder is offered in two spellings, as a mount point with slashes at both ends and
    // as a drive entry with neither. They have to be brought to one form before duplicates can be
    // dropped.
    drives_ = {{Utf16(first_.substr(1) + "/usb-a"), 130}};

    const Json::Value page = Make()->FetchPage({"", "", 10});
    EXPECT_EQ(Paths(page), (std::vector<std::string>{first_ + "/usb-a/"}));
    EXPECT_TRUE(page["paging"].isNull());
}

TEST_F(RemovableListing, NothingRemovableIsGatheredAgainOnEveryFetch)
{
    // A removable volume without a strid, mount points that resolve to nothing, and a nameless drive: none
    // of them may stand for the local root.
    auto layout = std::make_shared<DiskLayout>();
    layout->groups = {Group(0, {u"DT_REMOVABLE"}, {MakeVolume(u"blank", u"")})};
    disks_->SetLayout(layout);
    drives_ = {{u"", 130}};

    const auto listing = Make();
    // An empty result is not remembered, so the enumeration count follows the number of fetches.
    // The listing still reports itself exhausted, and FetchItems gives null, not an empty array.
    for (int fetch = 1; fetch <= 2; ++fetch)
    {
        EXPECT_TRUE(listing->FetchItems(5).isNull());
        EXPECT_EQ(enumerations_, fetch);
        EXPECT_TRUE(listing->IsExhausted());
    }
    const Json::Value page = Make()->FetchPage({"", "", 5});
    EXPECT_TRUE(page["items"].isNull());
    EXPECT_TRUE(page["paging"].isNull());

    // A resolver that names a mount point but no strid does not match the strid-less removable volume.
    MountPointDetails nameless;
    // The strid of the mount point and that of the volume are now both empty. Equal but empty
    // texts must not count as a match, or this folder would be listed.
    nameless.mountPoint = Utf16(first_ + "/usb-a/");
    disks_->SetMountPoint(u"/", nameless);
    EXPECT_TRUE(Make()->FetchItems(5).isNull());

    // The same when the one mount point resolves to a volume that has a strid and no mount point.
    MountPointDetails details;
    // Now the strids do match, but the details name no mount point, so there is no path to list.
    // Taking the empty one as a path would put the local root in the list.
    details.strid = u"usb1";
    disks_->SetMountPoint(u"/", details);
    layout->groups = {Group(0, {u"DT_REMOVABLE"}, {MakeVolume(u"stick", u"usb1")})};
    EXPECT_TRUE(Make()->FetchItems(5).isNull());
}

TEST_F(RemovableListing, NoLayoutAndNoErrorIsAnInternalError)
{
    // With neither a layout nor an error to pass on, the listing has to raise an error of its own.
    disks_->SetLayout(nullptr);
    try
    {
        Make()->FetchItems(1);
        FAIL() << "no error";
    }
    catch (const Common::Error& error)
    {
        EXPECT_EQ(error.Code(), 0xFFFFFFFFu);
    }

    // The layout is still null, but now there is an error to go with it, and its code comes
    // through unchanged.
    disks_->SetEnumerationError(
        Common::Error::CreateWithMessage(0x7F00045, "gone", Common::MakeLineTag("test", "test", 1)));
    try
    {
        Make()->FetchItems(1);
        FAIL() << "no error";
    }
    catch (const Common::Error& error)
    {
        EXPECT_EQ(error.Code(), 0x7F00045u);
    }
}

} // namespace
