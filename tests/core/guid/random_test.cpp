/*
 * Tests the random source at two levels: FillFrom with Device objects aimed at a temporary file or
 * a missing path, and Fill with the devices of the process itself. The known file contents show
 * which bytes came from the device and which from the fallback. When the device runs short or is
 * missing, an ordinary request still succeeds, whereas a strong one (last argument true) fails.
 * The closing at exit is tested in a child process, because it ends in an abort.
 */
#include "core/common/random.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/common/safe_assert.h"

namespace
{

using Common::Random::Device;
using Common::Random::FillFrom;

// A regular file standing in for a random device: 64 known bytes, then the end of data.
class RandomDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkstemp replaces the X's in place, so the name must be a writable array.
        char name[] = "/tmp/random_device_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        path_ = name;
        // The values run 3, 10, 17 and so on modulo 256. As 7 is odd, all 64 differ, and bytes
        // read from a wrong offset cannot match.
        for (int i = 0; i < 64; ++i)
            content_.push_back(uint8_t(i * 7 + 3));
        ASSERT_EQ(ssize_t(content_.size()), write(fd, content_.data(), content_.size()));
        close(fd);
    }

    void TearDown() override { unlink(path_.c_str()); }

    std::string path_;
    std::vector<uint8_t> content_;
};

TEST_F(RandomDeviceTest, ReadsTheDeviceUntilTheLengthIsFilled)
{
    Device device(path_.c_str());
    std::vector<uint8_t> buffer(40, 0);
    EXPECT_TRUE(FillFrom(device, buffer.data(), 0, true));
    EXPECT_TRUE(FillFrom(device, buffer.data(), 40, true));
    // The empty request read nothing: the first request got the first bytes.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), content_.begin()));
    // Continues at offset 40, which shows that the descriptor stays open between calls; 40 + 24
    // uses up the file exactly.
    EXPECT_TRUE(FillFrom(device, buffer.data(), 24, true));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 24, content_.begin() + 40));
    EXPECT_GE(device.fd, 0);
    // FillFrom leaves the descriptor open in the device, so the test has to close it.
    close(device.fd);
}

TEST_F(RandomDeviceTest, EndOfDataFallsBackForTheBytesNotFilled)
{
    Device ordinary(path_.c_str());
    std::vector<uint8_t> buffer(100, 0);
    const uint64_t before = SafeAssert::ReportCount();
    // Of the 100 bytes asked for, 64 come from the file and the other 36 from the fallback. The
    // shortage is reported once, and the bytes already read are kept.
    EXPECT_TRUE(FillFrom(ordinary, buffer.data(), uint32_t(buffer.size()), false));
    EXPECT_EQ(before + 1, SafeAssert::ReportCount());
    EXPECT_TRUE(std::equal(content_.begin(), content_.end(), buffer.begin()));
    close(ordinary.fd);

    // A new Device opens the file again and so starts at its first byte.
    Device strong(path_.c_str());
    EXPECT_FALSE(FillFrom(strong, buffer.data(), uint32_t(buffer.size()), true));
    close(strong.fd);
}

TEST(RandomTest, MissingDeviceReportsOnEveryCall)
{
    Device ordinary("/nonexistent/urandom");
    uint8_t buffer[256] = {};
    const uint64_t before = SafeAssert::ReportCount();
    EXPECT_TRUE(FillFrom(ordinary, buffer, sizeof buffer, false));
    EXPECT_TRUE(FillFrom(ordinary, buffer, sizeof buffer, false));
    EXPECT_EQ(before + 2, SafeAssert::ReportCount());
    EXPECT_TRUE(std::any_of(std::begin(buffer), std::end(buffer), [](uint8_t b) { return b != 0; }));
    EXPECT_LT(ordinary.fd, 0);

    Device strong("/nonexistent/random");
    EXPECT_FALSE(FillFrom(strong, buffer, sizeof buffer, true));
    // A request for no bytes fails as well when the device cannot be opened.
    EXPECT_FALSE(FillFrom(strong, buffer, 0, true));
    EXPECT_EQ(before + 4, SafeAssert::ReportCount());
}

TEST(RandomTest, ProcessDevicesFillBothKindsOfRequest)
{
    for (bool strong : {false, true})
    {
        uint8_t first[32] = {};
        uint8_t second[32] = {};
        const uint64_t before = SafeAssert::ReportCount();
        EXPECT_TRUE(Common::Random::Fill(first, sizeof first, strong));
        EXPECT_TRUE(Common::Random::Fill(second, sizeof second, strong));
        EXPECT_EQ(before, SafeAssert::ReportCount());
        // Two independent 32-byte draws are equal with a chance of 1 in 2^256.
        EXPECT_FALSE(std::equal(std::begin(first), std::end(first), std::begin(second)));
    }
}

// Closes the descriptor the process opened on the path behind the random source's back, then exits.
[[noreturn]] void ExitAfterClosingDevice(const char* device)
{
    uint8_t buffer[16];
    // Makes the process open its device first, so that there is a descriptor to find.
    Common::Random::Fill(buffer, sizeof buffer, false);
    DIR* fds = opendir("/proc/self/fd");
    while (const dirent* entry = fds ? readdir(fds) : nullptr)
    {
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // The entries are links named after descriptor numbers. readlink adds no terminating zero,
        // hence the zeroed buffer and the size reduced by one; "." and ".." are not links and fail
        // here.
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target) == device)
            close(std::atoi(entry->d_name));
    }
    // std::exit runs the exit-time cleanup, which then closes the same descriptor a second time.
    std::exit(0);
}

TEST(RandomDeathTest, DevicesAreClosedAtExitThroughTheSafeClose)
{
    // With the close policy unset, closing a descriptor that is no longer open aborts.
    unsetenv("PELMORA_SAFE_CLOSE");
    // The statement runs in a child process, which inherits the environment changed above; the
    // abort leaves the test process running.
    EXPECT_EXIT(ExitAfterClosingDevice("/dev/urandom"), testing::KilledBySignal(SIGABRT), "");
}

} // namespace
