// The host's logging library: one line per record on standard error (gathered and written by one
// writer), a level threshold and a capture.
#include <pthread.h>
#include <signal.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "core/common/error.h"
#include "logging/logging_api.h"
#include "stand_in/log_capture.h"

namespace StandIn
{
namespace
{

// Written under this module when a trace event names none.
constexpr const char* kTraceModule = "trace";

class HostTracer : public Logging::Tracer
{
public:
    void TraceMessage(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                      const char16_t* text) override;
    void TraceData(int64_t source, int32_t level, uint16_t facility, uint16_t number, const char16_t* text,
                   uint64_t value, uint32_t extra) override;
    void TraceError(const char* module, int32_t level, const Common::Error& error) override;
};

// Lines from this level up are written at once, with everything before them.
constexpr int64_t kUrgentLevel = 4;
// How often the writer writes what has gathered, and how much may gather before a line's thread writes.
constexpr auto kWriterPeriod = std::chrono::milliseconds(50);
constexpr size_t kPendingLimit = 64 * 1024;

struct LogState
{
    std::mutex mutex; // guards pending, the captures and the writer's state
    std::atomic<int32_t> threshold{2};
    std::vector<LogCapture*> captures;
    HostTracer tracer;
    std::string pending;        // lines not yet written to standard error
    bool writerRunning = false; // in this process (a forked child has none)
    bool started = false;       // exit and fatal-signal handlers installed
    bool direct = false;        // at exit: every line is written at once
    std::mutex output;          // held while writing, so lines reach standard error in order
};

// Never destroyed: the add-on logs from exit handlers.
LogState& State()
{
    static auto* state = new LogState;
    return *state;
}

uint64_t NowNanoseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
}

void AppendTimeText(std::string& out, uint64_t nanoseconds)
{
    const time_t seconds = static_cast<time_t>(nanoseconds / 1000000000u);
    // The date and time of day change once a second: each thread keeps the last one written.
    thread_local time_t lastSeconds = -1;
    thread_local char text[40];
    thread_local size_t length = 0;
    if (seconds != lastSeconds)
    {
        struct tm parts;
        gmtime_r(&seconds, &parts);
        length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
        lastSeconds = seconds;
    }
    const unsigned milliseconds = static_cast<unsigned>(nanoseconds / 1000000u % 1000u);
    const char fraction[] = {'.', static_cast<char>('0' + milliseconds / 100), static_cast<char>('0' + milliseconds / 10 % 10),
                             static_cast<char>('0' + milliseconds % 10), 'Z'};
    out.append(text, length);
    out.append(fraction, sizeof fraction);
}

std::string Utf8(const char16_t* text)
{
    if (!text)
        return std::string();
    const auto* units = reinterpret_cast<const UChar*>(text);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(nullptr, 0, &length, units, -1, 0xFFFD, nullptr, &status);
    std::string out(static_cast<size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), length, &length, units, -1, 0xFFFD, nullptr, &status);
    return U_SUCCESS(status) ? out : std::string();
}

std::string Formatted(const char* format, va_list* arguments)
{
    if (!format)
        return std::string();
    va_list copy;
    char small[512];
    va_copy(copy, *arguments);
    const int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length <= 0)
        return std::string();
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length) + 1, '\0');
    va_copy(copy, *arguments);
    std::vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.pop_back();
    return text;
}

// Each record of the chain as "code: message", head first.
std::string ChainText(const Common::Error& error)
{
    std::string text;
    for (const Common::ErrorInfo* record = error.Head(); record; record = record->cause)
    {
        char code[24];
        std::snprintf(code, sizeof code, "0x%x", record->code);
        Common::String message;
        record->kind->GetMessage(message, record);
        text += (text.empty() ? "" : " <- ") + std::string(code);
        if (!message.empty())
            text += ": " + Utf8(message.c_str());
    }
    return text;
}

// Keeps the record on one line: line feeds and carriage returns are written as escapes.
void AppendOneLine(std::string& out, const std::string& text)
{
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c != '\n' && c != '\r')
            continue;
        out.append(text, run, i - run);
        out += c == '\n' ? "\\n" : "\\r";
        run = i + 1;
    }
    out.append(text, run, std::string::npos);
}

// What the line shows after time, level and module.
std::string Body(const LogRecord& record)
{
    switch (record.kind)
    {
    case LogKind::EnterSection:
        return "enter " + record.function + (record.text.empty() ? "" : ": " + record.text);
    case LogKind::LeaveSection:
        return "leave " + record.function + (record.text.empty() ? "" : " (" + record.text + ")");
    case LogKind::TraceMessage:
    case LogKind::TraceData:
        return "[" + std::to_string(record.facility) + ":" + std::to_string(record.number) + "] " +
               record.text;
    default:
        return record.text;
    }
}

// "time level module: body" and a line feed.
std::string LineOf(const LogRecord& record)
{
    static const std::string& traceModule = *new std::string(kTraceModule); // never destroyed, as the state
    const std::string& module = record.module.empty() ? traceModule : record.module;
    const bool plain = record.kind == LogKind::Line || record.kind == LogKind::TraceError;
    const std::string body = plain ? std::string() : Body(record);
    const std::string& shown = plain ? record.text : body;
    std::string line;
    line.reserve(48 + module.size() + shown.size());
    AppendTimeText(line, NowNanoseconds());
    line += ' ';
    line += std::to_string(record.level);
    line += ' ';
    line += module;
    line += ": ";
    AppendOneLine(line, shown);
    line += '\n';
    return line;
}

void WriteOut(const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = write(STDERR_FILENO, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // standard error is gone: the lines are dropped, as an unbuffered stream would
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// Writes what has gathered; lock order: output, then the state's mutex.
void Flush()
{
    LogState& state = State();
    std::lock_guard<std::mutex> writing(state.output);
    std::string lines;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        lines.swap(state.pending);
    }
    WriteOut(lines.data(), lines.size());
}

void FlushAtExit()
{
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().direct = true;
    }
    Flush();
}

struct sigaction previousActions[NSIG];
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Writes what has gathered unless a thread is inside the log, then lets the signal do what it did before:
// a fault the processor raised happens again when the handler returns, a sent signal is sent again.
void FlushOnFatalSignal(int signal, siginfo_t* info, void*)
{
    LogState& state = State();
    if (state.mutex.try_lock())
    {
        WriteOut(state.pending.data(), state.pending.size());
        state.pending.clear();
        state.mutex.unlock();
    }
    sigaction(signal, &previousActions[signal], nullptr);
    if (!info || info->si_code <= 0)
        raise(signal);
}

void BeforeFork()
{
    State().output.lock();
    State().mutex.lock();
}

void AfterForkInParent()
{
    State().mutex.unlock();
    State().output.unlock();
}

void AfterForkInChild()
{
    State().writerRunning = false; // the writer thread stayed in the parent
    AfterForkInParent();
}

void WriterLoop()
{
    for (;;)
    {
        std::this_thread::sleep_for(kWriterPeriod);
        Flush();
    }
}

// Called with the state's mutex held.
void StartWriter(LogState& state)
{
    if (!state.started)
    {
        state.started = true;
        std::atexit(FlushAtExit);
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
        for (const int signal : kFatalSignals)
        {
            struct sigaction action = {};
            action.sa_sigaction = FlushOnFatalSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART | SA_SIGINFO;
            sigaction(signal, &action, &previousActions[signal]);
        }
    }
    state.writerRunning = true;
    std::thread(WriterLoop).detach();
}

// Lines gather and one writer writes them; urgent lines, and every line at exit, are written at once.
void Emit(const LogRecord& record)
{
    const std::string line = LineOf(record);
    LogState& state = State();
    bool now;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.pending += line;
        for (LogCapture* capture : state.captures)
            capture->Append(record);
        now = record.level >= kUrgentLevel || state.direct || state.pending.size() >= kPendingLimit;
        if (!now && !state.writerRunning)
            StartWriter(state);
    }
    if (now)
        Flush();
}

LogRecord TaggedRecord(LogKind kind, uint32_t level, const char* module, Logging::Tag tag)
{
    LogRecord record;
    record.kind = kind;
    record.level = level;
    record.module = module ? module : "";
    record.path = tag.path ? tag.path : "";
    record.function = tag.function ? tag.function : "";
    record.line = tag.line;
    return record;
}

LogRecord TraceRecord(LogKind kind, int64_t source, int32_t level, uint16_t facility, uint16_t number,
                      const char16_t* text)
{
    LogRecord record;
    record.kind = kind;
    record.level = level;
    record.source = source;
    record.facility = facility;
    record.number = number;
    record.text = Utf8(text);
    return record;
}

void HostTracer::TraceMessage(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                              const char16_t* text)
{
    Emit(TraceRecord(LogKind::TraceMessage, source, level, facility, number, text));
}

void HostTracer::TraceData(int64_t source, int32_t level, uint16_t facility, uint16_t number,
                           const char16_t* text, uint64_t value, uint32_t extra)
{
    LogRecord record = TraceRecord(LogKind::TraceData, source, level, facility, number, text);
    record.value = value;
    record.extra = extra;
    Emit(record);
}

void HostTracer::TraceError(const char* module, int32_t level, const Common::Error& error)
{
    LogRecord record;
    record.kind = LogKind::TraceError;
    record.level = level;
    record.module = module ? module : "";
    record.code = error.Code();
    record.text = ChainText(error);
    Emit(record);
}

bool Passes(uint32_t level)
{
    return static_cast<int64_t>(level) >= State().threshold.load(std::memory_order_relaxed);
}

} // namespace

void SetLogLevel(int32_t threshold)
{
    State().threshold.store(threshold, std::memory_order_relaxed);
}

void FlushLog()
{
    Flush();
}

int32_t GetLogLevel()
{
    return State().threshold.load(std::memory_order_relaxed);
}

LogCapture::LogCapture()
{
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.captures.push_back(this);
}

LogCapture::~LogCapture()
{
    LogState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.captures.erase(std::remove(state.captures.begin(), state.captures.end(), this),
                         state.captures.end());
}

std::vector<LogRecord> LogCapture::Records() const
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return records_;
}

std::vector<LogRecord> LogCapture::Records(LogKind kind) const
{
    std::vector<LogRecord> selected;
    for (const LogRecord& record : Records())
    {
        if (record.kind == kind)
            selected.push_back(record);
    }
    return selected;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    records_.clear();
}

} // namespace StandIn

extern "C"
{

    Logging::Tracer* Logging_GetTracer()
    {
        return &StandIn::State().tracer;
    }

    bool Logging_CheckLevel(const char*, uint32_t level)
    {
        return StandIn::Passes(level);
    }

    void Logging_BuildLineTag(Logging::Tag* out, const char* path, const char* function, uint32_t line)
    {
        *out = Logging::Tag{path, function, line};
    }

    void Logging_LogWithTag(const char* module, uint32_t level, const char* format, va_list* arguments,
                            Logging::Tag tag)
    {
        if (!StandIn::Passes(level))
            return;
        StandIn::LogRecord record = StandIn::TaggedRecord(StandIn::LogKind::Line, level, module, tag);
        record.text = StandIn::Formatted(format, arguments);
        StandIn::Emit(record);
    }

    void Logging_LogEnterSection(uint32_t level, const char* module, Logging::SectionContext* context,
                                 const char* format, va_list* arguments, Logging::Tag tag)
    {
        *context = Logging::SectionContext{StandIn::NowNanoseconds(), {}};
        StandIn::LogRecord record = StandIn::TaggedRecord(StandIn::LogKind::EnterSection, level, module, tag);
        record.text = StandIn::Formatted(format, arguments);
        StandIn::Emit(record);
    }

    void Logging_LogLeaveSection(uint32_t level, const char* module, Logging::SectionContext* context,
                                 bool byException, Logging::Tag tag)
    {
        StandIn::LogRecord record = StandIn::TaggedRecord(StandIn::LogKind::LeaveSection, level, module, tag);
        record.byException = byException;
        if (context->startNanoseconds != 0) // 0: the section was never entered
            record.text =
                std::to_string((StandIn::NowNanoseconds() - context->startNanoseconds) / 1000000u) + " ms";
        if (byException)
            record.text += record.text.empty() ? "by exception" : ", by exception";
        StandIn::Emit(record);
    }
}
