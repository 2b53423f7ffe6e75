#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/common/error.h"
#include "core/common/non_copyable.h"
#include "ext/include/http/utility/method.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"

namespace Http
{

// A printf-style text builder that grows and never cuts.
class StringStream : private Common::NonCopyable
{
public:
    virtual ~StringStream() = default;
    virtual void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual std::string Str() const = 0;
};

template <size_t InitialCapacity>
class BufferedStringStream : public StringStream
{
public:
    BufferedStringStream() : capacity_(InitialCapacity), buffer_(new char[InitialCapacity + 1]) { buffer_[0] = 0; }
    ~BufferedStringStream() override { delete[] buffer_; }

    void Append(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    std::string Str() const override { return std::string(buffer_); }

private:
    size_t capacity_;
    size_t length_ = 0;
    char* buffer_;
};

extern template class BufferedStringStream<1024>;

std::string MethodName(Method method);
std::string FormatRequestLine(Method method, const Uri& uri);

// True when the host-set "X-Remote-IP" names the local machine exactly; the address is given back.
bool IsLocalRequest(const Headers& headers, std::string& remoteAddress);

// A response without headers whose body is the text.
std::unique_ptr<Response> MakeTextResponse(uint16_t status, const std::string& text);

Common::Error MakeRemoteRequestNotAllowedError(const std::string& remoteAddress);
Common::Error MakeRequestHasUnsufficientPermissions(const std::string& constraintMessage);

// A copy of what the request road logs after the handler took the request; its body refers to the
// request's bytes without owning them.
std::unique_ptr<SimpleRequest> MakeRequestSnapshot(const Request& request);

// Logs the error at level 4 inside a record that names the request, the status and the label.
void LogError(const Request& request, uint16_t status, const char* label, const Common::Error& error);

// Answers the error with its mapped status and error document, and logs it.
std::unique_ptr<Response> LogAndMakeResponse(const Request& request, const Common::Error& error);

// Logs the request line and its duration in whole milliseconds when it goes out of scope.
class DurationLogger
{
public:
    explicit DurationLogger(std::string requestLine)
        : requestLine_(std::move(requestLine)), start_(std::chrono::system_clock::now())
    {
    }
    ~DurationLogger();
    DurationLogger(const DurationLogger&) = delete;
    DurationLogger& operator=(const DurationLogger&) = delete;

private:
    std::string requestLine_;
    std::chrono::system_clock::time_point start_;
};

} // namespace Http

namespace RestApi
{
using Http::LogError;
}
