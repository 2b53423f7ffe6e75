/*
 * Makes chosen file operations of addon-host fail and checks what a client is told and what is
 * left on disk. The fixture builds a small folder tree and a fault file beside it, then starts the
 * host with both; Send issues one request with a read-write token. One test breaks a listing
 * halfway, the other breaks one delete within a folder removal.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/identity/token_client.h"
#include "support/host_process.h"
#include "support/http_client.h"

namespace
{

namespace fs = std::filesystem;

// addon-host whose NFS root fails where the fault file says.
class FileFaultsOverHttp : public testing::Test
{
protected:
    // Members are initialized in the order of their declaration, so share_ must stay before host_:
    // the tree and the fault file have to exist when the host starts. The fault file lies next to
    // the share, not in it, and so is not among the listed entries.
    FileFaultsOverHttp() : share_(MakeShare()), host_({"--nfs-root", share_, "--faults", share_ + ".faults"}) {}
    ~FileFaultsOverHttp() override
    {
        fs::remove_all(share_);
        fs::remove(share_ + ".faults");
    }

    static std::string MakeShare()
    {
        const std::string share = TestSupport::MakeTempDir();
        for (const char* folder : {"/top", "/top/a", "/top/b"})
            mkdir((share + folder).c_str(), 0700);
        for (const char* file : {"/top/a/1", "/top/a/2", "/top/b/3", "/top/c"})
            std::ofstream(share + file) << "x";
        // The third entry of a folder fails whatever readdir's order: two entries come before it. Only "top"
        // holds three.
        std::ofstream(share + ".faults") << R"({"faults": [)"
                                            R"({"point": "files.entry", "after": 2, "error": "0x7F00005"},)"
                                            R"({"point": "files.change", "subject": "2", "error": "0x40014"}]})";
        return share;
    }

    TestSupport::HttpAnswer Send(const char* method, const char* route, const std::string& body)
    {
        StandIn::TokenRequest request;
        request.uid = "tester";
        request.scopes = {{"filesystem", "readwrite"}};
        const std::string token =
            StandIn::MintToken(StandIn::ReadTokenKey(host_.StateDir()), request, std::time(nullptr));
        return TestSupport::SendJson(host_.Port(), method, std::string("/api/endpoint_browser/v1") + route, token,
                                     &body);
    }

    std::string share_;
    TestSupport::HostProcess host_;
};

TEST_F(FileFaultsOverHttp, AFolderFailingMidwayIsAnErrorNotAShortPage)
{
    const auto answer = Send("POST", "/files/list", R"({"root": "nfs", "path": "top"})");
    EXPECT_EQ(answer.status, 500) << answer.body;
    // The listing's own failure, caused by the entry's.
    EXPECT_EQ(answer.json["origin"]["code"], 0x0019) << answer.body;
    EXPECT_EQ(answer.json["origin"]["module"], 0x025E) << answer.body;
    // The injected 0x7F00005 comes back in two halves: the low 16 bits are the code, 0x0005, and
    // the bits above are the module, 0x07F0.
    EXPECT_EQ(answer.json["origin"]["suberror"]["code"], 0x0005) << answer.body;
    EXPECT_EQ(answer.json["origin"]["suberror"]["module"], 0x07F0) << answer.body;
    // The two entries read before the failure must not be handed out as if they were the whole
    // folder.
    EXPECT_FALSE(answer.json.isMember("items"));
}

TEST_F(FileFaultsOverHttp, RemovalGoesOnAfterAFailureAndReportsIt)
{
    const auto answer = Send("DELETE", "/files", R"({"root": "nfs", "path": "top/a"})");
    EXPECT_EQ(answer.status, 401) << answer.body; // the denied delete, as SafeExecute answers 0x40014
    EXPECT_EQ(answer.json["serCode"], "0x00040014");
    // The folder holds "1" and "2" and the fault hits "2". Whichever is tried first, "1" must be
    // gone and "2" must remain.
    EXPECT_TRUE(fs::exists(share_ + "/top/a/2"));
    EXPECT_FALSE(fs::exists(share_ + "/top/a/1"));
}

} // namespace
