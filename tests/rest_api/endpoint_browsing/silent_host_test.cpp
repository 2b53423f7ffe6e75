#include <gtest/gtest.h>

#include <json/reader.h>

#include <memory>
#include <string>

#include "enterprise/rest_api/endpoint_browsing/files.h"
#include "enterprise/rest_api/endpoint_browsing/files_listing.h"
#include "ext/include/http/utility/body.h"
#include "file_management/file_manager.h"
#include "services/component_root.h"
#include "services/http/host_request.h"
#include "services/files/in_memory_disks.h"
#include "services/session_manager.h"
#include "support/memory_dir.h"

namespace
{

using TestSupport::MemoryTree;

// A file manager whose roots are one in-memory tree.
class TreeFiles : public FileManagement::FileManagerInternal, public Common::DynamicCasterImpl
{
public:
    TreeFiles() { RegisterInterface<FileManagement::FileManagerInternal>(this); }
    std::unique_ptr<rio_dir> OpenLocalRoot() const override { return tree->OpenRoot(); }
    std::unique_ptr<rio_dir> OpenSmbRoot() const override { return tree->OpenRoot(); }
    std::unique_ptr<rio_dir> OpenNfsRoot() const override { return tree->OpenRoot(); }

    // "a" holding the file "x" and the folder "sub"; the drives folder lists the removable drive "usb".
    std::shared_ptr<MemoryTree> tree = [] {
        auto made = MemoryTree::Create();
        made->Add("a");
        made->Add("a/x", 0, 1);
        made->Add("a/sub");
        made->Add("usb", 130);
        made->Add("drives", 138);
        made->Add("drives/usb", 130);
        made->specialDirs[138] = "drives";
        return made;
    }();
};

using Handler = std::unique_ptr<Http::Response> (*)(std::unique_ptr<Http::Request>, const Runtime::ServiceHolder&);

// The status and JSON answer of one request to the routes over a fresh tree, with one host call giving
// nothing and leaving no error, or none.
std::pair<uint16_t, Json::Value> Answer(Handler handler, const char* body, const MemoryTree::Fault* fault,
                                        const std::string& operation, const std::string& key)
{
    StandIn::ComponentRoot components;
    auto files = std::make_shared<TreeFiles>();
    auto disks = std::make_shared<StandIn::InMemoryDisks>();
    components.Add(Core::Sessions::kSessionManagerComponentId, std::make_shared<StandIn::InMemorySessionManager>());
    components.Add(FileManagement::kFileManagerComponentId, files);
    components.Add(DiskManagement::kDiskManagerComponentId, disks);
    components.Add(DiskManagement::kPathResolvingServiceComponentId, disks);
    if (fault)
        files->tree->Fail(operation, key, *fault);
    auto request = std::make_unique<StandIn::HostRequest>();
    request->SetBody(std::make_unique<Http::StringBody>(body));
    const auto response = handler(std::move(request), Runtime::ServiceHolder(&components));
    Http::Body& out = *response->GetBody();
    const uint8_t* data = out.Data(out.Size());
    Json::Value json;
    Json::Reader().parse(data ? std::string(reinterpret_cast<const char*>(data), out.Size()) : "", json);
    return {response->GetStatus(), json};
}

// Every place that takes the error a host object left after giving no result: an object that gives nothing
// and no reason is answered as not found, never as a success.
TEST(SilentHostObjects, NothingAndNoErrorIsNeverAnsweredAsSuccess)
{
    const struct
    {
        const char* site;
        Handler handler;
        const char* body;
        const char* operation;
        const char* key;
        uint32_t skip;
    } cases[] = {
        {"the root itself", &EndpointBrowsing::ListFolder, R"({"path": ""})", "OpenSubdir", "", 0},
        {"a folder of the root", &EndpointBrowsing::ListFolder, R"({"path": "a"})", "OpenSubdir", "a\\", 0},
        {"the folder check", &EndpointBrowsing::ListFolder, R"({"path": "a"})", "StatSelf", "a", 0},
        {"the folder's iterator", &EndpointBrowsing::ListFolder, R"({"path": "a"})", "NewIterator", "a", 0},
        {"an entry's container", &EndpointBrowsing::GetStat, R"({"path": "a/x"})", "OpenContainer", "a/", 0},
        {"an entry's statistics", &EndpointBrowsing::GetStat, R"({"path": "a/x"})", "StatEntry", "a/x", 0},
        {"a folder entry opened", &EndpointBrowsing::GetStat, R"({"path": "a/sub"})", "OpenEntry", "a/sub", 0},
        {"the folder to remove", &EndpointBrowsing::RemoveDir, R"({"path": "a/sub"})", "OpenSubdir", "a/sub", 0},
        {"the drives folder", &EndpointBrowsing::ListFolder, R"({"root": "removable"})", "OpenSpecialDir", "", 0},
        // The drive's folder is checked first, then its item is read.
        {"a removable drive's item", &EndpointBrowsing::ListFolder, R"({"root": "removable"})", "StatSelf", "usb",
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.site);
        EXPECT_EQ(Answer(c.handler, c.body, nullptr, "", "").first, 200); // the request reaches the call
        const MemoryTree::Fault silent{0, c.skip};
        const auto [status, json] = Answer(c.handler, c.body, &silent, c.operation, c.key);
        EXPECT_EQ(status, 400) << json.toStyledString();
        EXPECT_EQ(json["serCode"], "0x00040011") << json.toStyledString();
    }
}

} // namespace
