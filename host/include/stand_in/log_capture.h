#pragma once

// Controls of the stand-in host's logging library (not part of the host's interface to the add-on).

#include <cstdint>
#include <string>
#include <vector>

namespace StandIn
{

enum class LogKind
{
    Line,
    EnterSection,
    LeaveSection,
    TraceMessage,
    TraceData,
    TraceError,
};

// One record as the logging library received it; the fields a kind does not have stay empty or 0.
struct LogRecord
{
    LogKind kind = LogKind::Line;
    int64_t level = 0;
    std::string module; // empty for trace events without a module
    std::string text;   // UTF-8; a section's entry text, an error's rendered chain
    std::string path;
    std::string function;
    uint32_t line = 0;
    bool byException = false; // sections left by an exception
    int64_t source = 0;
    uint16_t facility = 0;
    uint16_t number = 0;
    uint64_t value = 0;
    uint32_t extra = 0;
    uint32_t code = 0; // head code of a traced error
};

// Lines and sections are written from this level up (2 at start).
void SetLogLevel(int32_t threshold);
int32_t GetLogLevel();
// Writes the lines gathered so far to standard error now.
void FlushLog();

// Collects every record written while it exists (on any thread), besides the line on standard error.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> Records() const;
    std::vector<LogRecord> Records(LogKind kind) const;
    void Clear();

    // Called by the logging library with its lock held.
    void Append(const LogRecord& record) { records_.push_back(record); }

private:
    std::vector<LogRecord> records_;
};

} // namespace StandIn
