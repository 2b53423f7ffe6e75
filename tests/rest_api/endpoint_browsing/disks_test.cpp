/*
 * Sends requests straight to the disk, volume and volume-info handlers and checks the JSON
 * answers, paging, status codes and log sections. The disk data comes either from a temporary
 * sysfs-like tree read through MachineDisks or from an in-memory layout for shapes a machine
 * cannot have. The fixture registers that source in a component root, and Call builds the request,
 * runs the handler and parses the body. A test therefore has to fill and register its source
 * before the first call. The tree deletes its directory when destroyed, so it is kept alive until
 * the requests are done.
 */
#include <gtest/gtest.h>

#include <json/reader.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/strings/strings.h"
#include "enterprise/rest_api/endpoint_browsing/disks.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "services/files/in_memory_disks.h"
#include "services/files/machine_disks.h"
#include "services/session_manager.h"
#include "stand_in/log_capture.h"
#include "support/host_process.h"

namespace
{

namespace fs = std::filesystem;
using namespace DiskManagement;

// A small sysfs tree laid out as the kernel does: devices under "devices", links in "block" and "class/block".
class SysfsTree
{
public:
    SysfsTree() : root_(TestSupport::MakeTempDir())
    {
        // The link directories must exist before the first AddDisk, because creating a symlink
        // does not create its parent.
        fs::create_directories(root_ + "/block");
        fs::create_directories(root_ + "/class/block");
        fs::create_directories(root_ + "/labels");
        // An empty mount list, so that a tree without mounts still has the file its sources name.
        Write("mountinfo", "");
    }
    ~SysfsTree() { fs::remove_all(root_); }

    // bus "usb" puts the disk below a USB controller.
    void AddDisk(const std::string& name, uint64_t sectors, const std::string& dev, bool removable = false,
                 const std::string& bus = "pci0000:00", const std::string& model = "")
    {
        // The bus becomes part of the real path: "pci0000:00/usb1/1-1" with "sdb" gives
        // devices/pci0000:00/usb1/1-1/sdb. That path is the only thing marking the disk as a USB
        // one.
        const std::string device = "devices/" + bus + "/" + name;
        Write(device + "/size", std::to_string(sectors) + "\n");
        Write(device + "/dev", dev + "\n");
        Write(device + "/removable", removable ? "1\n" : "0\n");
        // Padded with spaces at the end, which the reader must trim while keeping inner ones.
        // Without a model no file is written, and the disk's name is then expected to be its id.
        if (!model.empty())
            Write(device + "/device/model", model + "   \n");
        // Link targets are relative to the directory holding the link, hence one step up from
        // "block" and two from "class/block".
        fs::create_directory_symlink("../" + device, root_ + "/block/" + name);
        fs::create_directory_symlink("../../" + device, root_ + "/class/block/" + name);
        // Kept so that AddPartition can nest a partition inside its disk's directory.
        disks_[name] = device;
    }

    void AddPartition(const std::string& disk, const std::string& name, int number, uint64_t sectors,
                      const std::string& dev)
    {
        // The disk must have been added first; at() throws for an unknown name. For "sda1" on
        // "sda" the result is devices/pci0000:00/sda/sda1.
        const std::string device = disks_.at(disk) + "/" + name;
        Write(device + "/size", std::to_string(sectors) + "\n");
        Write(device + "/dev", dev + "\n");
        Write(device + "/partition", std::to_string(number) + "\n");
        // Partitions are linked under "class/block" only, so "block" lists whole disks and nothing
        // else.
        fs::create_directory_symlink("../../" + device, root_ + "/class/block/" + name);
    }

    // Appends one line, so the order of calls is the order in the file. Dev "8:2", mount point
    // "/srv/data" and type "xfs" give "1 1 8:2 / /srv/data rw - xfs /dev/x rw". Fields are split
    // by spaces, so a space in the mount point must be passed as the octal escape \040.
    void Mount(const std::string& dev, const std::string& mountPoint, const std::string& type)
    {
        std::ofstream(root_ + "/mountinfo", std::ios::app)
            << "1 1 " << dev << " / " << mountPoint << " rw - " << type << " /dev/x rw\n";
    }

    // The label is the link's file name and must already be escaped, a space being \x20. No target
    // is created, and create_symlink does not need one; the last part of the target, such as
    // "sda2", is what names the device.
    void Label(const std::string& escapedLabel, const std::string& name)
    {
        fs::create_symlink("../../" + name, root_ + "/labels/" + escapedLabel);
    }

    StandIn::MachineDiskSources Sources() const
    {
        return {root_, root_ + "/mountinfo", root_ + "/labels"};
    }

private:
    void Write(const std::string& relative, const std::string& content)
    {
        const fs::path path = root_ + "/" + relative;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the next step.
        std::ofstream(path) << content;
    }

    std::string root_;
    std::map<std::string, std::string> disks_;
};

struct Answer
{
    uint16_t status;
    // Stays null when the response carries no data.
    Json::Value body;
};

using Handler = std::unique_ptr<Http::Response> (*)(std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&);

class DiskRoutes : public testing::Test
{
protected:
    DiskRoutes() { components_.Add(Core::Sessions::kSessionManagerComponentId, sessions_); }

    // One object serves both component ids, so listing disks and resolving paths work on the same
    // data.
    void UseDisks(std::shared_ptr<Common::DynamicCaster> disks)
    {
        components_.Add(kDiskManagerComponentId, disks);
        components_.Add(kPathResolvingServiceComponentId, disks);
    }
    void UseTree(const SysfsTree& tree) { UseDisks(std::make_shared<StandIn::MachineDisks>(tree.Sources())); }

    // Calls the handler directly, without routing, so a value that the route would take from the
    // path has to be passed in as the capture.
    Answer Call(Handler handler, const std::string& path, const std::string& query = "",
                const std::string& body = "", const std::string& capture = "")
    {
        StandIn::IncomingRequest incoming;
        incoming.method = Http::kPost;
        incoming.path = path;
        incoming.query = query;
        incoming.body = body;
        auto request = StandIn::MakeHostRequest(incoming);
        // This is a local copy of the path, so the changed capture has no effect until SetPath
        // writes it back.
        Http::UriPath uriPath = request->GetUri().GetPath();
        uriPath.text4 = capture;
        request->GetUri().SetPath(uriPath);
        const auto response = handler(std::move(request), Runtime::ServiceHolder(&components_));
        Http::Body& out = *response->GetBody();
        const uint8_t* data = out.Data(out.Size());
        Answer answer{response->GetStatus(), Json::Value()};
        if (data)
            Json::Reader().parse(std::string(reinterpret_cast<const char*>(data), out.Size()), answer.body);
        return answer;
    }

    Answer Disks(const std::string& query = "") { return Call(&EndpointBrowsing::GetDisks, "/disks", query); }
    // The disk id goes in twice: in the path, which the 404 message repeats, and as the capture.
    Answer Volumes(const std::string& disk, const std::string& query = "")
    {
        return Call(&EndpointBrowsing::GetVolumes, "/api/endpoint_browser/v1/disks/" + disk + "/volumes", query, "",
                    disk);
    }
    Answer Info(const std::string& body) { return Call(&EndpointBrowsing::GetVolumeInfo, "/volumes/info", "", body); }

    // Keeps the order of the answer, so comparing the result checks sorting as well as content.
    static std::vector<std::string> Ids(const Json::Value& answer)
    {
        std::vector<std::string> ids;
        for (const Json::Value& item : answer["items"])
            ids.push_back(item["id"].asString());
        return ids;
    }

    std::shared_ptr<StandIn::InMemorySessionManager> sessions_ = std::make_shared<StandIn::InMemorySessionManager>();
    StandIn::ComponentRoot components_;
};

void ExpectPageNotFound(const Answer& answer, const std::string& offset)
{
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body["message"].asString(),
              "Invalid parameter: " + offset + "\nDetails: Requested page is not found.\n");
}

TEST_F(DiskRoutes, DisksArePagedInOrderAndZeroSizeDevicesLeftOut)
{
    // Disks are added out of order on purpose, and loop0 has no sectors, so the expected list is
    // sda, sdb, sdc.
    SysfsTree tree;
    tree.AddDisk("loop0", 0, "7:0");
    tree.AddDisk("sdc", 100, "8:32", true, "pci0000:00", "Card  Reader");
    tree.AddDisk("sda", 1000, "8:0");
    tree.AddDisk("sdb", 10, "8:16", false, "pci0000:00/usb1/1-1");
    UseTree(tree);

    const Answer first = Disks("limit=2");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(Ids(first.body), (std::vector<std::string>{"sda", "sdb"}));
    // Paging values are item offsets written as strings. With a limit of 2 the first page covers 0
    // and 1, so the next starts at 2 and there is no page before it.
    EXPECT_EQ(first.body["paging"]["after"].asString(), "2");
    EXPECT_FALSE(first.body["paging"].isMember("before"));
    const Json::Value& disk = first.body["items"][0];
    EXPECT_EQ(disk.getMemberNames(), (std::vector<std::string>{"id", "name", "size", "type"}));
    EXPECT_EQ(disk["type"].asString(), "disk");
    EXPECT_EQ(disk["name"].asString(), "sda");
    // The size file counts 512-byte sectors, so 1000 of them are reported as 512000 bytes.
    EXPECT_EQ(disk["size"].asUInt64(), 1000u * 512);

    const Answer last = Disks("after=2&limit=2");
    ASSERT_EQ(last.status, 200);
    EXPECT_EQ(Ids(last.body), (std::vector<std::string>{"sdc"}));
    EXPECT_EQ(last.body["items"][0]["name"].asString(), "Card  Reader");
    // One page back from offset 2 with limit 2 is offset 0.
    EXPECT_EQ(last.body["paging"]["before"].asString(), "0");
    EXPECT_FALSE(last.body["paging"].isMember("after"));

    // With three disks the last valid offset is 2, so an offset equal to the count is already
    // refused.
    ExpectPageNotFound(Disks("after=3"), "3");
    EXPECT_EQ(Disks("limit=0").status, 400);

    const auto layout = StandIn::ReadMachineLayout(tree.Sources()).layout;
    ASSERT_EQ(layout->disks.size(), 3u);
    // The three kinds in order: sda has no special mark, sdb sits below a USB controller, and sdc
    // has its removable flag set.
    EXPECT_EQ(layout->disks[0]->type, u"DT_FIXED");
    EXPECT_EQ(layout->disks[1]->type, u"DT_DETACHABLE");
    EXPECT_EQ(layout->disks[2]->type, u"DT_REMOVABLE");
}

TEST_F(DiskRoutes, NoDisksIsPageNotFoundAtOffsetZero)
{
    SysfsTree tree;
    // The only device has size zero and is left out, so even the first page does not exist; the
    // answer is an error and not an empty list.
    tree.AddDisk("loop0", 0, "7:0");
    UseTree(tree);
    ExpectPageNotFound(Disks(), "0");
}

TEST_F(DiskRoutes, VolumesFromPartitionsWithMountsAndLabels)
{
    SysfsTree tree;
    tree.AddDisk("sda", 1000, "8:0");
    // Added as 10, 2, 1 to show that partitions are ordered by number. Sorting by name would put
    // sda10 before sda2.
    tree.AddPartition("sda", "sda10", 10, 30, "8:10");
    tree.AddPartition("sda", "sda2", 2, 200, "8:2");
    tree.AddPartition("sda", "sda1", 1, 100, "8:1");
    tree.AddDisk("sdb", 50, "8:16");
    tree.Mount("8:2", "/srv/data", "xfs");
    // A second mount of the same partition. The answer shows this one, with \040 turned back into
    // a space, and not /srv/data.
    tree.Mount("8:2", "/mnt/b\\040c", "xfs");
    tree.Mount("8:16", "/", "ext4");
    tree.Label("My\\x20Data", "sda2");
    UseTree(tree);

    const Answer all = Volumes("sda");
    ASSERT_EQ(all.status, 200) << all.body.toStyledString();
    EXPECT_EQ(Ids(all.body), (std::vector<std::string>{"sda1", "sda2", "sda10"}));
    const Json::Value& data = all.body["items"][1];
    // getMemberNames returns the names sorted, so the expected list is alphabetical and not in the
    // order the fields were written.
    EXPECT_EQ(data.getMemberNames(), (std::vector<std::string>{"fileSystem", "freeSize", "id", "isResizable",
                                                               "letter", "name", "size", "type"}));
    EXPECT_EQ(data["fileSystem"].asString(), "xfs");
    EXPECT_EQ(data["letter"].asString(), "/mnt/b c");
    EXPECT_EQ(data["name"].asString(), "My Data");
    EXPECT_EQ(data["size"].asUInt64(), 200u * 512);
    EXPECT_EQ(data["isResizable"], Json::Value(false));
    EXPECT_EQ(data["type"].asString(), "volume");
    // sda1 has no mount, so it has no letter and its free space is reported as 0.
    EXPECT_EQ(all.body["items"][0]["letter"].asString(), "");
    EXPECT_EQ(all.body["items"][0]["freeSize"].asUInt64(), 0u);

    // Offset 1 with limit 1 selects sda2 alone; the neighbouring pages start at 2 and 0.
    const Answer middle = Volumes("sda", "after=1&limit=1");
    EXPECT_EQ(Ids(middle.body), (std::vector<std::string>{"sda2"}));
    EXPECT_EQ(middle.body["paging"]["after"].asString(), "2");
    EXPECT_EQ(middle.body["paging"]["before"].asString(), "0");

    // A disk without partitions is its own volume; "/" is on it, so its free size is the root's.
    const Answer whole = Volumes("sdb");
    ASSERT_EQ(Ids(whole.body), (std::vector<std::string>{"sdb"}));
    // sdb has no label, so its mount point serves as the name.
    EXPECT_EQ(whole.body["items"][0]["name"].asString(), "/");
    EXPECT_GT(whole.body["items"][0]["freeSize"].asUInt64(), 0u);

    // Disk ids are matched with regard to case, so "SDA" is unknown although "sda" exists.
    const Answer otherCase = Volumes("SDA");
    EXPECT_EQ(otherCase.status, 404);
    EXPECT_EQ(otherCase.body["serCode"].asString(), "0x0290000b");
    EXPECT_EQ(otherCase.body["message"].asString(), "/api/endpoint_browser/v1/disks/SDA/volumes");
}

TEST_F(DiskRoutes, VolumeInfoOfAPathByItsDevice)
{
    struct stat root;
    ASSERT_EQ(stat("/", &root), 0);
    SysfsTree tree;
    // Takes the device number of the running machine's "/" and gives it to sda in the tree, so
    // that the real path "/" resolves to a disk the test controls.
    const std::string dev = std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev));
    tree.AddDisk("sda", 1000, dev);
    tree.AddDisk("sdb", 1000, "250:250");
    UseTree(tree);

    const Answer found = Info(R"({"path": "/"})");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.body["id"].asString(), "sda");

    const Answer missing = Info(R"({"path": "/no/such/path"})");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body["message"].asString(), "Path '/no/such/path' not found.");
    EXPECT_EQ(missing.body["domain"].asString(), "FileIO");

    // A missing, a mistyped and a null path all get the same answer. A body that is not an object
    // is refused earlier, with a message about its type.
    for (const char* body : {"{}", R"({"path": 5})", R"({"path": null})"})
    {
        const Answer absent = Info(body);
        EXPECT_EQ(absent.status, 400) << body;
        EXPECT_EQ(absent.body["message"].asString(), "Invalid parameter: path\nDetails: Absent parameter\n");
    }
    const Answer array = Info("[]");
    EXPECT_EQ(array.status, 400);
    EXPECT_EQ(array.body["message"].asString(),
              "Body type mismatch. Expected one of 'object' types. Actual type is 'array'.");
}

TEST(MachineDisks, DrivesAndMountPointsOfRemovableDisks)
{
    struct stat root;
    ASSERT_EQ(stat("/", &root), 0);
    SysfsTree tree;
    tree.AddDisk("sda", 1000, std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev)));
    tree.AddDisk("sdb", 100, "8:16", false, "pci0000:00/usb2/2-1");
    tree.AddPartition("sdb", "sdb1", 1, 50, "8:17");
    // Removable but never mounted, so it must not appear among the drives; only the root and the
    // USB partition do.
    tree.AddDisk("sdc", 100, "8:32", true);
    tree.Mount(std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev)), "/", "ext4");
    tree.Mount("8:17", "/media/usb", "vfat");

    const std::vector<StandIn::DriveEntry> drives = StandIn::MountedDrives(tree.Sources());
    ASSERT_EQ(drives.size(), 2u);
    // Drive names drop the leading "/", which leaves an empty name for the root and "media/usb"
    // for "/media/usb".
    EXPECT_EQ(drives[0].name, u"");
    EXPECT_EQ(drives[0].type, 131u);
    EXPECT_EQ(drives[1].name, u"media/usb");
    EXPECT_EQ(drives[1].type, 130u);

    StandIn::MachineDisks disks(tree.Sources());
    MountPointDetails details;
    EXPECT_FALSE(disks.ResolveMountPoint(u"/", details).Failed());
    EXPECT_EQ(details.strid, u"sda");
    EXPECT_EQ(details.mountPoint, u"/");
    // A folder on the same device is resolved too; its path is written with the trailing "/".
    const std::string here = TestSupport::MakeTempDir();
    struct stat folder;
    ASSERT_EQ(stat(here.c_str(), &folder), 0);
    MountPointDetails below;
    disks.ResolveMountPoint(Strings::StringFromUtf8(here.c_str()), below);
    fs::remove_all(here);
    // The temporary directory may be on another file system than "/", such as a tmpfs; its device
    // is then not sda, and these expectations would not hold.
    if (folder.st_dev == root.st_dev)
    {
        EXPECT_EQ(below.strid, u"sda");
        EXPECT_EQ(below.mountPoint, Strings::StringFromUtf8((here + "/").c_str()));
    }
    MountPointDetails untouched;
    // Set beforehand to show that a path which cannot be resolved leaves the caller's details as
    // they were.
    untouched.strid = u"kept";
    disks.ResolveMountPoint(u"/no/such/mount", untouched);
    EXPECT_EQ(untouched.strid, u"kept");
    EXPECT_TRUE(untouched.mountPoint.empty());
}

TEST_F(DiskRoutes, MachineFaultPointsFailTheRequests)
{
    SysfsTree tree;
    tree.AddDisk("sda", 1000, "8:0");
    auto faults = std::make_shared<StandIn::FaultFixture>();
    // The second rule applies to the subject "/x" only. Neither rule needs a matching state in the
    // tree, which by itself is a valid one-disk machine.
    faults->AddRules(R"({"faults": [{"point": "disks.enumerate", "error": "0x7F00044", "message": "no sysfs"},
                                    {"point": "disks.resolve_path", "subject": "/x", "error": "0x40014"}]})");
    UseDisks(std::make_shared<StandIn::MachineDisks>(tree.Sources(), faults));
    EXPECT_EQ(Disks().body["message"].asString(), "no sysfs");
    // The code 0x40014 reaches the client as status 401, while the enumeration fault above is
    // checked by its message.
    EXPECT_EQ(Info(R"({"path": "/x"})").status, 401);
    // Only the Info request resolves a path, so the point has been passed once.
    EXPECT_EQ(faults->Passes("disks.resolve_path"), 1u);
}

TEST_F(DiskRoutes, EachHandlerRunsInASectionNamedBySignature)
{
    SysfsTree tree;
    tree.AddDisk("sda", 1000, "8:0");
    UseTree(tree);
    // The level is shared by the whole process and is set to 2 again at the end. The checks in
    // between use EXPECT, which does not leave the function, so a mismatch cannot skip that step.
    StandIn::SetLogLevel(1);
    const struct
    {
        std::function<Answer()> call;
        std::string name;
        uint32_t line;
    } cases[] = {
        {[&] { return Disks(); }, "GetDisks", 45},
        {[&] { return Volumes("sda"); }, "GetVolumes", 108},
        {[&] { return Info(R"({"path": "/"})"); }, "GetVolumeInfo", 179},
    };
    for (const auto& c : cases)
    {
        // A new capture for each case, so sections of an earlier handler are not counted again.
        StandIn::LogCapture log;
        c.call();
        std::vector<std::pair<std::string, uint32_t>> sections;
        for (const StandIn::LogRecord& record : log.Records(StandIn::LogKind::EnterSection))
        {
            // Other code run by the request may enter sections too; only those of the disk
            // handlers' own path are compared.
            if (record.path == "enterprise/rest_api/endpoint_browsing/disks")
                sections.emplace_back(record.function + "|" + record.text, record.line);
        }
        // Ends in "|" because function and text are joined by it and the section's text is
        // expected to be empty.
        const std::string signature = "std::unique_ptr<Http::Response> EndpointBrowsing::" + c.name +
                                      "(std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&)|";
        // Comparing the whole list also requires that each call enters exactly one such section.
        EXPECT_EQ(sections, (std::vector<std::pair<std::string, uint32_t>>{{signature, c.line}})) << c.name;
    }
    StandIn::SetLogLevel(2);
}

// Layouts a machine cannot give, through the in-memory disks.
class InMemoryDiskRoutes : public DiskRoutes
{
protected:
    // The base constructor has already registered the session manager, and disks_ is initialised
    // before this body runs.
    InMemoryDiskRoutes() { UseDisks(disks_); }

    // A null strid gives a volume without information, the kind that volume listings must leave
    // out.
    static VolumePtr MakeVolume(const char16_t* strid)
    {
        auto volume = std::make_shared<Volume>();
        if (strid)
        {
            VolumeInformation information;
            information.strid = strid;
            information.label = Common::String(strid);
            volume->information = information;
        }
        return volume;
    }

    static DiskPtr MakeDisk(const char16_t* id)
    {
        auto disk = std::make_shared<Disk>();
        disk->id = id;
        return disk;
    }

    static DiskGroupPtr Group(std::vector<DiskPtr> disks, std::vector<VolumePtr> volumes)
    {
        auto group = std::make_shared<DiskGroup>();
        group->disks = std::move(disks);
        group->volumes = std::move(volumes);
        return group;
    }

    std::shared_ptr<StandIn::InMemoryDisks> disks_ = std::make_shared<StandIn::InMemoryDisks>();
};

TEST_F(InMemoryDiskRoutes, VolumesOfEveryGroupHoldingTheDiskWithoutInformationlessOnes)
{
    const DiskPtr shared = MakeDisk(u"d1"), lonely = MakeDisk(u"d2"), blank = MakeDisk(u"d3"),
                  groupless = MakeDisk(u"d4");
    auto layout = std::make_shared<DiskLayout>();
    layout->disks = {shared, lonely, blank, groupless};
    // For d1 the second and fifth groups count. They give a, b and c in group order, and the
    // volume without information between a and b is skipped. The groups of d2 alone must add
    // nothing.
    layout->groups = {Group({lonely}, {MakeVolume(u"x")}),
                      Group({shared}, {MakeVolume(u"a"), MakeVolume(nullptr), MakeVolume(u"b")}),
                      Group({blank}, {MakeVolume(nullptr)}),
                      Group({lonely}, {MakeVolume(u"y")}),
                      Group({lonely, shared}, {MakeVolume(u"c")})};
    disks_->SetLayout(layout);

    const Answer all = Volumes("d1");
    EXPECT_EQ(Ids(all.body), (std::vector<std::string>{"a", "b", "c"}));
    // All three volumes fit on one page, so the answer has no paging member at all.
    EXPECT_TRUE(all.body["paging"].isNull());
    const Answer last = Volumes("d1", "after=2");
    EXPECT_EQ(Ids(last.body), (std::vector<std::string>{"c"}));
    // The default limit is larger than 2, so the step back from offset 2 stops at 0.
    EXPECT_EQ(last.body["paging"]["before"].asString(), "0");
    ExpectPageNotFound(Volumes("d1", "after=3"), "3");

    // d3 is in a group, but its only volume has no information, so its first page is missing
    // (400). d4 is in no group, so the disk itself is not found (404).
    ExpectPageNotFound(Volumes("d3"), "0");
    EXPECT_EQ(Volumes("d4").status, 404);
}

TEST_F(InMemoryDiskRoutes, VolumeInfoNeedsTheResolvedVolumeInTheLayout)
{
    auto layout = std::make_shared<DiskLayout>();
    layout->groups = {Group({}, {MakeVolume(nullptr), MakeVolume(u"v1")}), Group({}, {MakeVolume(u"v1")})};
    // Two volumes share the strid "v1", and only the second gets a size. The 0 expected below
    // shows that the search stops at the first match.
    layout->groups[1]->volumes[0]->size = 7;
    disks_->SetLayout(layout);
    disks_->SetPathVolume(u"/data", u"v1");
    disks_->SetPathVolume(u"/gone", u"v9");

    const Answer found = Info(R"({"path": "/data"})");
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.body["size"].asUInt64(), 0u) << "the first volume of that strid";

    // The path does resolve, to "v9", but no volume of the layout has that strid.
    const Answer outside = Info(R"({"path": "/gone"})");
    EXPECT_EQ(outside.status, 400);
    EXPECT_EQ(outside.body["serCode"].asString(), "0x00040011");

    // Listings filter out volumes without information before converting them; a direct conversion
    // of one throws.
    EXPECT_THROW(ToJson(*MakeVolume(nullptr)), Common::Error);
}

TEST_F(InMemoryDiskRoutes, HostFailuresReachTheClient)
{
    disks_->SetEnumerationError(Common::Error::CreateWithMessage(0x7F00042, "disks are gone",
                                                                 Common::MakeLineTag("test", "test", 1)));
    // Both requests run while the list is built, before the first check.
    for (const Answer& answer : {Disks(), Volumes("d1")})
    {
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.body["message"].asString(), "disks are gone");
    }

    // The error has to be cleared first, otherwise it would be reported in place of the null
    // layout.
    disks_->SetEnumerationError(Common::Error());
    disks_->SetLayout(nullptr);
    const Answer noLayout = Disks();
    EXPECT_EQ(noLayout.status, 500);
    EXPECT_EQ(noLayout.body["serCode"].asString(), "0xffffffff");

    disks_->SetResolutionError(Common::Error::CreateWithMessage(0x7F00043, "resolver down",
                                                                Common::MakeLineTag("test", "test", 2)));
    // The layout is still null here, yet the resolver's message comes back, so path resolution
    // fails the request before the layout matters.
    EXPECT_EQ(Info(R"({"path": "/"})").body["message"].asString(), "resolver down");

    // From here the component root answers as if the disk manager were not registered, so the code
    // is that of the absent component and no longer that of the null layout.
    components_.SetFault(kDiskManagerComponentId, StandIn::ComponentRoot::Fault::Missing);
    EXPECT_EQ(Disks().body["serCode"].asString(), "0x00ac0002");
}

} // namespace
