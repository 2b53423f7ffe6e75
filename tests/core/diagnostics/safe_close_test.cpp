/*
 * Checks what happens when closing a descriptor or stream fails, and how the mutex treats an
 * unlock by a thread that does not hold it. The close policy comes from an environment variable,
 * so the parent sets it before starting a death-test child, which inherits it, makes one close
 * fail and answers through its exit status or the signal that ends it. The mutex tests compare the
 * count of reported assertions in this process, or match the stderr text of a child.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/common/safe_assert.h"
#include "core/common/safe_close.h"
#include "core/common/unix/mutex.h"

namespace
{

// Far above anything the test process opens.
constexpr int kNotOpen = 1000;

// Unlocking from a thread that does not own the mutex is the misuse under test; the thread sanitizer
// reports it as an error of its own.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "deliberate non-owner unlock"
#else
// GTEST_SKIP returns from the enclosing function, so the macro has to stand in the test body
// itself, ahead of the first unlock by a non-owner.
#define SKIP_UNDER_THREAD_SANITIZER() (void)0
#endif

enum class Closing
{
    BadDescriptor,
    FailingStream,
};

// Exits 0 when the close returned the failure to its caller.
[[noreturn]] void CloseInChild(Closing what)
{
    bool returned = false;
    if (what == Closing::BadDescriptor)
    {
        // The caller must get -1 and still find the errno of the failed close, so whatever
        // SafeClose does about the failure may not overwrite it.
        returned = Common::SafeClose(kNotOpen) == -1 && errno == EBADF;
    }
    else
    {
        FILE* full = std::fopen("/dev/full", "w");
        std::fputs("lost", full); // the flush in fclose fails with ENOSPC
        returned = Common::SafeFclose(full) == EOF;
    }
    // _Exit runs no atexit handlers or static destructors, so the close result alone decides the
    // status.
    std::_Exit(returned ? 0 : 1);
}

// The policy is fixed when the library loads, so each value is tried in a freshly started child.
class ScopedCloseEnv
{
public:
    explicit ScopedCloseEnv(const char* value)
    {
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
    }
    ~ScopedCloseEnv() { unsetenv(kName); }

private:
    static constexpr const char* kName = "PELMORA_SAFE_CLOSE";
};

enum class Outcome
{
    Returns,
    Aborts,
    Traps,
};

TEST(SafeCloseDeathTest, FailedCloseFollowsThePolicyReadAtLoad)
{
    // The rows pin down the matching: a word counts anywhere in the value ("please abort" aborts),
    // its case matters ("ABORT" returns), and break wins over abort when both are present. An
    // unset variable aborts, while the unknown word "ignore" lets the close return.
    const struct
    {
        const char* value;
        Outcome outcome;
    } cases[] = {
        {nullptr, Outcome::Aborts},    {"abort", Outcome::Aborts},      {"please abort", Outcome::Aborts},
        {"break", Outcome::Traps},     {"abort,break", Outcome::Traps}, {"ignore", Outcome::Returns},
        {"", Outcome::Returns},        {"ABORT", Outcome::Returns},
    };
    for (const auto& c : cases)
    {
        for (Closing what : {Closing::BadDescriptor, Closing::FailingStream})
        {
            SCOPED_TRACE(std::string("PELMORA_SAFE_CLOSE=") + (c.value ? c.value : "(unset)") +
                         (what == Closing::BadDescriptor ? " close" : " fclose"));
            // Must be in place before EXPECT_EXIT starts the child, and is built anew for each
            // close so that no value leaks into the next round.
            ScopedCloseEnv env(c.value);
            switch (c.outcome)
            {
            case Outcome::Returns:
                EXPECT_EXIT(CloseInChild(what), testing::ExitedWithCode(0), "");
                break;
            case Outcome::Aborts:
                EXPECT_EXIT(CloseInChild(what), testing::KilledBySignal(SIGABRT), "");
                break;
            case Outcome::Traps:
                EXPECT_EXIT(CloseInChild(what), testing::KilledBySignal(SIGTRAP), "");
                break;
            }
        }
    }
}

TEST(SafeClose, ClosesOpenDescriptorsAndStreams)
{
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, Common::SafeClose(fd));
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));

    FILE* stream = std::fopen("/dev/null", "w");
    ASSERT_NE(nullptr, stream);
    std::fputs("kept", stream);
    EXPECT_EQ(0, Common::SafeFclose(stream));
}

TEST(Mutex, OwnerRelocksAndOnlyTheOwnerUnlocks)
{
    SKIP_UNDER_THREAD_SANITIZER();
    Common::Mutex mutex;
    ASSERT_EQ(0, mutex.Lock());
    ASSERT_EQ(0, mutex.Lock());
    mutex.Unlock();

    // The count belongs to the whole process, so it is compared with an earlier reading and not
    // with zero.
    const uint64_t before = SafeAssert::ReportCount();
    std::thread([&] { mutex.Unlock(); }).join(); // still held once by this thread
    EXPECT_EQ(before + 1, SafeAssert::ReportCount());

    // The foreign unlock must leave the depth at 1. Had it dropped to 0, this unlock would be one
    // by a non-owner too, and the last check would see before + 2.
    mutex.Unlock();
    std::thread([&] {
        EXPECT_EQ(0, mutex.Lock());
        mutex.Lock();
        mutex.Unlock();
        mutex.Unlock();
    }).join();
    EXPECT_EQ(before + 1, SafeAssert::ReportCount());
}

[[noreturn]] void UnlockUnownedInChild()
{
    // Set before the first failing assertion in the child. With "log" the failed check returns,
    // and status 0 proves that Unlock came back.
    setenv("PELMORA_SAFE_ASSERT", "log", 1);
    static Common::Mutex mutex;
    mutex.Unlock();
    std::_Exit(0);
}

TEST(MutexDeathTest, UnlockByNonOwnerIsReportedAndReturns)
{
    SKIP_UNDER_THREAD_SANITIZER();
    // The expected text stops before the line number, so edits that move the assertion within
    // mutex.cpp do not break the test.
    EXPECT_EXIT(UnlockUnownedInChild(), testing::ExitedWithCode(0),
                testing::StartsWith("Assertion failed: ret == 0 && \"Probably unlock from non-owner thread!\", "
                                    "file core/common/unix/mutex.cpp, line "));
}

} // namespace
