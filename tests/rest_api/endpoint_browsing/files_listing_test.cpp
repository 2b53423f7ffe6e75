/*
 * Checks how a folder is listed page by page, through route handlers called on a Host or, for
 * chosen entry types and failures, on a FilesListing over a memory tree. A request without a
 * cursor starts a listing. If more may follow, its state is kept under an id of root, path and
 * filter, and later requests find it by repeating these with a cursor. Pages already given are
 * served again from that state. Closing the session waits for a page being fetched and then drops
 * the state. Further tests cover credentials, the list of roots and concurrent clients.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/strings/strings.h"
#include "enterprise/rest_api/endpoint_browsing/addon.h"
#include "enterprise/rest_api/endpoint_browsing/files.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/common/paging.h"
#include "enterprise/rest_api/endpoint_browsing/files_listing.h"
#include "listing_host.h"
#include "services/fault_fixture.h"
#include "services/files/posix_dir.h"
#include "support/error_capture.h"
#include "support/host_process.h"
#include "support/memory_dir.h"

namespace
{

using ListingHost::Host;

// A folder "top" holding 3 folders and 2 files, and an empty folder, below a temporary folder that is the
// NFS root and the SMB root (which needs credentials).
class FolderListing : public testing::Test
{
protected:
    // The same folder is passed twice, so "nfs" and "smb" requests with equal paths reach the same
    // files and differ only in the credentials needed.
    FolderListing() : share_(TestSupport::MakeTempDir()), host_(share_, nullptr, share_)
    {
        // mkdir makes a single level, so top has to come before the folders inside it.
        for (const char* folder : {"top", "top/d1", "top/d2", "top/d3", "empty"})
            mkdir((share_ + "/" + folder).c_str(), 0700);
        std::ofstream(share_ + "/top/f1") << "1";
        std::ofstream(share_ + "/top/f2") << "22";
    }
    ~FolderListing() override { std::filesystem::remove_all(share_); }

    Host::Answer List(const char* body, const std::string& query = "")
    {
        return host_.Call(&EndpointBrowsing::ListFolder, body, query);
    }

    // "d" or "f" per item, then its name, e.g. "d:d1".
    static std::multiset<std::string> Items(const Json::Value& answer)
    {
        // A multiset ignores the order, which a real folder does not promise, but keeps repeats,
        // so an item listed twice would not match.
        std::multiset<std::string> items;
        for (const Json::Value& item : answer["items"])
            items.insert(std::string(item["fileType"].asString() == "directory" ? "d:" : "f:") +
                         item["name"].asString());
        return items;
    }

    // Declared ahead of host_, which is built from it.
    std::string share_;
    Host host_;
};

const char kTop[] = R"({"root": "nfs", "path": "top"})";

// With limit 4, page "0" takes the 3 folders and one file, and page "1" the file left over. Which
// file comes first is up to the file system, so names are compared between the pages and not with
// fixed ones.
TEST_F(FolderListing, FoldersFirstAcrossPagesThenTheStateIsPaged)
{
    const Host::Answer first = List(kTop, "limit=4");
    ASSERT_EQ(first.status, 200) << first.text;
    const Json::Value& items = first.json["items"];
    ASSERT_EQ(items.size(), 4u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(items[i]["fileType"], "directory");
        EXPECT_EQ(items[i]["path"], "/top/" + items[i]["name"].asString() + "/");
        EXPECT_EQ(items[i]["type"], "nfs");
    }
    EXPECT_EQ(items[3]["fileType"], "regular");
    EXPECT_EQ(items[3]["path"], "/top/" + items[3]["name"].asString());
    EXPECT_EQ(items[3]["meta"]["isNotarized"], "false");
    EXPECT_EQ(first.json["paging"]["after"], "1");
    // The first page has no "before" and the last one no "after"; the member lists check that
    // neither is sent as an empty member.
    EXPECT_EQ(first.json["paging"].getMemberNames(), std::vector<std::string>{"after"});

    const Host::Answer second = List(kTop, "limit=4&after=1");
    ASSERT_EQ(second.status, 200) << second.text;
    ASSERT_EQ(second.json["items"].size(), 1u);
    EXPECT_NE(second.json["items"][0]["name"], items[3]["name"]);
    EXPECT_EQ(second.json["paging"].getMemberNames(), std::vector<std::string>{"before"});
    EXPECT_EQ(second.json["paging"]["before"], "0");
    // Page "0" again from the cache, whatever the limit.
    EXPECT_EQ(List(kTop, "limit=1&before=0").json["items"], items);
}

TEST_F(FolderListing, FiltersAndSmallFolders)
{
    const struct
    {
        const char* body;
        const char* query;
        std::multiset<std::string> items;
        const char* paging; // "null" or the members
    } cases[] = {
        {kTop, "limit=10", {"d:d1", "d:d2", "d:d3", "f:f1", "f:f2"}, "null"},
        {kTop, "file_type=file", {"f:f1", "f:f2"}, "null"},
        {kTop, "file_type=directory", {"d:d1", "d:d2", "d:d3"}, "null"},
        {kTop, "file_type=removable", {}, "null"},
        {kTop, "file_type=all&limit=5", {"d:d1", "d:d2", "d:d3", "f:f1", "f:f2"}, "null"},
        {R"({"root": "nfs", "path": "empty"})", "", {}, "null"},
        // The folders fill page "0" exactly: the folders iterator is not at its end yet.
        {kTop, "file_type=directory&limit=3", {"d:d1", "d:d2", "d:d3"}, "after"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.body) + " " + c.query);
        const Host::Answer answer = List(c.body, c.query);
        ASSERT_EQ(answer.status, 200) << answer.text;
        EXPECT_EQ(Items(answer.json), c.items);
        const Json::Value& paging = answer.json["paging"];
        // A null paging has no member names, and front() must not be called on an empty list.
        EXPECT_EQ(paging.isNull() ? std::string("null") : paging.getMemberNames().front(), c.paging);
    }
    // The filled folder page is followed by an empty page "1".
    const Host::Answer next = List(kTop, "file_type=directory&limit=3&after=1");
    // Page "0" was full and offered "after", so its state was saved. Page "1" then finds no
    // further folder and offers only the way back.
    EXPECT_EQ(next.text, "{\"items\":[],\"paging\":{\"before\":\"0\"}}\n");
    // What fitted on one page was not saved.
    const Host::Answer gone = List(kTop, "limit=10&after=1");
    // The id in the message is root, path and filter. The filter 3 is files (1) plus folders (2),
    // which is what a request without file_type gets.
    EXPECT_EQ(gone.status, 400);
    EXPECT_EQ(gone.json["message"], "Argument 'nfs:top:3' is missing");
}

// The answer text is what writing the listing's item values gives, byte for byte: names that need escapes,
// non-ASCII and invalid UTF-8, plain names, a symbolic link, each filter, pages walked by cursors and one
// served again; in a folder of a plain name and in one whose own name needs escapes.
TEST_F(FolderListing, AnswerTextIsTheWrittenItemValues)
{
    for (const std::string listed : {"odd", "od\"d \xC3\xA9\\"})
    {
        SCOPED_TRACE(listed);
        const std::string odd = share_ + "/" + listed;
        mkdir(odd.c_str(), 0700);
        const std::vector<std::string> files = {"q\"uote", "back\\slash", "tab\tnl\nctl\x01", "caf\xC3\xA9",
                                                "smile\xF0\x9F\x98\x80", "bad\xFF\xFE", "plain"};
        // The sizes run 0, 3, 6 up to 18, so a size written for the wrong file changes the text.
        for (std::size_t i = 0; i < files.size(); ++i)
            std::ofstream(odd + "/" + files[i]) << std::string(i * 3, 'x');
        for (const char* folder : {"dir \"q\"", "dir\xF0\x9F\x98\x80", "dir\xC0\xAF", "sub"})
            mkdir((odd + "/" + folder).c_str(), 0700);
        // With the link there are twelve items: seven files, four folders and this one. Without a
        // filter they make exactly three pages of 4.
        ASSERT_EQ(symlink("plain", (odd + "/link").c_str()), 0);

        // The items as the listing's values are built, in the folder's own order: folders, then the rest.
        const auto expected = [&](unsigned filter) {
            // Reads the folder independently of the host. The comparison relies on both readings
            // giving the same order, so the folder must not change once the requests begin.
            std::unique_ptr<rio_dir> root = StandIn::OpenDirectoryRoot(share_, true);
            Common::String wide;
            Strings::Utf8ToUtf16(wide, listed.data(), listed.size());
            std::unique_ptr<rio_dir> folder(root->OpenSubdir(wide.c_str()));
            std::vector<Json::Value> items;
            // Two passes with an iterator each, because folders and other entries may be mixed in
            // the folder. Filter bit 2 admits the first pass and bit 1 the second; 3 runs both.
            for (const bool folders : {true, false})
            {
                if (folders ? (filter & 2) == 0 : (filter & 1) == 0)
                    continue;
                std::unique_ptr<i_dir::iterator> it(folder->NewIterator());
                // Any code other than 0 ends the pass, be it the end of the folder or a failure.
                for (; it->Get().Code() == 0; it->Next())
                {
                    // Types above 127 are listed among the folders, such as 128 for a plain
                    // directory; the others follow them.
                    if ((it->GetType() > 127) != folders)
                        continue;
                    std::u16string path = std::u16string(folder->GetPath()) + it->GetName();
                    // Folder paths end with the separator, file paths do not. GetPath already ends
                    // with one, so the name can be appended directly.
                    if (folders)
                        path += u'/';
                    items.push_back(EndpointBrowsing::MakeItemJson("nfs", it->GetType(), it->GetName(), path,
                                                                   it->GetSize()));
                }
            }
            return items;
        };
        // Builds the answer text for the items from "from" up to, but not including, "to", cut off
        // at the end of the list. Items 12 to 16 of twelve give an empty page; "items" is made an
        // array first, so that such a page reads [] and not null.
        const auto page = [](const std::vector<Json::Value>& items, std::size_t from, std::size_t to,
                             RestApi::ResponseCursor cursor) {
            Json::Value answer(Json::objectValue);
            answer["items"] = Json::Value(Json::arrayValue);
            for (std::size_t i = from; i < to && i < items.size(); ++i)
                answer["items"].append(items[i]);
            answer["paging"] = RestApi::CursorToJson(cursor);
            return RestApi::WriteJson(answer);
        };
        Json::Value request(Json::objectValue);
        request["root"] = "nfs";
        request["path"] = listed;
        // Written as JSON and not pasted together, so that the quote and the backslash in the
        // second folder name arrive escaped.
        const std::string body = RestApi::WriteJson(request);
        // Each query part that is not empty ends in "&", so the limit can be appended as it is.
        // The number is the filter that the part stands for.
        for (const auto& [query, filter] : {std::pair<std::string, unsigned>{"", 3}, {"file_type=file&", 1},
                                            {"file_type=directory&", 2}})
        {
            SCOPED_TRACE(query);
            const std::vector<Json::Value> items = expected(filter);
            EXPECT_EQ(List(body.c_str(), query + "limit=100").text, page(items, 0, items.size(), {}));
            // Pages of 4 by cursors; a full last page may be followed by an empty one, by where the folder's
            // reading stopped.
            for (std::size_t n = 0;; ++n)
            {
                const Host::Answer answer =
                    List(body.c_str(), query + "limit=4" + (n == 0 ? "" : "&after=" + std::to_string(n)));
                RestApi::ResponseCursor cursor;
                // Whether "after" is expected is taken from the answer itself, since a full last
                // page may or may not offer it. The check further down demands it wherever items
                // are left.
                const bool more = answer.json["paging"].isMember("after");
                if (more)
                    cursor.after = std::to_string(n + 1);
                if (n > 0)
                    cursor.before = std::to_string(n - 1);
                EXPECT_EQ(answer.text, page(items, n * 4, n * 4 + 4, cursor)) << n;
                // With twelve items, pages 0 and 1 must offer more, as 4 and 8 are below 12. Page
                // 2 ends at 12 and may do either.
                if ((n + 1) * 4 < items.size())
                    ASSERT_TRUE(more) << n;
                // The second condition ends the loop even if "after" kept coming: for twelve items
                // at n = 4.
                if (!more || n > items.size() / 4)
                    break;
            }
            // Four items or fewer may have fitted on one page, and then no state was saved that
            // could serve page "0" again.
            if (items.size() <= 4)
                continue;
            RestApi::ResponseCursor first;
            first.after = "1";
            EXPECT_EQ(List(body.c_str(), query + "limit=4&before=0").text, page(items, 0, 4, first))
                << "from the cache";
        }
    }
}

TEST_F(FolderListing, CursorsFindTheStateByBodyAndFilter)
{
    // Five items with limit 2 leave three unread, so the state "nfs:top:3" is saved.
    ASSERT_EQ(List(kTop, "limit=2").status, 200);
    // Each request differs from the saved one in one part of the id: the path, which is taken as
    // written so that "top/" is not "top", the filter, or the root, which is "local" when the body
    // names none.
    const struct
    {
        const char* body;
        const char* query;
        const char* missing;
    } cases[] = {
        {R"({"root": "nfs", "path": "top/"})", "after=1", "nfs:top/:3"},
        {kTop, "after=1&file_type=file", "nfs:top:1"},
        {R"({"path": "top"})", "after=1", "local:top:3"},
    };
    for (const auto& c : cases)
    {
        const Host::Answer answer = List(c.body, c.query);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json["message"], std::string("Argument '") + c.missing + "' is missing");
    }
    EXPECT_EQ(List(kTop, "after=1").status, 200);
    // The state is found this time, but page 7 is neither one already given nor the next one.
    EXPECT_EQ(List(kTop, "after=7").json["message"], "Invalid parameter: 7\nDetails: Requested page is not found.\n");
}

// Every folder route opens the protected root with the credentials its own body names, and only with them.
TEST_F(FolderListing, EachRouteOpensTheProtectedRootWithItsOwnCredentials)
{
    namespace fs = std::filesystem;
    // The order of the cases matters: CreateFolder makes top/n, Rename turns it into top/m and
    // RemoveDir takes that away. In the list of two, the first item needs no credentials, so a
    // refusal comes from the second. Rename also has a creds_id beside "parent"; it does not stand
    // in for one inside "parent", so the refusals are the same there.
    const struct
    {
        Host::Handler handler;
        std::string body; // CREDS stands for the credential id member
        const char* done; // what exists afterwards
        const char* gone; // what no longer exists afterwards
    } cases[] = {
        {&EndpointBrowsing::ListFolder, R"({"root": "smb", "path": "top"CREDS})", "", ""},
        {&EndpointBrowsing::GetStat, R"({"root": "smb", "path": "top/f1"CREDS})", "", ""},
        {&EndpointBrowsing::GetStat, R"([{"root": "nfs", "path": "top/f1"}, {"root": "smb", "path": "top"CREDS}])",
         "", ""},
        {&EndpointBrowsing::CreateFolder, R"({"parent": {"root": "smb", "path": "top"CREDS}, "name": "n"})",
         "/top/n", ""},
        {&EndpointBrowsing::Rename,
         R"({"parent": {"root": "smb", "path": "top"CREDS}, "from": "n", "to": "m", "creds_id": "both"})",
         "/top/m", "/top/n"},
        {&EndpointBrowsing::RemoveDir, R"({"root": "smb", "path": "top/m"CREDS})", "", "/top/m"},
    };
    const struct
    {
        // Brings its own comma, so that an empty member still leaves valid JSON behind.
        const char* member;
        uint16_t status;
        // Null for the served request, which is not compared with a code.
        const char* serCode;
    } credentials[] = {
        {"", 400, "0x0004002f"},                        // none: the root asks for them
        {R"(, "creds_id": "user-only")", 401, "0x00040014"}, // the wrong ones
        {R"(, "creds_id": "unknown")", 400, "0x00040011"},   // none stored under that id
        {R"(, "creds_id": "both")", 200, nullptr},
    };
    for (const auto& c : cases)
    {
        // The three refused credentials come first, so each change is tried without effect before
        // the last request makes it. The next case starts from that result.
        for (const auto& with : credentials)
        {
            std::string body = c.body;
            body.replace(body.find("CREDS"), 5, with.member);
            SCOPED_TRACE(body);
            const bool served = with.status == 200;
            const Host::Answer answer = host_.Call(c.handler, body.c_str());
            EXPECT_EQ(answer.status, with.status) << answer.text;
            if (!served)
            {
                EXPECT_EQ(answer.json["serCode"], with.serCode) << answer.text;
            }
            // A refused change changes nothing; the change runs once, with the right credentials.
            if (*c.done)
            {
                EXPECT_EQ(fs::exists(share_ + c.done), served);
            }
            if (*c.gone)
            {
                EXPECT_EQ(fs::exists(share_ + c.gone), !served);
            }
        }
    }
}

// A body without root and path names no folder, so the four roots come back in one answer and
// "after=3" looks for no saved state. The query is still parsed: file_type values are
// case-sensitive and a limit of 0 is refused.
TEST_F(FolderListing, EmptyBodyListsTheRootsAndQueryIsStillChecked)
{
    const std::string roots =
        R"({"items":[{"fileType":"drivesRoot","name":"local","path":"","size":0,"type":"local"},)"
        R"({"fileType":"drivesRoot","name":"removable","path":"","size":0,"type":"local"},)"
        R"({"fileType":"netRoot","name":"smb","path":"","size":0,"type":"smb"},)"
        R"({"fileType":"netRoot","name":"nfs","path":"","size":0,"type":"nfs"}]})"
        "\n";
    EXPECT_EQ(List("{}").text, roots);
    EXPECT_EQ(List("{}", "after=3").text, roots);
    const Host::Answer badFilter = List("{}", "file_type=All");
    EXPECT_EQ(badFilter.status, 400);
    EXPECT_EQ(badFilter.json["message"], "Invalid parameter: file_type\nDetails: Invalid value\n");
    EXPECT_EQ(List("{}", "limit=0").status, 400);
    EXPECT_EQ(List("[]").status, 400);
    // A file cannot be listed, although GetStat accepts the same path.
    const Host::Answer file = List(R"({"root": "nfs", "path": "top/f1"})");
    EXPECT_EQ(file.json["serCode"], "0x00040011") << file.text;
}

const char kSharedSession[] = "/api/endpoint_browser/v1/browse_sessions/00000000-0000-0000-0000-000000000000";

// A folder "big" of six files below a temporary NFS root whose entries the test can hold in a gate.
class GatedFolderListing : public testing::Test
{
protected:
    GatedFolderListing() : share_(TestSupport::MakeTempDir()), host_(share_, faults_)
    {
        mkdir((share_ + "/big").c_str(), 0700);
        for (int i = 0; i < 6; ++i)
            std::ofstream(share_ + "/big/f" + std::to_string(i)) << i;
    }
    ~GatedFolderListing() override
    {
        // Lets through whatever still waits in the gate, so that no fetch stays blocked while the
        // folder and the host go away.
        faults_->OpenGate("entry");
        std::filesystem::remove_all(share_);
    }

    Host::Answer List(const std::string& query) { return host_.Call(&EndpointBrowsing::ListFolder, kBig, query); }

    static constexpr const char* kBig = R"({"root": "nfs", "path": "big"})";
    // Members are built in the order they are declared, so faults_ and share_ exist before host_
    // takes them. The host shares this object, which is how rules added during a test reach it.
    std::shared_ptr<StandIn::FaultFixture> faults_ = std::make_shared<StandIn::FaultFixture>();
    std::string share_;
    Host host_;
};

TEST_F(GatedFolderListing, ClosingTheSharedSessionWaitsForThePageBeingFetched)
{
    // The first page is read before there is a gate, and saves the state that the next request
    // goes on with.
    ASSERT_EQ(List("file_type=file&limit=1").json["paging"]["after"], "1");
    // From here on every entry the folder's iterator reads waits in the gate.
    faults_->AddRules(R"({"faults":[{"point":"files.entry","gate":"entry"}]})");
    // Taken before the request starts, so that a higher count can only come from its fetch.
    const uint64_t passes = faults_->Passes("files.entry");
    // launch::async gives the request its own thread; a deferred one would not start before get().
    auto page = std::async(std::launch::async, [&] { return List("file_type=file&limit=3&after=1"); });
    // The count rises while the gate still holds the entry, so leaving this loop means that the
    // fetch is under way and waiting.
    while (faults_->Passes("files.entry") == passes)
        std::this_thread::yield();
    // The fetch stands inside the iterator's Next: the close must not release the iterator under it.
    auto closed = std::async(std::launch::async,
                             [&] { return host_.Call(&EndpointBrowsing::CloseSession, nullptr, "", kSharedSession); });
    // The timeout is the wanted result: the close has not returned while the page is held.
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the close waits for the page";
    // Has to come before page.get(): the page waits for the gate, and the close waits for the
    // page.
    faults_->OpenGate("entry");
    const Host::Answer answer = page.get();
    ASSERT_EQ(answer.status, 200) << answer.text;
    EXPECT_EQ(answer.json["items"].size(), 3u);
    EXPECT_EQ(closed.get().status, 204);
    // One file on page "0" and three on page "1" leave two of the six, so a page "2" was due. It
    // is missing because the close dropped the state.
    const Host::Answer gone = List("file_type=file&limit=3&after=2");
    EXPECT_EQ(gone.status, 400);
    EXPECT_EQ(gone.json["message"], "Argument 'nfs:big:1' is missing");
}

// All eight clients send the same body and filter and so share the id "nfs:big:3", while each
// keeps its own cursor. A request that meets another one at work may get 409, but a cursor must
// not run into a missing state or page.
TEST_F(GatedFolderListing, ConcurrentPagingOfOneFolderIsAnsweredOrRefusedAsBusy)
{
    std::vector<std::future<std::multiset<int>>> clients;
    for (int c = 0; c < 8; ++c)
        clients.push_back(std::async(std::launch::async, [&] {
            std::multiset<int> statuses;
            std::string cursor;
            // Six files at one per page: a client that is never refused reaches the end within its
            // 12 requests and starts over, so new listings also meet running ones.
            for (int request = 0; request < 12; ++request)
            {
                const Host::Answer answer = List("limit=1" + cursor);
                statuses.insert(answer.status);
                // A refusal leaves the cursor alone, so the same page is asked for again.
                if (answer.status == 200)
                {
                    const Json::Value& after = answer.json["paging"]["after"];
                    // The last page has no "after"; the empty cursor then makes the next request
                    // begin a new listing.
                    cursor = after.isString() ? "&after=" + after.asString() : "";
                }
            }
            return statuses;
        }));
    // The clients only collect their statuses; get() waits for each one and the checks run on the
    // test's own thread.
    for (auto& client : clients)
        for (const int status : client.get())
            EXPECT_TRUE(status == 200 || status == 409) << status;
}

// One of three files has been read, so page "1" would have content. The error therefore comes from
// Shutdown and not from the end of the folder.
TEST(FolderListingClose, AClosedListingAnswersNoPage)
{
    auto tree = TestSupport::MemoryTree::Create();
    tree->Add("d");
    for (const char* name : {"d/a", "d/b", "d/c"})
        tree->Add(name, 0);
    auto root = tree->OpenRoot();
    EndpointBrowsing::FilesListing listing("local", "d", std::unique_ptr<rio_dir>(root->OpenSubdir(u"d")), {u"", 3});
    Http::Page page;
    page.limit = 1;
    ASSERT_EQ(listing.FetchPage(page)["items"].size(), 1u);
    listing.Shutdown();
    page.after = "1";
    const Common::Error closed = RestTest::ErrorOf([&] { listing.FetchPage(page); });
    EXPECT_EQ(closed.Code(), 0x290000Bu);
    EXPECT_EQ(RestTest::MessageOf(closed), "The browsing session is closed");
}

// The parts are joined by colons as they stand: an empty path leaves two colons in a row, and a
// colon inside a path is not escaped. The filter is what follows the last colon.
TEST(FolderListingIds, StateIds)
{
    EXPECT_EQ(EndpointBrowsing::MakeStateID("local", "docs/a", 3), "local:docs/a:3");
    EXPECT_EQ(EndpointBrowsing::MakeStateID("smb", "", 0), "smb::0");
    EXPECT_EQ(EndpointBrowsing::MakeStateID("nfs", "a:b", 2), "nfs:a:b:2");
}

// Filter 0 has neither the file nor the folder bit and gives the entries of type 130 alone. Filter
// 2 gives types 128, 130 and 131 in the order of the folder, so drives count as folders there; the
// file is left out of both.
TEST(FolderListingFilter, RemovableListsTheRemovableDrivesOfTheFolderOnly)
{
    auto tree = TestSupport::MemoryTree::Create();
    tree->Add("d");
    tree->Add("d/folder", 128);
    tree->Add("d/usb1", 130);
    tree->Add("d/file", 0, 4);
    tree->Add("d/fixed", 131);
    tree->Add("d/usb2", 130);
    auto root = tree->OpenRoot();
    const auto list = [&](uint32_t filter) {
        // A new listing for each call, so that every filter reads the folder from its start.
        EndpointBrowsing::FilesListing listing("local", "d", std::unique_ptr<rio_dir>(root->OpenSubdir(u"d")),
                                               {u"", filter});
        const Json::Value page = listing.FetchPage(Http::Page{});
        std::vector<std::string> items;
        for (const Json::Value& item : page["items"])
            items.push_back(item["fileType"].asString() + " " + item["path"].asString());
        return items;
    };
    EXPECT_EQ(list(0), (std::vector<std::string>{"removableDrive \\d\\usb1\\", "removableDrive \\d\\usb2\\"}));
    EXPECT_EQ(list(2), (std::vector<std::string>{"directory \\d\\folder\\", "removableDrive \\d\\usb1\\",
                                                 "fixedDrive \\d\\fixed\\", "removableDrive \\d\\usb2\\"}));
}

// Filter 1 wants files only, so folder a is passed over and the iterator fails at b while still
// looking for a first item. Taken for the end, that would give an empty page that looks complete.
// Instead the listing reports its own error, with the iterator's code 0x7F00005 as the cause.
TEST(FolderListingFailures, AnIteratorFailingMidFolderIsReportedNotTakenForTheEnd)
{
    auto tree = TestSupport::MemoryTree::Create();
    tree->Add("d");
    for (const char* name : {"d/a", "d/b", "d/c"})
        tree->Add(name);
    tree->FailEntry("d/b", 0x7F00005);
    auto root = tree->OpenRoot();
    EndpointBrowsing::FilesListing listing("local", "d", std::unique_ptr<rio_dir>(root->OpenSubdir(u"d")),
                                           {u"", 1});
    Http::Page page;
    const Common::Error error = RestTest::ErrorOf([&] { listing.FetchPage(page); });
    EXPECT_EQ(error.Code(), 0x25E0019u);
    EXPECT_EQ(error.Cause().Code(), 0x7F00005u);
    // A listing that failed is not a finished one: what follows a has not been read.
    EXPECT_FALSE(listing.IsExhausted());
    // Asking for the page again reports the failure again: the failed position is never listed.
    page.after = "0";
    const Common::Error again = RestTest::ErrorOf([&] { listing.FetchPage(page); });
    EXPECT_EQ(again.Code(), 0x25E0019u);
    EXPECT_EQ(again.Cause().Code(), 0x7F00005u);
    EXPECT_FALSE(listing.IsExhausted());
}

} // namespace
