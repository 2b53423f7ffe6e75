/*
 * Exercises directory roots against the real file system: listings, error codes, names that are
 * not UTF-8, confinement to one folder and the credentials that guard it. Most tests build a
 * TempTree, open a root and go through Open and List, which convert native paths and turn an
 * iterator walk into a map. A failed open returns null and leaves its code in the root, where Take
 * reads it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "services/identity/credentials_file.h"
#include "services/files/file_manager.h"
#include "services/files/native_names.h"
#include "services/files/posix_dir.h"

namespace
{

namespace fs = std::filesystem;

// A temporary folder, removed with everything in it.
class TempTree
{
public:
    TempTree()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/localroot-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempTree()
    {
        std::error_code ignored;
        // One test creates "denied" with mode 0, which would keep remove_all from reading it. In
        // the other trees the folder is missing, and the error_code overload lets that pass
        // without an exception.
        fs::permissions(path + "/denied", fs::perms::owner_all, ignored);
        fs::remove_all(path, ignored);
    }
    void File(const std::string& name, const std::string& content)
    {
        std::ofstream(path + "/" + name, std::ios::binary) << content;
    }
    std::string path;
};

// Each name maps to its type and size. The map sorts by name, so the order of the listing is not
// checked.
std::map<std::u16string, std::pair<uint32_t, uint64_t>> List(rio_dir& folder)
{
    std::map<std::u16string, std::pair<uint32_t, uint64_t>> entries;
    std::unique_ptr<i_dir::iterator> it(folder.NewIterator());
    EXPECT_TRUE(it);
    // Code 0 means that the iterator stands on an entry. The end is itself a code, kEndOfData,
    // which the check after the loop tells apart from a read that failed midway.
    for (; it && it->Get().Code() == 0; it->Next())
        entries[it->GetName()] = {it->GetType(), it->GetSize()};
    EXPECT_EQ(it->Get().Code(), File::kEndOfData);
    return entries;
}

std::unique_ptr<rio_dir> Open(rio_dir& root, const std::string& path)
{
    // OpenSubdir hands over ownership, and its null on failure becomes an empty pointer.
    return std::unique_ptr<rio_dir>(root.OpenSubdir(StandIn::NameFromBytes(path).c_str()));
}

TEST(LocalRoot, ListsEveryKindWithItsTypeAndPathEndsWithSlash)
{
    TempTree tree;
    tree.File("file", "0123456789");
    ASSERT_EQ(symlink("abc", (tree.path + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((tree.path + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((tree.path + "/dir").c_str(), 0700), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = tree.path + "/sock";
    // The last byte is left out of the copy, so the zero from the initialisation still ends the
    // path.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    // Binding is what creates the socket entry in the folder.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    auto root = StandIn::FileManager({}).OpenLocalRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(std::u16string(root->GetPath()), u"/");
    auto folder = Open(*root, tree.path);
    ASSERT_TRUE(folder);
    EXPECT_EQ(std::u16string(folder->GetPath()), StandIn::NameFromBytes(tree.path + "/"));
    const auto entries = List(*folder);
    // Values are type and size. The file has its 10 bytes of content, and the link has 3, the
    // length of its target "abc", which does not exist, so the listing does not follow links. The
    // other kinds report 0, the folder included.
    const std::map<std::u16string, std::pair<uint32_t, uint64_t>> expected = {
        {u"file", {0, 10}}, {u"link", {5, 3}}, {u"fifo", {3, 0}}, {u"dir", {128, 0}}, {u"sock", {4, 0}}};
    EXPECT_EQ(entries, expected);
    std::unique_ptr<i_dir::iterator> link(folder->StatEntry(u"link"));
    ASSERT_TRUE(link);
    EXPECT_EQ(std::u16string(link->GetLinkTarget()), u"abc");
    // Relative and absolute paths from the local root reach the same folder.
    auto relative = Open(*root, tree.path.substr(1) + "/dir");
    ASSERT_TRUE(relative);
    EXPECT_EQ(std::u16string(relative->GetPath()), StandIn::NameFromBytes(tree.path + "/dir/"));
    close(sock);
}

TEST(LocalRoot, ErrorsMapToTheCodesTheAreaReactsTo)
{
    TempTree tree;
    tree.File("file", "x");
    auto root = StandIn::OpenDirectoryRoot(tree.path, false);
    ASSERT_TRUE(root);
    EXPECT_FALSE(Open(*root, tree.path + "/missing"));
    EXPECT_EQ(root->Take().Code(), File::kNotFound);
    EXPECT_FALSE(Open(*root, tree.path + "/file"));
    EXPECT_EQ(root->Take().Code(), File::kNotFound); // ENOTDIR
    // GTEST_SKIP leaves the test, so the checks that hold for every user come first.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    ASSERT_EQ(mkdir((tree.path + "/denied").c_str(), 0), 0);
    EXPECT_FALSE(Open(*root, tree.path + "/denied"));
    // The root is opened on the tree but the path is a full one. Looked up below the tree it would
    // not exist and give kNotFound, so this code also shows that absolute paths start at the file
    // system's root here.
    EXPECT_EQ(root->Take().Code(), File::kAccessDenied);
}

TEST(LocalRoot, ErrnoValuesMapToCodes)
{
    const std::pair<int, uint32_t> cases[] = {{ENOENT, 0x40011}, {ENOTDIR, 0x40011}, {EEXIST, 0x40013},
                                              {EACCES, 0x40014}, {EPERM, 0x40014},   {EXDEV, 0x40014}};
    for (const auto& [error, code] : cases)
        EXPECT_EQ(StandIn::ErrnoToCode(error), code) << error;
    // EIO has no code of its own in the table. The shift compares only the upper half of the
    // result and leaves the lower half open.
    EXPECT_EQ(StandIn::ErrnoToCode(EIO) >> 16, 0x7F0u);
}

TEST(LocalRoot, NamesThatAreNotUtf8AreListedAndReopen)
{
    TempTree tree;
    // The byte 0xE9 opens a three-byte sequence in UTF-8, so at the end of a name it is invalid.
    const std::string raw = "caf\xE9";
    ASSERT_EQ(mkdir((tree.path + "/" + raw).c_str(), 0700), 0);
    std::ofstream(tree.path + "/" + raw + "/inner") << "12345";
    auto root = StandIn::FileManager({}).OpenLocalRoot();
    auto folder = Open(*root, tree.path);
    const auto entries = List(*folder);
    ASSERT_EQ(entries.size(), 1u);
    const std::u16string name = entries.begin()->first;
    // The invalid byte appears as one code unit in the private use area: 0xF800 + 0xE9 = 0xF8E9.
    EXPECT_EQ(name, (std::u16string{u'c', u'a', u'f', char16_t(0xF8E9)}));
    // The listed path reopens the folder.
    const std::u16string path = std::u16string(folder->GetPath()) + name;
    std::unique_ptr<rio_dir> reopened(root->OpenSubdir(path.c_str()));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(List(*reopened).at(u"inner"), (std::pair<uint32_t, uint64_t>{0, 5}));
    // Converting back has to restore the raw byte, or the path would name another folder.
    EXPECT_EQ(StandIn::NameBytes(reopened->GetPath()), tree.path + "/" + raw + "/");
}

// Besides valid text the cases hold a cut-off sequence (C3), an encoded surrogate (ED A0 80),
// which UTF-8 forbids, and a four-byte character that takes two UTF-16 units.
TEST(NativeNames, BytesRoundTripAndNoTwoNamesReadAlike)
{
    // U+F8FF and U+F800 written as UTF-8 beside the bytes 0xFF and 0x80 that read as those code points.
    const std::string cases[] = {"plain", "caf\xC3\xA9", "caf\xE9", "\xFF\xFE", "\xC3", "a\xF0\x9F\x98\x80z",
                                 "\xED\xA0\x80", "\xEF\xA3\xBF", "\xFF", "\xEF\xA0\x80", "\x80", "\xEF\xA3\xBF\xFF"};
    std::set<std::u16string> texts;
    for (const std::string& bytes : cases)
    {
        const std::u16string text = StandIn::NameFromBytes(bytes);
        EXPECT_EQ(StandIn::NameBytes(text), bytes);
        // If two names shared a text, NameBytes could restore only one of them. The set reports
        // such a clash directly.
        EXPECT_TRUE(texts.insert(text).second) << "another name reads like " << bytes;
    }
    EXPECT_EQ(StandIn::NameFromBytes(std::string("caf\xC3\xA9")), u"caf\u00e9");
    // These bytes encode U+F7FF, the last code point before 0xF800, and must be read as ordinary
    // text.
    EXPECT_EQ(StandIn::NameFromBytes(std::string("\xEF\x9F\xBF")), u"\uf7ff") << "next to the escapes";
}

TEST(ConfinedRoot, NoPathLeavesIt)
{
    TempTree outside;
    TempTree share;
    ASSERT_EQ(mkdir((share.path + "/docs").c_str(), 0700), 0);
    // The target exists, so only the confinement can make opening this link fail.
    ASSERT_EQ(symlink(outside.path.c_str(), (share.path + "/escape").c_str()), 0);
    ASSERT_EQ(symlink("docs", (share.path + "/inside").c_str()), 0);
    StandIn::FileManagerOptions options;
    options.smbDirectory = share.path;
    auto root = StandIn::FileManager(options).OpenSmbRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(std::u16string(root->GetPath()), u"/");
    for (const char* path : {"..", "../", "docs/../..", "escape", "escape/", outside.path.c_str()})
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Open(*root, path));
        // Only a non-zero code is required, since the reasons differ: some paths climb out, while
        // the absolute one is looked up below the share and does not exist there.
        EXPECT_NE(root->Take().Code(), 0u);
    }
    // A leading slash means the top of the share, and "docs/.." ends at that top, which is still
    // inside.
    for (const char* path : {"docs", "/docs/", "docs/..", "inside"})
    {
        SCOPED_TRACE(path);
        auto folder = Open(*root, path);
        ASSERT_TRUE(folder);
    }
    EXPECT_EQ(std::u16string(Open(*root, "/docs")->GetPath()), u"/docs/");
    EXPECT_FALSE(StandIn::FileManager({}).OpenNfsRoot()); // none configured
}

TEST(ConfinedRoot, CredentialsGuardTheRoot)
{
    TempTree share;
    ASSERT_EQ(mkdir((share.path + "/docs").c_str(), 0700), 0);
    StandIn::FileManagerOptions options;
    options.smbDirectory = share.path;
    options.smbCredentials = std::make_shared<StandIn::RootCredentials>(StandIn::RootCredentials{"alice", "pw"});
    const StandIn::FileManager manager(options);

    auto none = manager.OpenSmbRoot();
    EXPECT_FALSE(Open(*none, "docs"));
    // Without a password request this root refuses to open anything, with a code of its own.
    EXPECT_EQ(none->Take().Code(), 0x4002Fu);

    const struct
    {
        const char16_t* user;
        const char16_t* password;
        uint32_t code;
    } cases[] = {{u"alice", u"pw", 0}, {u"alice", u"pW", 0x40014}, {u"bob", u"pw", 0x40014}, {u"alice", u"", 0x40014}};
    for (const auto& c : cases)
    {
        // A fresh root for each case, so that none inherits the access or the error of the one
        // before.
        auto root = manager.OpenSmbRoot();
        File::SetPasswordRequest request;
        request.user = c.user;
        request.password = c.password;
        request.path = u"docs";
        root->IOCTL(&request);
        EXPECT_EQ(root->Take().Code(), c.code);
        auto folder = Open(*root, "docs");
        EXPECT_EQ(folder != nullptr, c.code == 0);
        // After a refused request the open reports 0x40014 again, not the 0x4002F of a root that
        // was never given a password.
        EXPECT_EQ(root->Take().Code(), c.code);
    }
}

TEST(ConfinedRoot, CredentialsFileMustBeTheOwnersOnly)
{
    TempTree tree;
    const std::string path = tree.path + "/smb";
    std::ofstream(path) << "alice\npw\n";
    chmod(path.c_str(), 0644);
    // The same content is accepted below with mode 0600, so the mode alone causes this exception.
    EXPECT_THROW(StandIn::ReadRootCredentials(path), std::runtime_error);
    chmod(path.c_str(), 0600);
    const auto credentials = StandIn::ReadRootCredentials(path);
    EXPECT_EQ(credentials->user, "alice");
    EXPECT_EQ(credentials->password, "pw");
}

TEST(CredentialsFile, ReadsTheUloRecordsOfAnOwnersOnlyFile)
{
    TempTree tree;
    const std::string path = StandIn::CredentialsFile::FilePath(tree.path);
    std::ofstream(path) << R"({"ulo": {"c1": {"user": "alice", "password": "p\u00e4ss"}, "c2": {}}})";
    chmod(path.c_str(), 0600);
    StandIn::CredentialsFile factory(tree.path);
    EXPECT_FALSE(factory.CreateStore(u"other"));
    auto store = factory.CreateStore(u"ulo");
    ASSERT_TRUE(store);
    const auto read = [&](const std::string& id, CredentialsStore::Credential& record) {
        Common::Error error;
        store->GetCredential(error, id, 1, record, 0);
        return error.Code();
    };
    CredentialsStore::Credential full, empty, missing;
    EXPECT_EQ(read("c1", full), 0u);
    EXPECT_EQ(full.user.Get(), u"alice");
    EXPECT_EQ(full.secret.Get(), "p\xC3\xA4ss");
    EXPECT_EQ(read("c2", empty), 0u);
    EXPECT_FALSE(empty.user.HasValue() || empty.secret.HasValue());
    EXPECT_NE(read("c3", missing), 0u);
    chmod(path.c_str(), 0640);
    // The mode is checked at each read and not just when the store is created: c1 was readable
    // before, and the group's read bit alone now blocks it.
    EXPECT_NE(read("c1", missing), 0u);
    EXPECT_FALSE(missing.secret.HasValue());
}

} // namespace
