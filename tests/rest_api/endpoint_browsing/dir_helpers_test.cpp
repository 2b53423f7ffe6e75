/*
 * Checks how errors held by directory objects turn into thrown ones, and how credentials are read
 * from a store found through the component root. ErrorOf runs a callable and gives back what it
 * threw, so a result that has not failed means a normal return. The folder tests inject failures
 * into an in-memory tree by operation and path, while the credential tests use the table store and
 * its factory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/include/file/dir_errors.h"
#include "credentials_store/credentials_store.h"
#include "enterprise/rest_api/common/credentials.h"
#include "enterprise/rest_api/endpoint_browsing/dir_access.h"
#include "services/component_root.h"
#include "support/error_capture.h"
#include "support/memory_dir.h"
#include "credential_table.h"

namespace
{

using RestTest::ErrorOf;
using TestSupport::MemoryTree;

const Common::LineTag kCaller = Common::MakeLineTag("caller", "Caller", 7);

// Tagged "Op", unlike kCaller's "Caller", so a check of the head tag can tell a wrapper from the
// error inside it.
Common::Error Code(uint32_t code)
{
    return Common::Error::Create(code, Common::MakeLineTag("host", "Op", 1));
}

struct Holder : Common::ErrorHolder
{
};

// CheckDirError and IsDirOk: end of data is no failure; any other code is wrapped and taken out.
TEST(DirErrors, CheckDirErrorAndIsDirOkFollowTheEndOfDataRule)
{
    struct Case
    {
        // With 0 the holder is never set, which is the plain success case.
        uint32_t held;
        bool throws;
        bool ok;
        // Code still in the holder after the call. End of data stays because nothing was thrown,
        // while a thrown error has been moved out and leaves 0.
        uint32_t leftAfter;
    } cases[] = {
        {0, false, true, 0},
        {File::kEndOfData, false, false, File::kEndOfData},
        {0x40014, true, false, 0},
        {0x7F00001, true, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.held);
        Holder holder;
        if (c.held)
            holder.Set(Code(c.held));
        // Starts false, so the true expected for code 0 can only come from IsDirOk.
        bool ok = false;
        const Common::Error error = ErrorOf([&] { ok = File::IsDirOk(kCaller, holder); });
        EXPECT_EQ(error.Failed(), c.throws);
        if (c.throws)
        {
            EXPECT_EQ(error.Code(), File::kDirOperationFailed);
            // The original code survives as the cause: a held 0x40014 is thrown as
            // kDirOperationFailed with cause 0x40014.
            EXPECT_EQ(error.Cause().Code(), c.held);
            EXPECT_STREQ(error.Head()->tag.function, "Caller");
            EXPECT_EQ(error.Message(), Common::String(Resources::GetText(7408)));
        }
        else
        {
            EXPECT_EQ(ok, c.ok);
        }
        EXPECT_EQ(holder.Get().Code(), c.leftAfter);
    }
}

TEST(DirErrors, ThrowIfErrorHasThreeOutcomes)
{
    // A present result without an error returns and the holder's error is gone.
    {
        Holder holder, result;
        holder.Set(Code(0x40011));
        EXPECT_FALSE(ErrorOf([&] { File::ThrowIfError(&result, holder, kCaller); }).Failed());
        EXPECT_FALSE(holder.Get().Failed());
    }
    // A present result with an error of its own: wrapped.
    {
        Holder holder, result;
        result.Set(Code(0x40014));
        const Common::Error error = ErrorOf([&] { File::ThrowIfError(&result, holder, kCaller); });
        EXPECT_EQ(error.Code(), File::kDirOperationFailed);
        EXPECT_EQ(error.Cause().Code(), 0x40014u);
        // The result's own error is taken out as well, so a second check of the same object would
        // not report it again.
        EXPECT_FALSE(result.Get().Failed());
    }
    // No result: the holder's error unchanged, or a bare wrapper.
    {
        Holder holder;
        holder.Set(Code(0x40013));
        EXPECT_EQ(ErrorOf([&] { File::ThrowIfError(nullptr, holder, kCaller); }).Code(), 0x40013u);
        EXPECT_FALSE(holder.Get().Failed());
        // The call above emptied the holder, so this one has neither a result nor an error to pass
        // on and throws a wrapper without a cause.
        const Common::Error bare = ErrorOf([&] { File::ThrowIfError(nullptr, holder, kCaller); });
        EXPECT_EQ(bare.Code(), File::kDirOperationFailed);
        EXPECT_FALSE(bare.Cause().Failed());
    }
}

TEST(DirErrors, GetDirIteratorOnEmptyFailingAndSilentFolders)
{
    auto tree = MemoryTree::Create();
    tree->Add("empty");
    tree->Add("full");
    tree->Add("full/x", 0, 3);
    tree->Add("badEntry");
    tree->Add("badEntry/x", 0);
    // The failure sits on the entry and not on NewIterator, so opening the iterator is not enough
    // to notice it; GetDirIterator is still expected to throw 0x40014.
    tree->FailEntry("badEntry/x", 0x40014);
    tree->Fail("NewIterator", "failing", {0x40014});
    tree->Add("failing");
    // Code 0 makes the operation fail without leaving an error. GetDirIterator then has to raise
    // kNotFound itself, which the head tag check in the loop confirms.
    tree->Fail("NewIterator", "silent", {0});
    tree->Add("silent");
    auto root = tree->OpenRoot();

    struct Case
    {
        const char16_t* folder;
        uint32_t thrown;
        // Compared only when nothing is thrown. An empty folder still yields an iterator, one that
        // already holds kEndOfData.
        uint32_t iteratorCode;
    } cases[] = {
        {u"empty", 0, File::kEndOfData},
        {u"full", 0, 0},
        {u"failing", 0x40014, 0},
        {u"silent", File::kNotFound, 0},
        {u"badEntry", 0x40014, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(TestSupport::U8(c.folder));
        std::unique_ptr<rio_dir> folder(root->OpenSubdir(c.folder));
        ASSERT_TRUE(folder);
        // Declared after the folder, so it is destroyed before the folder it came from.
        std::unique_ptr<i_dir::iterator> iterator;
        const Common::Error error = ErrorOf([&] { iterator = EndpointBrowsing::GetDirIterator(*folder); });
        EXPECT_EQ(error.Code(), c.thrown);
        EXPECT_FALSE(folder->Get().Failed()); // taken out when thrown
        if (!c.thrown)
        {
            EXPECT_EQ(iterator->Get().Code(), c.iteratorCode);
        }
        if (c.thrown == File::kNotFound)
        {
            EXPECT_STREQ(error.Head()->tag.function, "GetDirIterator");
        }
    }
    // Folders and iterators ended with each pass of the loop, so the root is the last object to
    // release before the live count must be 0.
    root.reset();
    EXPECT_EQ(tree->live, 0);
}

TEST(DirErrors, SetDirectoryPasswordIgnoresTheDefaultControlAnswer)
{
    auto tree = MemoryTree::Create();
    auto root = tree->OpenRoot();
    SetDirectoryPassword(*root, u"share/docs", {u"alice", u"secret"});
    EXPECT_FALSE(root->Get().Failed());
    // Recorded as user, password, path, in that order.
    EXPECT_EQ(tree->passwords, (std::vector<std::string>{"alice", "secret", "share/docs"}));

    // An injected 0x40014 is a real failure: it is thrown unchanged and taken out of the root,
    // unlike the answer to the first call, which raises nothing.
    tree->Fail("IOCTL", "", {0x40014});
    EXPECT_EQ(ErrorOf([&] { SetDirectoryPassword(*root, u"", {u"", u""}); }).Code(), 0x40014u);
    EXPECT_FALSE(root->Get().Failed());
}

TEST(Credentials, ReadsOneRecordAbsentFieldsEmpty)
{
    CredentialTable::TableStore store;
    // The table holds the secret as the UTF-8 bytes C3 A4, and the reader has to return the single
    // character U+00E4.
    EXPECT_EQ(RestApi::GetCredentials(store, "both", 0), (RestApi::Credentials{u"alice", u"p\u00e4ss"}));
    EXPECT_EQ(store.seen, (std::vector<std::string>{"both", "1", "0"}));
    EXPECT_EQ(RestApi::GetCredentials(store, "user-only", 0), (RestApi::Credentials{u"bob", u""}));
    EXPECT_EQ(RestApi::GetCredentials(store, "empty", 0), (RestApi::Credentials{}));
    // An id outside the table makes the store set 0x40011, which the reader throws with the same
    // code.
    EXPECT_EQ(ErrorOf([&] { RestApi::GetCredentials(store, "unknown", 0); }).Code(), 0x40011u);
}

TEST(Credentials, StoreComesFromComponent728ForUlo)
{
    StandIn::ComponentRoot components;
    // Keeps a pointer to the component root, so components added or broken later are seen through
    // this same holder.
    const Runtime::ServiceHolder services(&components);
    // Nothing is registered yet, so this is the answer for an absent component; the fault set at
    // the end gives a different code for one of the wrong type.
    EXPECT_EQ(ErrorOf([&] { RestApi::GetCredentialsStore(services); }).Code(), 0xac0002u);
    auto factory = std::make_shared<CredentialTable::TableFactory>();
    components.Add(728, factory);
    EXPECT_TRUE(RestApi::GetCredentialsStore(services));
    EXPECT_EQ(factory->components, (std::vector<Common::String>{u"ulo"}));
    components.SetFault(728, StandIn::ComponentRoot::Fault::OtherType);
    EXPECT_EQ(ErrorOf([&] { RestApi::GetCredentialsStore(services); }).Code(), 0x17e0019u);
}

} // namespace
