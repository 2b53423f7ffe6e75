/*
 * Reports failed checks and unexpected system errors by running the actions whose bits are set in
 * a mask. AssertionFailed and UnexpectedError build a text and pass it to Report, which sends it
 * to the log stream and the trace hook, adds a stack dump through PrintBacktrace and
 * WriteStackLine, and may then trap or abort. The mask and the log stream are settled on the first
 * use of Config, from environment variables, while the hook can be replaced at any time.
 */
#include "core/common/safe_assert.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/breakpoint.h"
#include "core/common/module_path.h"
#include "core/common/safe_close.h"

namespace SafeAssert
{
namespace
{

enum Action : uint64_t
{
    kBreak = 1,
    kMsgbox = 2,
    kLog = 4,
    kEvent = 8,
    kDebug = 16,
    kAbort = 32,
    kStack = 64,
};

constexpr uint64_t kDefaultMask = kMsgbox | kLog | kEvent | kStack;
constexpr uint64_t kOutputActions = kMsgbox | kLog | kEvent;
// All bits set, so it absorbs whatever is combined with it: one unknown word among valid ones
// still disables reporting.
constexpr uint64_t kDisabled = ~uint64_t{0};
constexpr size_t kMaxWordText = 127;

constexpr int32_t kHookLevel = 5;
constexpr uint16_t kHookFacility = 0;
constexpr uint16_t kHookNumber = 27;

constexpr int kStackFrames = 32;
// Report and PrintBacktrace; neither is ever inlined, so the count holds in every build type.
constexpr int kReporterFrames = 2;

std::atomic<uint64_t> g_reports{0};
std::atomic<TraceHookFunction> g_hook{nullptr};

struct Configuration
{
    uint64_t mask = kDefaultMask;
    std::atomic<FILE*> output{stderr};
    FILE* file = nullptr;
};

Configuration& Config();

// Exit handler: later reports go to standard error.
void CloseLogFile()
{
    Configuration& config = Config();
    // Switched before the close, so that a report which loads the stream from here on does not get
    // the one being closed.
    config.output.store(stderr);
    Common::SafeFclose(config.file);
}

void ChooseLogOutput(Configuration& config)
{
    const char* name = std::getenv("PELMORA_SAFE_ASSERT_LOGFILE");
    if (!name || std::strcmp(name, "stderr") == 0)
        return;
    if (std::strcmp(name, "stdout") == 0)
    {
        config.output.store(stdout);
        return;
    }
    config.file = std::fopen(name, "a");
    // A file that cannot be opened leaves standard error in place.
    if (!config.file)
        return;
    config.output.store(config.file);
    std::atexit(&CloseLogFile);
}

// A hexadecimal number (after a "0x" anywhere) other than 0 that takes the whole value.
bool ReadNumberForm(const char* value, uint64_t& mask)
{
    const char* start = std::strstr(value, "0x") || std::strstr(value, "0X") ? value + 2 : value;
    char* end = nullptr;
    const long number = std::strtol(start, &end, 16);
    // Parsing stops at the first character that is no hexadecimal digit, so "break" stops at its r
    // and goes on to the word form. "0" is refused as well and, being no known word, ends up
    // disabling reporting.
    if (*end != '\0' || number == 0)
        return false;
    mask = static_cast<uint64_t>(number);
    return true;
}

uint64_t WordBit(const std::string& word)
{
    static const struct
    {
        const char* word;
        uint64_t bit;
    } kWords[] = {{"break", kBreak}, {"msgbox", kMsgbox}, {"log", kLog},     {"event", kEvent},
                  {"debug", kDebug}, {"abort", kAbort},   {"stack", kStack}};
    for (const auto& entry : kWords)
    {
        if (word == entry.word)
            return entry.bit;
    }
    return kDisabled;
}

// Space-separated action words; an unknown word disables reporting. `log` tells whether "log" occurred.
uint64_t ReadWordForm(const char* value, bool& log)
{
    const std::string text(value, strnlen(value, kMaxWordText));
    uint64_t mask = 0;
    size_t begin = 0;
    while (begin < text.size())
    {
        size_t end = text.find(' ', begin);
        if (end == std::string::npos)
            end = text.size();
        // Two spaces in a row give an empty word, which must not reach WordBit, where it would
        // count as unknown.
        if (end > begin)
        {
            const std::string word = text.substr(begin, end - begin);
            log = log || word == "log";
            mask |= WordBit(word);
        }
        begin = end + 1;
    }
    // A value of spaces alone gives 0: reports are still counted but take no action.
    return mask;
}

Configuration* LoadConfiguration()
{
    auto* config = new Configuration; // never freed: reports may come from exit handlers
    const char* value = std::getenv("PELMORA_SAFE_ASSERT");
    // The default mask contains the log bit, yet the log file variable is not consulted on this
    // path; the output stays standard error.
    if (!value || !*value)
        return config;
    // The number form chooses the log output by its log bit, the word form only by the word "log".
    bool log = false;
    if (ReadNumberForm(value, config->mask))
        log = (config->mask & kLog) != 0;
    else
        config->mask = ReadWordForm(value, log);
    if (log)
        ChooseLogOutput(*config);
    return config;
}

Configuration& Config()
{
    // The first caller loads the configuration while others wait, so later changes to the
    // environment have no effect.
    static Configuration* config = LoadConfiguration();
    return *config;
}

void CallHook(const char* text)
{
    // Loaded once, so that the pointer tested is the pointer called even if SetTraceHook runs in
    // between.
    if (TraceHookFunction hook = g_hook.load())
        hook(kHookLevel, kHookFacility, kHookNumber, text);
}

// Travels through PrintBacktrace's data pointer. The log gets its lines one by one, while the hook
// gets a single text, for which they are gathered in `joined`.
struct StackDump
{
    uint64_t mask;
    FILE* output;
    std::string joined;
};

bool WriteStackLine(int index, const char* line, void* data)
{
    auto& dump = *static_cast<StackDump*>(data);
    // Index 0 is PrintBacktrace and index 1 is Report, so the first line kept is index 2, the
    // caller of Report. A further function between the two would need a higher kReporterFrames.
    if (index < kReporterFrames)
        return true;
    if (dump.mask & kLog)
        std::fprintf(dump.output, "%s\n", line);
    if ((dump.mask & kEvent) && g_hook.load())
    {
        if (!dump.joined.empty())
            dump.joined += '\n';
        dump.joined += line;
    }
    return true;
}

// Traps when a debugger is attached; true when it did.
bool TrapIntoDebugger()
{
    if (!IsDebuggerPresent())
        return false;
    Common::BreakpointTrap();
    return true;
}

std::string Demangle(const std::string& name)
{
    int status = -1;
    char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    // A name that is not a mangled C++ name, such as that of a C function, is returned as it came.
    std::string result = status == 0 && demangled ? demangled : name;
    std::free(demangled);
    return result;
}

// "module(function+offset) [address]" in aligned columns with the function demangled.
std::string FormatFrame(const std::string& line)
{
    char buffer[4096];
    const size_t open = line.rfind('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
    {
        std::snprintf(buffer, sizeof buffer, "%-40s", line.c_str());
        return buffer;
    }
    const size_t plus = line.rfind('+');
    // A plus sign counts only between the parentheses; in "libstdc++.so(name)" the last one
    // belongs to the module name.
    const bool hasOffset = plus != std::string::npos && plus > open && plus < close;
    const std::string module = line.substr(0, open);
    // For "lib.so(_Z3foov+0x1a) [0x7f]" the part between the parenthesis and the plus sign is
    // "_Z3foov", which becomes "foo()".
    const std::string function = Demangle(line.substr(open + 1, (hasOffset ? plus : close) - open - 1));
    const std::string rest = line.substr(close + 1);
    if (hasOffset)
    {
        const std::string offset = line.substr(plus + 1, close - plus - 1);
        std::snprintf(buffer, sizeof buffer, "%-30s ( %-40s  + %-6s) %s", module.c_str(), function.c_str(),
                      offset.c_str(), rest.c_str());
    }
    else
    {
        std::snprintf(buffer, sizeof buffer, "%-30s ( %-40s    %-6s) %s", module.c_str(), function.c_str(), "",
                      rest.c_str());
    }
    return buffer;
}

} // namespace

__attribute__((noinline)) bool Report(const char* expression, const char* /*file*/, int /*line*/,
                                      const char* message)
{
    // Counted before the mask is looked at, so disabled reports are included in ReportCount.
    g_reports.fetch_add(1, std::memory_order_relaxed);
    const Configuration& config = Config();
    const uint64_t mask = config.mask;
    // Must come before the bit tests: with all bits set, the disabled mask would otherwise run
    // each action, abort included.
    if (mask == kDisabled)
        return false;
    FILE* output = config.output.load();
    if (message)
    {
        if (mask & kLog)
            std::fprintf(output, "%s\n", message);
        if (mask & kEvent)
            CallHook(message);
    }
    // A dump needs somewhere to go, so the stack bit alone does not cause a walk.
    if ((mask & kStack) && (mask & kOutputActions))
    {
        // Taken here, not in a helper, so that the frames left out are exactly this one and PrintBacktrace.
        StackDump dump{mask, output, {}};
        PrintBacktrace(kStackFrames, &WriteStackLine, &dump);
        if (!dump.joined.empty())
            CallHook(dump.joined.c_str());
    }
    // The debug bit traps only for reports with an expression; UnexpectedError passes none, so
    // there only the break bit can trap. A trap taken ends the report before the abort action,
    // while without a debugger the abort still applies.
    if ((mask & kDebug) && expression)
    {
        if (TrapIntoDebugger())
            return false;
    }
    else if ((mask & kBreak) && TrapIntoDebugger())
    {
        return false;
    }
    if (mask & kAbort)
        std::abort();
    return true;
}

bool AssertionFailed(const char* expression, const char* file, int32_t line)
{
    char text[540];
    const int length = std::snprintf(text, sizeof text, "Assertion failed: %s, file %s, line %d",
                                     expression ? expression : "", file ? file : "", line);
    // A text too long for the buffer is cut and still reported. Only a formatting error drops it,
    // and the other actions then run without a message.
    return Report(expression, file, line, length < 0 ? nullptr : text);
}

void UnexpectedError(int error, const char* file, uint32_t line, const char* context)
{
    char reason[256];
    // This is the GNU variant, which may return a pointer to a text outside `reason`, so the
    // result is used and not the buffer.
    const char* errorText = strerror_r(error, reason, sizeof reason);
    char text[4096];
    const int length = std::snprintf(text, sizeof text, "%s: %s:%u: %s%sUnexpected error: %s.",
                                     Common::GetModuleFileName().c_str(), file ? file : "", line,
                                     context ? context : "", context ? ": " : "", errorText);
    Report(nullptr, file, static_cast<int>(line), length < 0 ? nullptr : text);
}

__attribute__((noinline)) bool PrintBacktrace(int maxFrames, BacktraceLineCallback callback, void* data)
{
    if (maxFrames <= 0 || !callback)
        return false;
    // A sanitizer's interceptor of backtrace adds frames of its own before this function's; they are
    // dropped, so that index 0 is always this function. The frame after it is its caller's.
    constexpr int kSpareFrames = 8;
    std::vector<void*> frames(static_cast<size_t>(maxFrames) + kSpareFrames);
    int count = backtrace(frames.data(), maxFrames + kSpareFrames);
    int first = 0;
    // The return address marks the caller's frame, and the one before it is this function. With
    // two extra frames in front the caller is found at 3 and `first` becomes 2; without a match it
    // stays 0.
    void* const caller = __builtin_return_address(0);
    for (int i = 1; i < count; ++i)
    {
        if (frames[i] == caller)
        {
            first = i - 1;
            break;
        }
    }
    // The spare frames may leave more than was asked for: 40 captured with `first` at 2 leaves 38,
    // cut to 32 for Report.
    count = std::min(count - first, maxFrames);
    char** symbols = count > 0 ? backtrace_symbols(frames.data() + first, count) : nullptr;
    if (!symbols)
        return false;
    bool answer = false;
    for (int i = 0; i < count; ++i)
    {
        answer = callback(i, FormatFrame(symbols[i]).c_str(), data);
        if (!answer)
            break;
    }
    // backtrace_symbols returns one allocation that also holds the strings, so a single free
    // releases them all.
    std::free(symbols);
    return answer;
}

bool IsDebuggerPresent()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char status[1025];
    // One byte is kept for the terminator that strstr needs. Only the first 1024 bytes are
    // searched, and a file that cannot be read counts as no debugger.
    const ssize_t length = read(fd, status, sizeof status - 1);
    Common::SafeClose(fd);
    if (length <= 0)
        return false;
    status[length] = '\0';
    const char* field = std::strstr(status, "TracerPid:");
    return field && std::strtol(field + std::strlen("TracerPid:"), nullptr, 10) != 0;
}

void SetTraceHook(TraceHookFunction hook)
{
    g_hook.store(hook);
}

uint64_t ReportCount()
{
    return g_reports.load(std::memory_order_relaxed);
}

} // namespace SafeAssert
