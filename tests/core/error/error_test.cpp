/*
 * Pins down the reference-counted error records: an Error is a handle to a head record, a record
 * may point to a cause, and copied handles share records. The tests build errors from a code, a
 * tag and an optional message, link them with SetCause or AddPosixError, and read codes, messages,
 * properties and counts back along the chain. Much rests on whether a head is shared, since
 * SetCause changes an unshared head in place and clones a shared one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "core/common/error.h"
#include "core/common/optional.h"
#include "core/common/resources.h"

namespace
{

using Common::Error;

const Common::LineTag kTag = Common::MakeLineTag("tests/error", "Test", 10);

// Takes the error by reference because a copy would itself raise the count being measured. An
// error without a record gives 0.
uint64_t RefCount(const Error& error)
{
    return error.Head() ? error.Head()->refcount.load() : 0;
}

TEST(ErrorCreation, CodeZeroGivesTheNoErrorValueWhateverTheMessage)
{
    for (const Error& error : {Error::Create(0, kTag), Error::CreateWithMessage(0, "ignored", kTag),
                               Error::CreateWithWideMessage(0, u"ignored", kTag)})
    {
        EXPECT_EQ(error.Head(), nullptr);
        EXPECT_FALSE(error.Failed());
        EXPECT_EQ(error.Find(0).Head(), nullptr);
    }
}

TEST(ErrorCreation, RecordsCarryCodeTagAndMessage)
{
    const Error narrow = Error::CreateWithMessage(0x2900001, "caf\xe9", kTag);
    ASSERT_NE(narrow.Head(), nullptr);
    EXPECT_EQ(narrow.Code(), 0x2900001u);
    EXPECT_EQ(narrow.Head()->tag.line, 10u);
    EXPECT_STREQ(narrow.Head()->tag.function, "Test");
    EXPECT_EQ(narrow.Message(), u"caf\u00e9"); // bytes widen one to one
    EXPECT_EQ(RefCount(narrow), 1u);

    EXPECT_EQ(Error::CreateWithWideMessage(5, u"wide \u20ac", kTag).Message(), u"wide \u20ac");
    EXPECT_EQ(Error::CreateWithMessage(5, nullptr, kTag).Message(), u"");
    EXPECT_EQ(Error::Create(5, kTag).Message(), u"");
}

TEST(ErrorCreation, InlineMessageIsCopied)
{
    char text[] = "volatile";
    const Error error = Error::CreateWithMessage(7, text, kTag);
    // Both strings have 8 characters, so the new one exactly fills the 9-byte array. A record that
    // pointed at the array would now read "changed!".
    std::strcpy(text, "changed!");
    EXPECT_EQ(error.Message(), u"volatile");
}

TEST(ErrorCreation, LocalisedTextIsReferencedNotCopied)
{
    const char16_t* text = Resources::GetText(4768);
    ASSERT_NE(text, nullptr);
    const Error error = Error::CreateWithWideMessage(0xac0001, text, kTag);
    // The cast is unchecked and valid only because this error was created with a message; a record
    // from plain Create is not known to have the field.
    const auto* record = static_cast<const Common::ErrorInfo::WithMessage*>(error.Head());
    // The record holds the address of the resource text itself, so that text has to outlive every
    // error that refers to it.
    EXPECT_EQ(record->message, reinterpret_cast<uintptr_t>(text));
    EXPECT_EQ(error.Message(), Common::String(text));
}

TEST(ErrorProperties, EveryCoreKindNamesTheModule)
{
    // Adding a POSIX error to an empty Error makes the POSIX record the head, which lets it stand
    // beside the other kinds below.
    Error posix;
    Common::AddPosixError(posix, ENOENT);
    const Error kinds[] = {Error::Create(1, kTag), Error::CreateWithMessage(1, "m", kTag),
                           Error::CreateWithWideMessage(1, u"m", kTag), posix};
    for (const Error& error : kinds)
    {
        const Common::ErrorInfo* record = error.Head();
        EXPECT_STREQ(record->StringProperty("$module"), "korvel_lxa64_43043");
        EXPECT_EQ(record->StringProperty("$MODULE"), nullptr);
        EXPECT_EQ(record->StringProperty("other"), nullptr);
        EXPECT_EQ(record->WideProperty("$module"), nullptr);
    }
    EXPECT_STREQ(kinds[0].Head()->PropertyNames(), "$module");
    EXPECT_STREQ(posix.Head()->PropertyNames(), "code,$module");
    EXPECT_EQ(posix.Head()->IntProperty("code"), ENOENT);
    // Names are case-sensitive, and a missing integer property reads as 0, which a caller cannot
    // tell from a stored 0. Missing string properties give null instead.
    EXPECT_EQ(posix.Head()->IntProperty("Code"), 0);
    EXPECT_EQ(kinds[0].Head()->IntProperty("code"), 0);
}

TEST(ErrorChains, SetCauseOnEmptyErrorTakesTheCause)
{
    const Error cause = Error::CreateWithMessage(0x40011, "missing", kTag);
    Error error;
    error.SetCause(cause);
    EXPECT_EQ(error.Head(), cause.Head());
    // One count for `cause` and one for `error`: the record is shared, not cloned.
    EXPECT_EQ(RefCount(cause), 2u);
}

TEST(ErrorChains, SetCauseOnUnsharedHeadReplacesItsCauses)
{
    Error error = Error::Create(1, kTag);
    // A raw pointer adds no count, so the head stays unshared. Holding a second Error here would
    // make SetCause clone it and the pointer check below fail.
    Common::ErrorInfo* head = error.Head();
    error.SetCause(Error::Create(2, kTag));
    error.SetCause(Error::Create(3, kTag));
    EXPECT_EQ(error.Head(), head); // modified in place
    EXPECT_EQ(error.Cause().Code(), 3u);
    // The second SetCause discards record 2 instead of pushing it down the chain, so nothing
    // follows record 3.
    EXPECT_EQ(error.Cause().Cause().Head(), nullptr);
}

TEST(ErrorChains, SetCauseOnSharedHeadClonesIt)
{
    Error original = Error::CreateWithMessage(1, "head", kTag);
    original.SetCause(Error::Create(2, kTag));
    Error copy = original;
    copy.SetCause(Error::Create(3, kTag));

    EXPECT_NE(copy.Head(), original.Head());
    EXPECT_EQ(copy.Message(), u"head");
    EXPECT_EQ(copy.Cause().Code(), 3u);
    EXPECT_EQ(original.Cause().Code(), 2u); // the other holder sees its chain unchanged
    // The copy let go of the old head when it moved to its clone, so the count went from 2 back to
    // 1.
    EXPECT_EQ(RefCount(original), 1u);
    EXPECT_EQ(RefCount(copy), 1u);
}

TEST(ErrorChains, AddPosixErrorDropsEarlierCauses)
{
    Error error = Error::Create(1, kTag);
    error.SetCause(Error::Create(2, kTag));
    Common::AddPosixError(error, EACCES);
    const Error cause = error.Cause();
    EXPECT_EQ(cause.Code(), Common::kPosixErrorCode);
    EXPECT_EQ(cause.Head()->IntProperty("code"), EACCES);
    EXPECT_EQ(cause.Message(), Common::String(u"Permission denied"));
    EXPECT_STREQ(cause.Head()->tag.function, "AddPosixError");
    EXPECT_EQ(cause.Head()->tag.line, 346u);
    EXPECT_EQ(cause.Cause().Head(), nullptr);

    Error empty;
    Common::AddPosixError(empty, ENOENT);
    EXPECT_EQ(empty.Code(), Common::kPosixErrorCode);
}

TEST(ErrorChains, FindSharesTheFirstMatchingRecord)
{
    Error error = Error::Create(0x2900001, kTag);
    Error middle = Error::Create(0x9A0002, kTag);
    // The inner cause has to be attached before `middle` is shared. After error.SetCause(middle)
    // its head would have two holders, and this call would clone it and leave the chain under
    // `error` one record short.
    middle.SetCause(Error::Create(0x9A0002, kTag));
    error.SetCause(middle);

    const Error found = error.Find(0x9A0002);
    // Two records carry 0x9A0002. The result must be the nearer one, and the same record, not a
    // copy that has lost its place in the chain.
    EXPECT_EQ(found.Head(), error.Head()->cause);
    EXPECT_EQ(error.FindFixedCode().Head(), found.Head());
    EXPECT_EQ(error.Find(0x2900001).Head(), error.Head());
    EXPECT_EQ(error.Find(0x1234).Head(), nullptr);
}

TEST(ErrorChains, ReleaseStopsAtASharedCause)
{
    const Error cause = Error::CreateWithMessage(9, "shared", kTag);
    {
        Error first = Error::Create(1, kTag);
        Error second = Error::Create(2, kTag);
        first.SetCause(cause);
        second.SetCause(cause);
        // Three holders: the local handle and the heads of `first` and `second`. Each chain drops
        // one count at the end of the block, and the record survives on the last.
        EXPECT_EQ(RefCount(cause), 3u);
    }
    EXPECT_EQ(RefCount(cause), 1u);
    EXPECT_EQ(cause.Message(), u"shared");
}

TEST(ErrorChains, ThrownErrorsShareTheirRecord)
{
    const Error error = Error::CreateWithMessage(0x2900002, "bad", kTag);
    try
    {
        Common::ThrowError(error);
    }
    catch (const Error& caught)
    {
        EXPECT_EQ(caught.Head(), error.Head());
        // One count for `error` and one for the exception object, since catching by reference adds
        // none. The exception object is destroyed when the handler ends, which brings the count
        // back to 1.
        EXPECT_EQ(RefCount(error), 2u);
    }
    EXPECT_EQ(RefCount(error), 1u);
}

TEST(ErrorChains, CopiesOnManyThreadsKeepTheCountExact)
{
    const Error error = Error::Create(3, kTag);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&error] {
            for (int i = 0; i < 10000; ++i)
            {
                // 8 threads make 10,000 copies each, so 80,000 increments must be matched by as
                // many decrements. The move hands its count over without touching the total, and
                // an update lost between threads would leave a final count other than 1.
                Error copy = error;
                Error moved = std::move(copy);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(RefCount(error), 1u);
}

TEST(ErrorChains, OutOfMemoryRecordIsNeverFreed)
{
    Common::ErrorInfo* record = Common::ErrorInfo::OutOfMemory();
    EXPECT_EQ(record->code, Common::kOutOfMemoryCode);
    const uint64_t before = record->refcount.load();
    {
        // Adopt takes over an existing count, so one is added for it first. With the one from
        // `copy` that makes two, and the two releases at the end of the block restore `before`.
        record->AddRef();
        Error held = Error::Adopt(record);
        Error copy = held;
        EXPECT_EQ(held.Message(), u"");
    }
    EXPECT_EQ(record->refcount.load(), before);
}

TEST(ErrorHolderTest, TakeMovesTheErrorOut)
{
    Common::ErrorHolder holder;
    holder.Set(Error::Create(0x40002, kTag));
    const Error taken = holder.Take();
    EXPECT_EQ(taken.Code(), 0x40002u);
    // A count of 1 shows that the holder gave up its reference instead of keeping a second one.
    EXPECT_EQ(RefCount(taken), 1u);
    EXPECT_FALSE(holder.Get().Failed());
}

TEST(OptionalTest, AbsentValueThrowsWithTheLocalisedMessage)
{
    const Common::Optional<int> present(5);
    EXPECT_EQ(present.Get(), 5);
    const Common::Optional<int> absent;
    try
    {
        absent.Get();
        // Reached only if Get returns, so a missing exception cannot pass unnoticed.
        FAIL() << "no throw";
    }
    catch (const Error& error)
    {
        EXPECT_EQ(error.Code(), 0xac0001u);
        EXPECT_EQ(error.Message(), Common::String(Resources::GetText(4768)));
        EXPECT_EQ(error.Head()->tag.line, 64u);
    }
}

} // namespace
