/*
 * Compares what addon-host reports about disks and volumes with what the running machine's own
 * /sys and stat show, so the expected values differ from machine to machine. SysBlockDisks and
 * BlockDeviceOf gather the expected side, while the fixture's Post fetches the host's answers with
 * a fresh token for each request. The checks run under both URL prefixes, which must behave alike.
 * A derived fixture starts the host with more logging and checks the order in which the routes
 * were registered.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "services/identity/token_client.h"
#include "support/host_process.h"

namespace
{

namespace fs = std::filesystem;

// The order matters to the registration test, which expects the routes of the first prefix to be
// logged before those of the second.
const char* const kPrefixes[] = {"/api/endpoint_browser/v1", "/api/ulo/api/endpoint_browser/v1"};

std::string ReadLine(const fs::path& path)
{
    // A file that cannot be opened gives an empty line and no error; both callers below rely on
    // that.
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The machine's disks as /sys/block lists them, zero-size devices left out, by kernel name.
std::map<std::string, uint64_t> SysBlockDisks()
{
    std::map<std::string, uint64_t> disks;
    for (const auto& entry : fs::directory_iterator("/sys/block"))
    {
        // The leading "0" lets a missing or empty size file read as zero, where stoull would throw
        // on empty text. It does not change a real number, as the base is ten: "0" + "1000" is
        // still 1000.
        const uint64_t sectors = std::stoull("0" + ReadLine(entry.path() / "size"));
        // The kernel gives this size in units of 512 bytes whatever the disk's own block size, so
        // 1000 becomes 512000 bytes.
        if (sectors > 0)
            disks[entry.path().filename()] = sectors * 512;
    }
    return disks;
}

// The kernel name of the block device that holds the path, or empty.
std::string BlockDeviceOf(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return "";
    // The "dev" files in /sys hold the same "major:minor" form, for example "8:1". A file system
    // without a block device of its own, such as tmpfs, has a number that matches no entry, and
    // the result is then empty.
    const std::string dev = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
    for (const auto& entry : fs::directory_iterator("/sys/class/block"))
    {
        if (ReadLine(entry.path() / "dev") == dev)
            return entry.path().filename();
    }
    return "";
}

struct Answer
{
    int status = 0;
    Json::Value body;
};

class DiskRoutesOverHttp : public testing::Test
{
protected:
    // The default arguments let the test framework build the fixture without any, while a derived
    // fixture can pass its own options to the host.
    explicit DiskRoutesOverHttp(std::vector<std::string> args = {}, bool captureStderr = false)
        : host_(std::move(args), TestSupport::MakeTempDir(), captureStderr)
    {
    }

    std::string Token() const
    {
        StandIn::TokenRequest request;
        request.uid = "tester";
        request.scopes.emplace_back("filesystem", "readonly");
        return StandIn::MintToken(StandIn::ReadTokenKey(host_.StateDir()), request, std::time(nullptr));
    }

    Answer Post(const std::string& path, const std::string& body = "")
    {
        httplib::Client client("127.0.0.1", host_.Port());
        httplib::Headers headers;
        headers.emplace("Authorization", "Bearer " + Token());
        const auto result = client.Post(path.c_str(), headers, body, "application/json");
        Answer answer;
        // Without a reply the status stays 0, which no test expects, so a failed connection shows
        // up as a failed status check.
        if (!result)
            return answer;
        answer.status = result->status;
        Json::Reader().parse(result->body, answer.body);
        return answer;
    }

    TestSupport::HostProcess host_;
};

TEST_F(DiskRoutesOverHttp, DisksAndVolumesOfThisMachine)
{
    const std::map<std::string, uint64_t> expected = SysBlockDisks();
    for (const char* prefix : kPrefixes)
    {
        if (expected.empty()) // a machine that shows no disk: the first page does not exist
        {
            const Answer none = Post(std::string(prefix) + "/disks");
            EXPECT_EQ(none.status, 400);
            EXPECT_EQ(none.body["message"].asString(), "Invalid parameter: 0\nDetails: Requested page is not found.\n");
            continue;
        }
        const Answer disks = Post(std::string(prefix) + "/disks");
        ASSERT_EQ(disks.status, 200);
        // Collecting the answer in a map by id makes the comparison independent of the order in
        // which the host lists the disks.
        std::map<std::string, uint64_t> listed;
        for (const Json::Value& disk : disks.body["items"])
        {
            EXPECT_EQ(disk["type"].asString(), "disk");
            EXPECT_TRUE(disk.isMember("name"));
            listed[disk["id"].asString()] = disk["size"].asUInt64();
        }
        EXPECT_EQ(listed, expected);
        EXPECT_TRUE(disks.body.isMember("paging"));

        // Pages count from 0 and hold at least one disk each, so N disks fill at most the pages 0
        // to N-1 and page N cannot exist. With 3 disks, after=3 is past the end whatever the page
        // size.
        const std::string count = std::to_string(expected.size());
        const Answer beyond = Post(std::string(prefix) + "/disks?after=" + count);
        EXPECT_EQ(beyond.status, 400);
        EXPECT_EQ(beyond.body["message"].asString(),
                  "Invalid parameter: " + count + "\nDetails: Requested page is not found.\n");
        const Answer noLimit = Post(std::string(prefix) + "/disks?limit=0");
        EXPECT_EQ(noLimit.status, 400);
        EXPECT_EQ(noLimit.body["message"].asString(),
                  "Invalid parameter: limit\nDetails: limit must be a positive integer in bounds 1 - 500\n");

        // The empty case has left the loop body above, so there is a first entry to take.
        const std::string disk = expected.begin()->first;
        const Answer volumes = Post(std::string(prefix) + "/disks/" + disk + "/volumes");
        ASSERT_EQ(volumes.status, 200);
        ASSERT_GT(volumes.body["items"].size(), 0u);
        for (const Json::Value& volume : volumes.body["items"])
        {
            // JsonCpp returns member names in sorted order, so the list here is alphabetical.
            // Comparing the whole list also fails on an extra member, not just on a missing one.
            EXPECT_EQ(volume.getMemberNames(), (std::vector<std::string>{"fileSystem", "freeSize", "id",
                                                                         "isResizable", "letter", "name", "size",
                                                                         "type"}));
            // Comparing with a Json::Value checks the type too: the string "false" would not pass.
            EXPECT_EQ(volume["isResizable"], Json::Value(false));
            EXPECT_EQ(volume["type"].asString(), "volume");
        }

        // Disk names are matched with their letter case, so the first disk's name in capitals is
        // as unknown as an invented one. The 404 carries the request path as its message.
        std::string upper = disk;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        for (const std::string& unknown : {upper, std::string("no-such-disk")})
        {
            const std::string path = std::string(prefix) + "/disks/" + unknown + "/volumes";
            const Answer missing = Post(path);
            EXPECT_EQ(missing.status, 404);
            EXPECT_EQ(missing.body["serCode"].asString(), "0x0290000b");
            EXPECT_EQ(missing.body["message"].asString(), path);
        }
    }
}

TEST_F(DiskRoutesOverHttp, VolumeInfo)
{
    for (const char* prefix : kPrefixes)
    {
        const std::string route = std::string(prefix) + "/volumes/info";
        const Answer root = Post(route, R"({"path": "/"})");
        const std::string device = BlockDeviceOf("/");
        // In a container "/" is often on an overlay that no block device stands for; the host must
        // then answer 404, so both outcomes are accepted according to the machine.
        if (device.empty())
            EXPECT_EQ(root.status, 404) << "\"/\" is on no block device here";
        else
        {
            EXPECT_EQ(root.status, 200);
            EXPECT_EQ(root.body["id"].asString(), device);
            EXPECT_EQ(root.body["letter"].asString().empty(), false);
        }

        // A path that is not a string is reported exactly like one that is absent.
        for (const char* body : {"{}", R"({"path": 5})"})
        {
            const Answer absent = Post(route, body);
            EXPECT_EQ(absent.status, 400);
            EXPECT_EQ(absent.body["message"].asString(), "Invalid parameter: path\nDetails: Absent parameter\n");
        }
        // The type of the whole body is checked as well, and an array gets a message of its own,
        // not the one about the missing path.
        const Answer array = Post(route, "[]");
        EXPECT_EQ(array.status, 400);
        EXPECT_EQ(array.body["message"].asString(),
                  "Body type mismatch. Expected one of 'object' types. Actual type is 'array'.");

        const Answer missing = Post(route, R"({"path": "/no/such/path/here"})");
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.body["message"].asString(), "Path '/no/such/path/here' not found.");
        EXPECT_EQ(missing.body["domain"].asString(), "FileIO");
    }
}

// The host's standard error as far as it was written; the log is flushed within 100 ms.
std::string HostLog(const std::string& stateDir)
{
    // Three times the flush interval, so that lines logged while the host started have reached the
    // file.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::ifstream file(stateDir + "/stderr.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Starts the host with the log options the test needs and with its standard error captured, which
// is what HostLog reads.
class RegistrationLog : public DiskRoutesOverHttp
{
protected:
    RegistrationLog() : DiskRoutesOverHttp({"--log-level", "1"}, true) {}
};

TEST_F(RegistrationLog, RoutesRegisteredInTableOrderMainPrefixFirst)
{
    // Both columns are text because they are pasted unchanged into the expected log line. The
    // order of the rows is part of the check, so a route added to the host needs its row at the
    // same place here.
    const char* const rows[][2] = {
        {"2", "/files/list"},
        {"2", "/files/stat"},
        {"2", "/disks"},
        {"2", "/disks/([^[:space:]]+)/volumes"},
        {"2", "/volumes/info"},
        {"0", "/browse_sessions/([0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12})$"},
        {"4", "/browse_sessions/([0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12})$"},
        {"2", "/files"},
        {"3", "/files"},
        {"4", "/files"},
    };
    std::vector<std::string> expected;
    // The prefix is the outer loop: ten lines for the first prefix, then the same ten for the
    // second.
    for (const char* prefix : kPrefixes)
    {
        for (const auto& row : rows)
            expected.push_back(std::string("[RestApi] Register ") + row[0] + " " + prefix + row[1] +
                               " SyncConstraintsHandlerRoutine");
    }
    std::vector<std::string> logged;
    std::istringstream lines(HostLog(host_.StateDir()));
    std::string line;
    while (std::getline(lines, line))
    {
        // Cutting the line at the marker drops whatever the logger puts before it, and the second
        // condition leaves out the routes of other areas.
        const std::size_t at = line.find("[RestApi] Register ");
        if (at != std::string::npos && line.find("endpoint_browser") != std::string::npos)
            logged.push_back(line.substr(at));
    }
    EXPECT_EQ(logged, expected);
}

} // namespace
