#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <map>
#include <string>

#include <json/writer.h>

#include "core/common/guid.h"
#include "support/host_process.h"
#include "support/http_client.h"
#include "support/store_builder.h"

namespace
{

constexpr int kDescriptorLimit = 256;

// A count from the environment (bench/session-bounds runs the test with 1000 of each), else the default.
int Count(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Enough to pass both bounds (100 listings, 8 sessions of a user) while the suite stays fast.
const int kListings = Count("SESSION_BOUNDS_LISTINGS", 150);
const int kOpens = Count("SESSION_BOUNDS_OPENS", 20);

// The number of descriptors the process holds.
int Descriptors(pid_t pid)
{
    int count = 0;
    if (DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str()))
    {
        while (const dirent* entry = readdir(folder))
            count += entry->d_name[0] != '.';
        closedir(folder);
    }
    return count;
}

// addon-host started with a soft limit of 256 descriptors, over a store with one backup, and a scratch
// folder of kListings folders of two files each, every one a listing that is saved after its first page.
class SessionBounds : public testing::Test
{
protected:
    SessionBounds() : scratch_(TestSupport::MakeTempDir())
    {
        for (int i = 0; i < kListings; ++i)
        {
            const std::string folder = scratch_ + "/d" + std::to_string(i);
            mkdir(folder.c_str(), 0700);
            std::ofstream(folder + "/a") << "a";
            std::ofstream(folder + "/b") << "b";
        }
        StandIn::ArchiveEntry archive;
        archiveId_ = store_.AddArchive(archive);
        const std::string content = store_.AddBackup(archiveId_, StandIn::BackupEntry{}, &backupId_);
        TestSupport::StoreBuilder::WriteFile(content, "docs/a.txt", "a");
        TestSupport::StoreBuilder::WriteFile(content, "docs/b.txt", "b");

        rlimit saved{};
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = kDescriptorLimit;
        setrlimit(RLIMIT_NOFILE, &lowered); // inherited by the host, restored here at once
        host_ = std::make_unique<TestSupport::HostProcess>(std::vector<std::string>{"--state-dir", store_.StateDir()});
        setrlimit(RLIMIT_NOFILE, &saved);
        reader_ = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid alice --scope generic:readonly");
        alice_ = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid alice --scope archive-browser:readonly");
        bob_ = TestSupport::MintTokenWithTool(store_.StateDir(), "--uid bob --scope archive-browser:readonly");
    }
    ~SessionBounds() override { std::filesystem::remove_all(scratch_); }

    TestSupport::HttpAnswer List(int folder, const std::string& cursor = "")
    {
        const std::string body = R"({"path": ")" + scratch_ + "/d" + std::to_string(folder) + R"("})";
        return TestSupport::SendJson(host_->Port(), "POST", "/api/endpoint_browser/v1/files/list?limit=1" + cursor,
                                     reader_, &body);
    }

    TestSupport::HttpAnswer Browse(const Common::Guid& session, const std::string& token)
    {
        Json::Value body(Json::objectValue);
        body["vault_id"] = Common::Guid::ToString(store_.VaultId());
        body["archive_id"] = Common::Guid::ToString(archiveId_);
        body["backup_id"] = Common::Guid::ToString(backupId_);
        body["session_id"] = Common::Guid::ToString(session);
        body["item"] = "docs";
        const std::string text = Json::FastWriter().write(body);
        return TestSupport::SendJson(host_->Port(), "POST", "/api/archive_browser/v1/browse_sessions?limit=1",
                                     token, &text);
    }

    int Close(const Common::Guid& session, const std::string& token)
    {
        return TestSupport::SendJson(host_->Port(), "DELETE",
                                     "/api/archive_browser/v1/browse_sessions/" + Common::Guid::ToString(session),
                                     token, nullptr)
            .status;
    }

    static Common::Guid NewId()
    {
        Common::Guid id{};
        Common::Guid::Generate(id);
        return id;
    }

    std::string scratch_;
    TestSupport::StoreBuilder store_;
    Common::Guid archiveId_{}, backupId_{};
    std::unique_ptr<TestSupport::HostProcess> host_;
    std::string reader_, alice_, bob_;
};

TEST_F(SessionBounds, ManyListingsAndOpensUnderASmallDescriptorLimit)
{
    const int start = Descriptors(host_->Pid());
    std::map<int, int> statuses;
    int most = start;
    for (int i = 0; i < kListings; ++i)
    {
        const TestSupport::HttpAnswer answer = List(i);
        ++statuses[answer.status];
        ASSERT_EQ(answer.status, 200) << i << ": " << answer.body;
        ASSERT_EQ(answer.json["paging"]["after"], "1") << "saved after its first page";
        most = std::max(most, Descriptors(host_->Pid()));
    }
    // The least recently used listings went first; one paged lately stays.
    const TestSupport::HttpAnswer evicted = List(0, "&after=1");
    EXPECT_EQ(evicted.status, 400) << evicted.body;
    EXPECT_NE(evicted.body.find("Argument 'local:" + scratch_ + "/d0:3' is missing"), std::string::npos)
        << evicted.body;
    EXPECT_EQ(List(kListings - 100, "&after=1").status, 200);
    const int afterListings = Descriptors(host_->Pid());

    const Common::Guid bobs = NewId();
    ASSERT_EQ(Browse(bobs, bob_).status, 200);
    const Common::Guid first = NewId();
    Common::Guid last{};
    for (int i = 0; i < kOpens; ++i)
    {
        last = i == 0 ? first : NewId();
        const TestSupport::HttpAnswer answer = Browse(last, alice_);
        ++statuses[answer.status];
        ASSERT_EQ(answer.status, 200) << i << ": " << answer.body;
        most = std::max(most, Descriptors(host_->Pid()));
    }
    // alice's oldest session was closed for her newer ones; bob's and her latest are open.
    EXPECT_EQ(Close(first, alice_), 404);
    EXPECT_EQ(Close(last, alice_), 204);
    EXPECT_EQ(Close(bobs, bob_), 204);

    std::cout << "descriptors: " << start << " at start, " << afterListings << " after " << kListings
              << " listings, " << Descriptors(host_->Pid()) << " after " << kOpens << " opens, at most " << most
              << " (limit " << kDescriptorLimit << ")\n";
    // 100 listings of one open iterator and 8 sessions of a few descriptors each, whatever the requests.
    EXPECT_LT(most, start + 100 + 8 * 6 + 20);
}

} // namespace
