/*
 * Checks the helpers that turn a browse request into an open folder: they read texts from a JSON
 * body, open a root by name, apply credentials to it and open a folder below it. In-memory trees
 * take the place of real file systems and log the calls made on them, so the tests can check which
 * calls were made as well as the results. Errors are compared by code, and by message or tag line
 * where one code covers several failures.
 */
#include <gtest/gtest.h>

#include <json/reader.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "credentials_store/credentials_store.h"
#include "enterprise/rest_api/common/json_utils.h"
#include "enterprise/rest_api/endpoint_browsing/roots.h"
#include "services/component_root.h"
#include "support/error_capture.h"
#include "support/memory_dir.h"
#include "credential_table.h"

namespace
{

using RestTest::ErrorOf;
using RestTest::MessageOf;
using TestSupport::MemoryTree;

// Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value; a
// text that fails to parse marks the test as failed and the run goes on.
Json::Value Parse(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

// The outcome of a text read: the text, or the error's message, or "std: " and the exception's text.
template <typename Read>
std::string Outcome(Read read)
{
    // An exception of another type passes through and fails the test, so the tables cover just
    // these two kinds.
    try
    {
        return read();
    }
    catch (const Common::Error& error)
    {
        return "error " + MessageOf(error);
    }
    catch (const std::runtime_error& error)
    {
        return std::string("std: ") + error.what();
    }
}

TEST(RequestMembers, TextsByMemberType)
{
    // The default replaces an absent member, not a null one: {"path": null} gives "", while
    // {"root": "x"} gives dflt. Booleans are read as "true" and "false"; numbers, arrays and
    // objects are refused. A null body counts as an object without members, but a body that is an
    // array or a text is an error even when a default is given.
    const struct
    {
        const char* body;
        const char* value; // GetValue("path", "dflt") and Get<std::string>("path")
        const char* required;
    } cases[] = {
        {R"({"path": "docs"})", "docs", "docs"},
        {R"({"path": 7})", "std: Type is not convertible to string", "std: Type is not convertible to string"},
        {R"({"path": 1.5})", "std: Type is not convertible to string", "std: Type is not convertible to string"},
        {R"({"path": [1]})", "std: Type is not convertible to string", "std: Type is not convertible to string"},
        {R"({"path": {}})", "std: Type is not convertible to string", "std: Type is not convertible to string"},
        {R"({"path": true})", "true", "true"},
        {R"({"path": false})", "false", "false"},
        {R"({"path": null})", "", ""},
        {R"({"root": "x"})", "dflt", "error Required parameter 'path' is not found."},
        {"null", "dflt", "error Required parameter 'path' is not found."},
        {"[1]", "error Required parameter 'path' is not found.", "error Required parameter 'path' is not found."},
        {"\"text\"", "error Required parameter 'path' is not found.", "error Required parameter 'path' is not found."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        const Json::Value body = Parse(c.body);
        EXPECT_EQ(Outcome([&] { return GetValue(body, "path", "dflt"); }), c.value);
        EXPECT_EQ(Outcome([&] { return Get<std::string>(body, "path"); }), c.required);
    }
    // Strings keep every byte, a NUL included.
    Json::Value body(Json::objectValue);
    // The explicit length 3 is needed, since a string built from the bare literal would end at the
    // NUL.
    body["path"] = Json::Value(std::string("a\0b", 3));
    EXPECT_EQ(GetValue(body, "path", ""), std::string("a\0b", 3));
}

TEST(RequestMembers, NullParentGivesDefaultsAndMissingRequired)
{
    const Json::Value body = Parse(R"({"parent": null})");
    // A member that is present but null satisfies the required read. The null value then serves as
    // a parent without members.
    const Json::Value parent = Get<Json::Value>(body, "parent");
    EXPECT_TRUE(parent.isNull());
    EXPECT_EQ(GetValue(parent, "root", "local"), "local");
    const Common::Error missing = ErrorOf([&] { Get<std::string>(parent, "path"); });
    EXPECT_EQ(missing.Code(), 0x2900002u);
    // The tag line tells the places that throw apart: 257 is a required member that is absent, 254
    // a required read on a parent that is not an object, and 272 the read with a default on such a
    // parent.
    EXPECT_EQ(missing.Head()->tag.line, 257u);
    EXPECT_EQ(ErrorOf([&] { Get<Json::Value>(Parse("[]"), "path"); }).Head()->tag.line, 254u);
    EXPECT_EQ(ErrorOf([&] { GetValue(Parse("[]"), "path", ""); }).Head()->tag.line, 272u);
}

// A file manager whose three roots are in-memory trees; records which root was opened.
class TreeFileManager : public FileManagement::FileManagerInternal
{
public:
    std::unique_ptr<rio_dir> OpenLocalRoot() const override { return Open("local"); }
    std::unique_ptr<rio_dir> OpenSmbRoot() const override { return Open("smb"); }
    std::unique_ptr<rio_dir> OpenNfsRoot() const override { return Open("nfs"); }

    // The three roots share this one tree, so opened is what tells which operation ran.
    std::shared_ptr<MemoryTree> tree = MemoryTree::Create();
    bool noRoot = false;
    mutable std::vector<std::string> opened;

private:
    std::unique_ptr<rio_dir> Open(const char* which) const
    {
        // Recorded before the root is made, so a call that returns null is seen too. The open
        // methods are const, which is why opened is mutable.
        opened.push_back(which);
        return noRoot ? nullptr : tree->OpenRoot();
    }
};

TEST(OpenRoot, NamesChooseTheHostOperation)
{
    // "removable" has no host operation of its own and opens the local root. Names must match
    // exactly, case included.
    const struct
    {
        const char* name;
        const char* opened; // null: no host call
    } cases[] = {
        {"local", "local"}, {"removable", "local"}, {"smb", "smb"}, {"nfs", "nfs"},
        {"Local", nullptr}, {"", nullptr},          {"SMB", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TreeFileManager manager;
        std::unique_ptr<rio_dir> root;
        const Common::Error error = ErrorOf([&] { root = EndpointBrowsing::OpenRoot(manager, c.name); });
        if (c.opened)
        {
            EXPECT_FALSE(error.Failed());
            EXPECT_TRUE(root);
            EXPECT_EQ(manager.opened, std::vector<std::string>{c.opened});
        }
        else
        {
            EXPECT_EQ(error.Code(), 0x2900002u);
            EXPECT_EQ(MessageOf(error), "\"root\": \"" + std::string(c.name) + "\".");
            // An unknown name is refused before the host is asked for anything.
            EXPECT_TRUE(manager.opened.empty());
        }
    }
    // A host that answers with a null root must lead to an error; the caller must not get the null
    // pointer.
    TreeFileManager none;
    none.noRoot = true;
    const Common::Error missing = ErrorOf([&] { EndpointBrowsing::OpenRoot(none, "smb"); });
    EXPECT_EQ(missing.Code(), 0x40007u);
    EXPECT_EQ(missing.Head()->tag.line, 101u);
}

TEST(OpenSubdirectory, PathsSeparatorsAndKinds)
{
    auto tree = MemoryTree::Create();
    tree->Add("docs");
    tree->Add("docs/a");
    tree->Add("file.txt", 0, 10);
    tree->Add("fifo", 3);
    tree->Add("drive", 130);
    auto root = tree->OpenRoot();
    const struct
    {
        const char16_t* path;
        const char* opened; // the OpenSubdir call the host saw
        bool checked;       // StatSelf asked
        uint32_t thrown;
        uint32_t line;
    } cases[] = {
        {u"docs", "OpenSubdir docs\\", true, 0, 0},
        {u"docs/", "OpenSubdir docs/", true, 0, 0},
        {u"docs\\", "OpenSubdir docs\\", true, 0, 0},
        {u"docs/a", "OpenSubdir docs/a\\", true, 0, 0},
        {u"drive", "OpenSubdir drive\\", true, 0, 0},
        {u"", "OpenSubdir ", false, 0, 0},
        {u"file.txt", "OpenSubdir file.txt\\", true, 0x40011, 117},
        {u"fifo", "OpenSubdir fifo\\", true, 0x40011, 117},
        {u"missing", "OpenSubdir missing\\", false, 0x40011, 1}, // the host's own error
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(TestSupport::U8(c.path));
        tree->ClearLog();
        std::unique_ptr<rio_dir> folder;
        const Common::Error error = ErrorOf([&] { folder = EndpointBrowsing::OpenSubdirectory(*root, c.path); });
        EXPECT_EQ(error.Code(), c.thrown);
        if (c.thrown)
        {
            // A wrong kind and a missing folder share the code 0x40011, so the line has to
            // separate them: 117 is the check on the kind, 1 the host's own error.
            EXPECT_EQ(error.Head()->tag.line, c.line);
        }
        const auto log = tree->Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), c.opened);
        const bool checked = std::any_of(log.begin(), log.end(),
                                         [](const std::string& line) { return line.rfind("StatSelf", 0) == 0; });
        EXPECT_EQ(checked, c.checked);
        // A failed open must leave no error on the root, which the next case uses again.
        EXPECT_FALSE(root->Get().Failed());
    }
    // Each opened folder is released at the end of its turn. With the root gone as well the count
    // has to be zero, so folders that were opened and then refused were closed too.
    root.reset();
    EXPECT_EQ(tree->live, 0);
}

TEST(Credentials, AppliedToTheRootOnlyForACredentialId)
{
    StandIn::ComponentRoot components;
    auto factory = std::make_shared<CredentialTable::TableFactory>();
    components.Add(728, factory);
    const Runtime::ServiceHolder services(&components);
    auto tree = MemoryTree::Create();
    tree->Add("share");
    auto root = tree->OpenRoot();

    EndpointBrowsing::ApplyCredentials(services, *root, "share", "");
    // With an empty id neither the credential store nor the root may be touched, so both records
    // stay empty.
    EXPECT_TRUE(factory->components.empty());
    EXPECT_TRUE(tree->Log().empty());

    EndpointBrowsing::ApplyCredentials(services, *root, "share", "both");
    EndpointBrowsing::OpenSubdirectory(*root, u"share");
    EXPECT_EQ(tree->passwords, (std::vector<std::string>{"alice", "p\xC3\xA4ss", "share"}));
    // The credentials have to reach the root before the folder is opened, so their control call
    // comes first in the log.
    EXPECT_EQ(tree->Log().front(), "IOCTL ");

    EXPECT_EQ(ErrorOf([&] { EndpointBrowsing::ApplyCredentials(services, *root, "share", "unknown"); }).Code(),
              0x40011u);
    // services refers to components by pointer, so the same holder sees the removal. A missing
    // store gives a different code from an unknown id.
    components.Remove(728);
    EXPECT_EQ(ErrorOf([&] { EndpointBrowsing::ApplyCredentials(services, *root, "share", "both"); }).Code(),
              0xac0002u);
}

} // namespace
