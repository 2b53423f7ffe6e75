/*
 * Checks the logging library from the call that formats a line to the records captured and the
 * bytes on standard error. The LogLines tests set a threshold, log lines or open sections, and
 * then read the records back from the fixture's capture; the previous threshold returns after each
 * test. The remaining tests run in child processes, because they end the process or redirect its
 * standard error, and they report through the exit status. They cover logging during static
 * destruction, and when gathered and urgent lines are written.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/common/safe_assert.h"
#include "ext/include/logging/log.h"
#include "stand_in/log_capture.h"
#include "support/host_process.h"

namespace
{

using StandIn::LogKind;
using StandIn::LogRecord;

// A fixed origin, so that the path, function and line of a record can be compared with known
// values.
constexpr Common::LineTag kTag = Common::MakeLineTag("enterprise/rest_api/common/register", "Register", 42);

// Captures every record at the given threshold and restores the previous one.
class LogLines : public ::testing::Test
{
protected:
    void SetThreshold(int32_t threshold) { StandIn::SetLogLevel(threshold); }
    void TearDown() override { StandIn::SetLogLevel(savedLevel_); }

    StandIn::LogCapture capture;

private:
    // Read while the fixture is constructed, before a test body can change the level. TearDown
    // also runs after a failed ASSERT, so the level does not leak into the next test.
    int32_t savedLevel_ = StandIn::GetLogLevel();
};

TEST_F(LogLines, LineArrivesWithModuleLevelTextAndTag)
{
    ::Logging::LogFormat(4, "rest_api", "%llu: %s", kTag, 17ull, "failed");
    ::Logging::LogFormat(2, "rest_api", "[RestApi] %s %f", LOGGING_TAG(), "GET /x", 12.0);

    const auto records = capture.Records(LogKind::Line);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].module, "rest_api");
    EXPECT_EQ(records[0].level, 4);
    EXPECT_EQ(records[0].text, "17: failed");
    EXPECT_EQ(records[0].path, "enterprise/rest_api/common/register");
    EXPECT_EQ(records[0].function, "Register");
    EXPECT_EQ(records[0].line, 42u);
    EXPECT_EQ(records[1].text, "[RestApi] GET /x 12.000000");
    // LOGGING_TAG() names this source file with its extension, so moving or renaming the file
    // changes the expected path.
    EXPECT_EQ(records[1].path, "tests/core/logging/logging_test.cpp");
}

TEST_F(LogLines, LinesBelowTheThresholdAreNotWritten)
{
    // A level equal to the threshold passes: at 2, level 1 is dropped and level 2 kept; at 4,
    // level 2 is dropped and level 4 kept. That leaves one "duration" and one "failure".
    SetThreshold(2);
    ::Logging::LogFormat(1, "rest_api", "registration", kTag);
    ::Logging::LogFormat(2, "rest_api", "duration", kTag);
    SetThreshold(4);
    ::Logging::LogFormat(2, "rest_api", "duration", kTag);
    ::Logging::LogFormat(4, "rest_api", "failure", kTag);

    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "duration");
    EXPECT_EQ(records[1].text, "failure");
    EXPECT_FALSE(Logging_CheckLevel("rest_api", 3));
    EXPECT_TRUE(Logging_CheckLevel("rest_api", 4));
}

TEST_F(LogLines, NullFormatIsReportedAndNotHandedOn)
{
    const char* format = nullptr;
    // Only the difference counts, since earlier tests in the same process may have raised the
    // counter already.
    const uint64_t before = SafeAssert::ReportCount();
    ::Logging::LogFormat(4, "rest_api", format, kTag);
    ::Logging::LogFormat(4, "rest_api", format, LOGGING_TAG());
    EXPECT_EQ(SafeAssert::ReportCount(), before + 2);
    EXPECT_TRUE(capture.Records().empty());
}

TEST_F(LogLines, SectionWritesEntryAndLeave)
{
    // The sections have level 1, so the threshold must be down to 1 before they are constructed.
    // Each inner block ends a section, whose destructor writes the leave record before the records
    // are read.
    SetThreshold(1);
    {
        ::Logging::Section section("rest_api", 1, kTag);
        section.Enter("Browse %s", "vault");
    }
    {
        ::Logging::Section section("rest_api", 1, kTag);
        section.Enter();
    }

    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].kind, LogKind::EnterSection);
    EXPECT_EQ(records[0].text, "Browse vault");
    EXPECT_EQ(records[0].function, "Register");
    EXPECT_EQ(records[1].kind, LogKind::LeaveSection);
    EXPECT_FALSE(records[1].byException);
    EXPECT_EQ(records[2].kind, LogKind::EnterSection);
    // Enter() without a format still writes a record, with an empty text, so enter and leave stay
    // paired.
    EXPECT_EQ(records[2].text, "");
    EXPECT_EQ(records[3].kind, LogKind::LeaveSection);
}

TEST_F(LogLines, SectionDisabledAtConstructionStaysSilent)
{
    // The level is decided when the section is constructed. Lowering the threshold before Enter()
    // does not switch the section on, so neither an enter nor a leave record appears.
    SetThreshold(2);
    {
        ::Logging::Section section("rest_api", 1, kTag);
        SetThreshold(1);
        section.Enter("late");
    }
    EXPECT_TRUE(capture.Records().empty());
}

TEST_F(LogLines, SectionLeftByAnExceptionSaysSo)
{
    SetThreshold(1);
    try
    {
        ::Logging::Section section("rest_api", 1, kTag);
        section.Enter();
        // Unwinding destroys the section before the handler body runs, so its leave record is
        // there once the exception has been swallowed.
        throw std::runtime_error("out");
    }
    catch (const std::runtime_error&)
    {
    }
    const auto leaves = capture.Records(LogKind::LeaveSection);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_TRUE(leaves[0].byException);
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ"
bool IsUtcTimeWithMilliseconds(const std::string& text)
{
    // A 'd' stands for one digit; the other characters must match themselves. The shape is 24
    // characters long, which is the length the caller cuts off the front of a line.
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
    {
        // std::isdigit is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    }
    return true;
}

TEST_F(LogLines, StandardErrorGetsOneLinePerRecordWithTimeLevelModuleAndText)
{
    StandIn::FlushLog(); // lines of earlier tests go to the real standard error
    ::testing::internal::CaptureStderr();
    ::Logging::LogFormat(4, "rest_api", "first\nsecond", kTag);
    const std::string written = ::testing::internal::GetCapturedStderr();
    // The line break inside the message is expected as a backslash and an 'n', so that one record
    // stays one line.
    const std::string rest = " 4 rest_api: first\\nsecond\n";
    // An ASSERT, because substr(24) below would throw on a text shorter than the time.
    ASSERT_EQ(written.size(), 24 + rest.size()) << written;
    EXPECT_TRUE(IsUtcTimeWithMilliseconds(written.substr(0, 24))) << written;
    EXPECT_EQ(written.substr(24), rest);
}

// Points to a heap object that is not deleted, so the exit handler can still read it after static
// objects are gone.
StandIn::LogCapture* g_exitCapture = nullptr;

// Logs once through the format call and once through the tracer, then expects three records: the
// line logged before the exit and these two. _Exit replaces the status of the exit under way, so 0
// is seen only if this handler ran to its end and found them.
void LogFromExitHandler()
{
    ::Logging::LogFormat(4, "rest_api", "logged from an exit handler", kTag);
    Logging_GetTracer()->TraceMessage(0, 4, 0, 27, u"traced from an exit handler");
    const auto records = g_exitCapture->Records();
    std::_Exit(records.size() == 3 && records[2].text == "traced from an exit handler" ? 0 : 1);
}

TEST(LoggingState, SurvivesStaticDestruction)
{
    // The child asks to exit with 2, while the test expects 0. A handler that did not run, or that
    // crashed, therefore fails the test.
    EXPECT_EXIT(
        {
            std::atexit(LogFromExitHandler); // runs after the statics built below are destroyed
            g_exitCapture = new StandIn::LogCapture;
            ::Logging::LogFormat(4, "rest_api", "first line", kTag);
            std::exit(2);
        },
        ::testing::ExitedWithCode(0),
        "first line\n.*logged from an exit handler\n.*traced from an exit handler");
}

} // namespace

namespace
{

// Standard error of this process, as written so far.
std::string WrittenTo(const std::string& path)
{
    // Opens the file anew on each call, so it sees what has been added since; a file that can't be
    // opened gives an empty string.
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// In a child: checks when lines reach standard error; the exit code names the first check that failed.
void CheckWhenLinesAreWritten()
{
    const std::string path = TestSupport::MakeTempDir() + "/stderr";
    // Standard error goes to a file, so the child can read back at any moment what has really been
    // written.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    ::Logging::LogFormat(2, "rest_api", "gathered", kTag);
    if (WrittenTo(path).find("gathered") != std::string::npos)
        std::_Exit(1); // written by the line's own thread
    // The writer writes it within its period; a loaded machine may delay the writer, not the line's thread.
    for (int wait = 0; wait < 200 && WrittenTo(path).find("gathered") == std::string::npos; ++wait)
        usleep(10 * 1000);
    // The loop above polls up to 200 times with pauses of 10 ms, so the writer has at least two
    // seconds before this counts as a failure.
    if (WrittenTo(path).find("gathered") == std::string::npos)
        std::_Exit(2); // not written by the writer
    ::Logging::LogFormat(2, "rest_api", "before", kTag);
    ::Logging::LogFormat(4, "rest_api", "urgent", kTag);
    // Read without waiting: the level 4 line has to bring out the gathered level 2 line before its
    // own call returns.
    const std::string written = WrittenTo(path);
    const size_t before = written.find("before");
    if (before == std::string::npos || written.find("urgent") < before)
        std::_Exit(3); // an urgent line is written at once, after the lines gathered before it
    // _Exit skips exit handlers and static destructors, so nothing that runs at a normal exit
    // takes part in the result.
    std::_Exit(0);
}

TEST(LogSink, GatheredLinesAreWrittenByTheWriterAndUrgentLinesAtOnce)
{
    EXPECT_EXIT(CheckWhenLinesAreWritten(), ::testing::ExitedWithCode(0), "");
}

TEST(LogSink, GatheredLinesAreWrittenAtExitAndOnAFatalSignal)
{
    // A level 2 line is only gathered, and the child exits right after it, so the text has to come
    // out during the exit itself.
    EXPECT_EXIT(
        {
            ::Logging::LogFormat(2, "rest_api", "written at exit", kTag);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "written at exit");
    // std::abort runs no exit handlers, so here the gathered line has to be written on the way
    // through SIGABRT, and the process must still die of that signal.
    EXPECT_EXIT(
        {
            ::Logging::LogFormat(2, "rest_api", "written on abort", kTag);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "written on abort");
    // A fault the processor raises reaches the handler that was there before, which ends the process.
    // Sanitizers handle faults themselves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_EXIT(
        {
            ::Logging::LogFormat(2, "rest_api", "written on a fault", kTag);
            int* volatile nowhere = nullptr;
            *nowhere = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "written on a fault");
#endif
}

} // namespace
