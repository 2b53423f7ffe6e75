/*
 * Checks what a failed assertion writes, where it goes and whether the process survives, and also
 * covers backtraces, debugger detection and module paths. The policy tests run a function in a
 * child process that sets the environment, reports, and writes what it saw to standard error as
 * tagged text. The parent gets that text through EXPECT_EXIT and parses it or compares it
 * directly. The environment has to be set before the child's first report, because later changes
 * are not read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/module_path.h"
#include "core/common/safe_assert.h"

// The reporter reads its configuration once per process, so every policy runs in a fresh child
// (the threadsafe death-test style re-executes the test binary).

namespace
{

// Built from the arguments "x > 0", "probe.cpp" and 7 that the children pass, so both must change
// together.
const char kMessage[] = "Assertion failed: x > 0, file probe.cpp, line 7";

// Filled in the child and sent to the parent as part of the text on standard error.
std::string g_hookCalls;

void RecordHook(int32_t level, uint16_t facility, uint16_t number, const char* text)
{
    std::ostringstream call;
    // The numbers become part of the tag. Parse searches for "<hook 5 0 27>", so a call with other
    // numbers is not found and fails the case.
    call << "<hook " << level << ' ' << facility << ' ' << number << '>' << text << "</hook>";
    g_hookCalls += call.str();
}

// Null removes the variable, so a value inherited from the parent cannot leak into a case; an
// empty string is a setting of its own.
void SetOrUnset(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::string ReadStream(FILE* file)
{
    std::string content;
    // The redirected standard output shares this file's position, which stands at the end after
    // the writes.
    std::rewind(file);
    char buffer[4096];
    size_t length;
    while ((length = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, length);
    return content;
}

// In the child: configures, reports, then writes what it saw after the live standard error:
// "<stdout>...</stdout>", the hook calls and "<result N>".
[[noreturn]] void ReportInChild(const char* mask, const char* logFile, bool withMessage)
{
    SetOrUnset("PELMORA_SAFE_ASSERT", mask);
    SetOrUnset("PELMORA_SAFE_ASSERT_LOGFILE", logFile);
    SafeAssert::SetTraceHook(&RecordHook);
    FILE* captured = std::tmpfile();
    // Text buffered earlier must leave before the redirection, or it would land in the captured
    // file.
    std::fflush(stdout);
    dup2(fileno(captured), STDOUT_FILENO);

    // The second form has neither expression nor message, which leaves the reporter nothing but
    // the stack to show.
    const bool result = withMessage ? SafeAssert::AssertionFailed("x > 0", "probe.cpp", 7)
                                    : SafeAssert::Report(nullptr, "probe.cpp", 7, nullptr);
    // Moves the reporter's text from the stream buffer into the file before it is read back.
    std::fflush(stdout);
    std::fprintf(stderr, "<stdout>%s</stdout>%s<result %d>", ReadStream(captured).c_str(), g_hookCalls.c_str(),
                 result ? 1 : 0);
    // Ends without exit handlers or destructors, so nothing is written behind the result tag.
    std::_Exit(0);
}

// What the parent recovers from one child. If the child aborted, only err is filled, since the
// tags were never written.
struct Observed
{
    std::string err;
    std::string out;
    std::vector<std::string> hooks;
    std::string result;
};

// Returns the text between two tags, searching from `at`, and moves `at` past the closing tag. It
// becomes npos when either tag is missing.
std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t& at)
{
    const size_t begin = text.find(open, at);
    if (begin == std::string::npos)
        return at = std::string::npos, std::string();
    const size_t end = text.find(close, begin + open.size());
    at = end == std::string::npos ? end : end + close.size();
    // Without a closing tag the length is larger than what remains, so substr returns the rest of
    // the text.
    return text.substr(begin + open.size(), end - begin - open.size());
}

Observed Parse(const std::string& text)
{
    Observed seen;
    const size_t summary = text.find("<stdout>");
    seen.err = text.substr(0, summary);
    // No summary means the child died while reporting; substr above has then taken the whole text.
    if (summary == std::string::npos)
        return seen;
    size_t at = summary;
    seen.out = Between(text, "<stdout>", "</stdout>", at);
    // The loop has its own position, so `at` stays right behind the captured output for the result
    // search below.
    for (size_t hook = at; hook != std::string::npos;)
    {
        const std::string call = Between(text, "<hook 5 0 27>", "</hook>", hook);
        // The search that finds no further call sets the position to npos, and its empty result
        // must not count as a call.
        if (hook != std::string::npos)
            seen.hooks.push_back(call);
    }
    seen.result = Between(text, "<result ", ">", at);
    return seen;
}

// What a stream is expected to hold after one report.
enum class Output
{
    Nothing,
    Line,
    LineAndStack,
    StackOnly,
};

// A stack dump always passes through the C library's start of the program.
bool IsStack(const std::string& text)
{
    // The prefix is enough, as the exact name of the start function differs between C library
    // versions.
    return text.find("__libc_start") != std::string::npos;
}

bool Shows(Output expected, const std::string& text)
{
    const std::string line = std::string(kMessage) + "\n";
    switch (expected)
    {
    case Output::Nothing:
        return text.empty();
    case Output::Line:
        // Full equality, so an unexpected dump or a second line fails the case.
        return text == line;
    case Output::LineAndStack:
        // rfind with position 0 only tests the beginning; what follows the line must be the dump.
        return text.rfind(line, 0) == 0 && IsStack(text.substr(line.size()));
    case Output::StackOnly:
        return IsStack(text) && text.find(kMessage) == std::string::npos;
    }
    return false;
}

// What the trace hook is expected to receive: the message without a line end, and the stack as a
// call of its own.
enum class Hooks
{
    None,
    Text,
    TextThenStack,
    StackOnly,
};

bool Shows(Hooks expected, const std::vector<std::string>& hooks)
{
    switch (expected)
    {
    case Hooks::None:
        return hooks.empty();
    case Hooks::Text:
        return hooks == std::vector<std::string>{kMessage};
    case Hooks::TextThenStack:
        // The line break shows that several frames arrive in a single call and not one call per
        // frame.
        return hooks.size() == 2 && hooks[0] == kMessage && IsStack(hooks[1]) && hooks[1].find('\n') != std::string::npos;
    case Hooks::StackOnly:
        return hooks.size() == 1 && IsStack(hooks[0]);
    }
    return false;
}

// One configuration and its expected effects. A null mask or log file leaves the variable unset.
struct PolicyCase
{
    const char* mask;
    const char* logFile;
    bool withMessage;
    bool aborts;
    // Compared only if the child survives; an aborted one never writes it.
    int result;
    Output err;
    Output out;
    Hooks hooks;
};

const char* Text(const char* value)
{
    return value ? value : "(unset)";
}

TEST(SafeAssertPolicyDeathTest, ActsAsConfigured)
{
    // The directory is expected not to exist, so opening the log fails and the line must appear on
    // standard error instead.
    const char* missingDir = "/nonexistent-safe-assert-dir/log.txt";
    // Numbers are hexadecimal with or without the prefix: "24" acts like "0x24" and "log abort",
    // while "44" gives the line and the stack. An unknown word or wrong case, as in "log verbose"
    // or "Log", silences the report and makes the result 0, as "0" does. A blank mask is silent
    // too but gives 1. "stack" alone shows nothing, because it needs "log" or "event" to carry it.
    // "debug" and "break" have no effect without a debugger.
    const PolicyCase cases[] = {
        {nullptr, nullptr, true, false, 1, Output::LineAndStack, Output::Nothing, Hooks::TextThenStack},
        {"", nullptr, true, false, 1, Output::LineAndStack, Output::Nothing, Hooks::TextThenStack},
        {nullptr, nullptr, false, false, 1, Output::StackOnly, Output::Nothing, Hooks::StackOnly},
        {"0x24", nullptr, true, true, 0, Output::Line, Output::Nothing, Hooks::None},
        {"24", nullptr, true, true, 0, Output::Line, Output::Nothing, Hooks::None},
        {"log abort", nullptr, true, true, 0, Output::Line, Output::Nothing, Hooks::None},
        {"0X0c", nullptr, true, false, 1, Output::Line, Output::Nothing, Hooks::Text},
        {"log  event", nullptr, true, false, 1, Output::Line, Output::Nothing, Hooks::Text},
        {"44", nullptr, true, false, 1, Output::LineAndStack, Output::Nothing, Hooks::None},
        {"event stack", nullptr, true, false, 1, Output::Nothing, Output::Nothing, Hooks::TextThenStack},
        {"log verbose", nullptr, true, false, 0, Output::Nothing, Output::Nothing, Hooks::None},
        {"Log", nullptr, true, false, 0, Output::Nothing, Output::Nothing, Hooks::None},
        {"0", nullptr, true, false, 0, Output::Nothing, Output::Nothing, Hooks::None},
        {"   ", nullptr, true, false, 1, Output::Nothing, Output::Nothing, Hooks::None},
        {"stack", nullptr, true, false, 1, Output::Nothing, Output::Nothing, Hooks::None},
        {"msgbox stack", nullptr, true, false, 1, Output::Nothing, Output::Nothing, Hooks::None},
        {"debug", nullptr, true, false, 1, Output::Nothing, Output::Nothing, Hooks::None},
        {"break", nullptr, true, false, 1, Output::Nothing, Output::Nothing, Hooks::None},
        {"4", "stdout", true, false, 1, Output::Nothing, Output::Line, Hooks::None},
        {"log", "stderr", true, false, 1, Output::Line, Output::Nothing, Hooks::None},
        {"4", missingDir, true, false, 1, Output::Line, Output::Nothing, Hooks::None},
        {"event", "stdout", true, false, 1, Output::Nothing, Output::Nothing, Hooks::Text},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("PELMORA_SAFE_ASSERT=") + Text(c.mask) + " LOGFILE=" + Text(c.logFile) +
                     (c.withMessage ? "" : " without message"));
        // Receives the child's whole standard error. The result is left out for aborting cases.
        const auto matches = [&c](const std::string& text) {
            const Observed seen = Parse(text);
            return Shows(c.err, seen.err) && Shows(c.out, seen.out) && Shows(c.hooks, seen.hooks) &&
                   (c.aborts || seen.result == std::to_string(c.result));
        };
        // The two exit predicates are of different types, so a single call cannot choose between
        // them.
        if (c.aborts)
        {
            EXPECT_EXIT(ReportInChild(c.mask, c.logFile, c.withMessage), testing::KilledBySignal(SIGABRT),
                        testing::Truly(matches));
        }
        else
        {
            EXPECT_EXIT(ReportInChild(c.mask, c.logFile, c.withMessage), testing::ExitedWithCode(0),
                        testing::Truly(matches));
        }
    }
}

// The first shown frame of a report's stack dump is the reporter's caller. Each probe runs below the
// same call site of ProbeCaller, so ProbeCaller's frame line is the same in a direct backtrace (one frame
// deeper: PrintBacktrace itself) and in the report's dump (which must leave out Report and PrintBacktrace).
std::vector<std::string> g_direct;
// Volatile keeps the compiler from assuming the target, so both probes really go through the one
// call in ProbeCaller.
void (*volatile g_probe)() = nullptr;

bool CollectDirect(int, const char* line, void*)
{
    g_direct.push_back(line);
    return true;
}

// Kept out of line because the comparison counts frames, and an inlined probe would shift them by
// one.
__attribute__((noinline)) void BacktraceProbe()
{
    SafeAssert::PrintBacktrace(32, &CollectDirect, nullptr);
    // Code after the call prevents a tail call, which would take this function's frame off the
    // stack. The other two functions need it for the same reason.
    asm volatile("");
}

__attribute__((noinline)) void ReportProbe()
{
    SafeAssert::Report(nullptr, "probe.cpp", 7, nullptr);
    asm volatile("");
}

__attribute__((noinline)) void ProbeCaller()
{
    g_probe();
    asm volatile("");
}

[[noreturn]] void CompareDumpWithBacktraceInChild()
{
    // This mask sends the dump to the hook and leaves standard error alone.
    setenv("PELMORA_SAFE_ASSERT", "event stack", 1);
    SafeAssert::SetTraceHook(&RecordHook);
    g_probe = &BacktraceProbe;
    ProbeCaller();
    g_probe = &ReportProbe;
    ProbeCaller();
    // Parse looks for hook calls only behind a captured-output tag, so an empty one is put in
    // front.
    const Observed seen = Parse("<stdout></stdout>" + g_hookCalls);
    std::vector<std::string> shown;
    // A report without expression and message makes one hook call, the stack.
    if (seen.hooks.size() == 1)
    {
        std::istringstream lines(seen.hooks[0]);
        for (std::string line; std::getline(lines, line);)
            shown.push_back(line);
    }
    // Directly collected frames are PrintBacktrace, BacktraceProbe, ProbeCaller, so the caller has
    // index 2. In the report's dump they are ReportProbe, ProbeCaller, so it has index 1. The size
    // checks keep a short dump from being read past its end.
    const bool callerSecond = shown.size() > 1 && g_direct.size() > 2 && shown[1] == g_direct[2];
    std::fprintf(stderr, "<caller second %d>", callerSecond ? 1 : 0);
    std::_Exit(0);
}

TEST(SafeAssertPolicyDeathTest, StackDumpStartsAtTheReportersCaller)
{
    EXPECT_EXIT(CompareDumpWithBacktraceInChild(), testing::ExitedWithCode(0),
                testing::EndsWith("<caller second 1>"));
}

// Appends to the named file and reports the file's content afterwards.
[[noreturn]] void ReportToFileInChild()
{
    // mkdtemp writes the final name into this array, so it must be writable; rmdir uses the same
    // name later.
    char dir[] = "/tmp/safe-assert-XXXXXX";
    const std::string path = std::string(mkdtemp(dir)) + "/log.txt";
    // The temporary stream closes at the end of the statement, so its text is in the file before
    // the reporter opens it.
    std::ofstream(path) << "earlier\n";
    setenv("PELMORA_SAFE_ASSERT", "log", 1);
    setenv("PELMORA_SAFE_ASSERT_LOGFILE", path.c_str(), 1);
    SafeAssert::AssertionFailed("x > 0", "probe.cpp", 7);
    SafeAssert::AssertionFailed("y", "probe.cpp", 8);
    // Flushes every open output stream, so buffered log text is in the file before it is read.
    std::fflush(nullptr);
    std::ifstream in(path);
    std::fprintf(stderr, "<file>%s</file>", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
    unlink(path.c_str());
    rmdir(dir);
    std::_Exit(0);
}

TEST(SafeAssertPolicyDeathTest, LogFileIsAppendedTo)
{
    // The earlier line must survive and both reports must follow in order, which rules out
    // truncating on open.
    EXPECT_EXIT(ReportToFileInChild(), testing::ExitedWithCode(0),
                testing::StrEq(std::string("<file>earlier\n") + kMessage +
                               "\nAssertion failed: y, file probe.cpp, line 8\n</file>"));
}

// Reports with `mask` and a log file in a fresh directory; tells whether the file was made.
[[noreturn]] void ReportWithNewLogFileInChild(const char* mask)
{
    char dir[] = "/tmp/safe-assert-XXXXXX";
    const std::string path = std::string(mkdtemp(dir)) + "/log.txt";
    setenv("PELMORA_SAFE_ASSERT", mask, 1);
    setenv("PELMORA_SAFE_ASSERT_LOGFILE", path.c_str(), 1);
    SafeAssert::AssertionFailed("x > 0", "probe.cpp", 7);
    const bool made = access(path.c_str(), F_OK) == 0;
    // The file has to go first, since rmdir removes only empty directories.
    unlink(path.c_str());
    rmdir(dir);
    std::fprintf(stderr, "<made %d>", made ? 1 : 0);
    std::_Exit(0);
}

TEST(SafeAssertPolicyDeathTest, OnlyTheWordLogOrTheLogBitOpensTheLogFile)
{
    // "0x8" lacks the log bit 4, while "-1" contains it. "log verbose" makes the file even though,
    // as the policy table shows, that mask writes no report.
    const struct
    {
        const char* mask;
        const char* made;
    } cases[] = {
        {"verbose", "<made 0>"}, {"event verbose", "<made 0>"}, {"log verbose", "<made 1>"},
        {"-1", "<made 1>"},      {"0x8", "<made 0>"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(ReportWithNewLogFileInChild(c.mask), testing::ExitedWithCode(0), testing::EndsWith(c.made))
            << c.mask;
}

[[noreturn]] void UnexpectedErrorInChild(const char* context)
{
    setenv("PELMORA_SAFE_ASSERT", "log", 1);
    SafeAssert::UnexpectedError(ENOENT, "probe.cpp", 9, context);
    std::_Exit(0);
}

TEST(SafeAssertPolicyDeathTest, UnexpectedErrorNamesModuleSourceAndSystemText)
{
    // The message begins with the running binary's file name, so it is looked up and not spelled
    // out.
    const std::string module = Common::GetModuleFileName();
    EXPECT_EXIT(UnexpectedErrorInChild("opening x"), testing::ExitedWithCode(0),
                testing::StrEq(module + ": probe.cpp:9: opening x: Unexpected error: No such file or directory.\n"));
    // Without a context its text and the colon behind it both disappear.
    EXPECT_EXIT(UnexpectedErrorInChild(nullptr), testing::ExitedWithCode(0),
                testing::StrEq(module + ": probe.cpp:9: Unexpected error: No such file or directory.\n"));
}

// Runs `mask` under a tracer (this process) that resumes every trap; the exit code is Report's result,
// plus 10 when at least one trap was taken.
[[noreturn]] void ReportUnderTracer(const char* mask, bool withExpression)
{
    // The process started by the death test becomes the tracer, and its own child does the
    // reporting.
    const pid_t child = fork();
    if (child == 0)
    {
        // Makes the parent the tracer. Codes from 97 up mark a broken setup: 99 if tracing is
        // refused, 98 if the debugger goes unnoticed, 97 if the child is killed.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            std::_Exit(99);
        setenv("PELMORA_SAFE_ASSERT", mask, 1);
        const bool present = SafeAssert::IsDebuggerPresent();
        const bool result = SafeAssert::Report(withExpression ? "x" : nullptr, "probe.cpp", 7, nullptr);
        std::_Exit(present ? (result ? 1 : 0) : 98);
    }
    int traps = 0;
    int status = 0;
    // Each stop is resumed; the first status that is not a stop ends the loop and is evaluated
    // below.
    while (waitpid(child, &status, 0) == child && WIFSTOPPED(status))
    {
        traps += WSTOPSIG(status) == SIGTRAP;
        // The last argument is the signal to deliver. Null suppresses the trap, which would
        // otherwise kill the child.
        ptrace(PTRACE_CONT, child, nullptr, nullptr);
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) + (traps ? 10 : 0) : 97);
}

TEST(SafeAssertPolicyDeathTest, TrapsOnlyWhenADebuggerIsAttached)
{
    // debug traps for assertions only; break traps for any report.
    EXPECT_EXIT(ReportUnderTracer("debug", true), testing::ExitedWithCode(10), "");
    // Code 1 means no trap and a result of true, whereas 10 means a trap was taken and the result
    // was false.
    EXPECT_EXIT(ReportUnderTracer("debug", false), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ReportUnderTracer("break", false), testing::ExitedWithCode(10), "");
    EXPECT_EXIT(ReportUnderTracer("stack", true), testing::ExitedWithCode(1), "");
}

TEST(SafeAssert, NoDebuggerIsSeenWithoutATracer)
{
    // Fails when the test program itself is run under a debugger.
    EXPECT_FALSE(SafeAssert::IsDebuggerPresent());
}

TEST(SafeAssert, ReportCountCountsEveryReport)
{
    const uint64_t before = SafeAssert::ReportCount();
    // The macro returns its condition, and a true one must not raise the count; the last check
    // expects exactly one report from both lines.
    EXPECT_TRUE(SAFE_ASSERT(before == before));
    EXPECT_FALSE(SAFE_ASSERT(before != before));
    EXPECT_EQ(before + 1, SafeAssert::ReportCount());
}

// Receives backtrace lines and decides when to stop. A stopAfter of 1000 never stops a walk
// limited to 64 frames.
struct Collected
{
    std::vector<std::string> lines;
    size_t stopAfter;
};

bool Collect(int index, const char* line, void* data)
{
    auto& collected = *static_cast<Collected*>(data);
    // Indices must count up from 0 without a gap, even where frames are left out of a dump.
    EXPECT_EQ(collected.lines.size(), static_cast<size_t>(index));
    collected.lines.push_back(line);
    return collected.lines.size() < collected.stopAfter;
}

TEST(PrintBacktrace, CallsBackInnermostFirstUntilTold)
{
    Collected all{{}, 1000};
    EXPECT_TRUE(SafeAssert::PrintBacktrace(64, &Collect, &all));
    EXPECT_THAT(all.lines, testing::Contains(testing::HasSubstr("__libc_start")));

    Collected two{{}, 2};
    // False tells that the callback ended the walk; the line on which it did so has still been
    // delivered.
    EXPECT_FALSE(SafeAssert::PrintBacktrace(64, &Collect, &two));
    EXPECT_EQ(2u, two.lines.size());

    Collected limited{{}, 1000};
    // Here the frame limit ends the walk, not the callback.
    SafeAssert::PrintBacktrace(3, &Collect, &limited);
    EXPECT_EQ(3u, limited.lines.size());
}

TEST(PrintBacktrace, FormatsFramesInColumnsWithDemangledNames)
{
    Collected all{{}, 1000};
    SafeAssert::PrintBacktrace(64, &Collect, &all);
    // The C library's frames carry exported names: module, function and offset in aligned columns.
    const testing::Matcher<const std::string&> libcFrame =
        testing::MatchesRegex(".*libc\\.so\\.6 *\\( __libc_start[a-z_]* +\\+ 0x[0-9a-f]+ *\\)  \\[0x[0-9a-f]+\\]");
    // The expression must match a whole line, so the column layout is checked from the module name
    // to the closing bracket.
    EXPECT_THAT(all.lines, testing::Contains(libcFrame));
}

TEST(ModulePath, IsTheAbsolutePathOfTheLoadedFile)
{
    char resolved[4096];
    const ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved);
    ASSERT_GT(length, 0);
    // readlink writes no terminator, so the string is built from the returned length.
    EXPECT_EQ(std::string(resolved, static_cast<size_t>(length)), Common::GetModulePath());
    // This is the test program's own file name, so renaming the binary means changing it here.
    EXPECT_EQ("test_core_diagnostics", Common::GetModuleFileName());
}

TEST(ModulePath, ResolvesRelativeNamesAgainstTheWorkingDirectory)
{
    // The paths need not exist, as the result follows from the text alone. From "/opt/a" two ".."
    // reach the root and further ones stay there. An absolute name ignores the directory, and a
    // relative name with an empty directory gives an empty path.
    const struct
    {
        const char* name;
        const char* cwd;
        const char* expected;
    } cases[] = {
        {"lib/../lib/./x.so", "/opt/a", "/opt/a/lib/x.so"},
        {"./x.so", "/", "/x.so"},
        {"../../../../x.so", "/opt/a", "/x.so"},
        {"/usr//lib/./../lib64/x.so", "/ignored", "/usr/lib64/x.so"},
        {"/../x.so", "", "/x.so"},
        {"lib/x.so", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Common::Detail::AbsoluteModulePath(c.name, c.cwd)) << c.name;
}

} // namespace
