/*
 * Builds the texts, responses and error records with which requests are logged. LogError wraps an
 * error in a RequestLogRecord, a custom error kind carrying method, URI and status, chains the
 * original error as its cause and writes the formatted result under the request's id. The record's
 * behaviour comes from a table of functions, kRequestLogKind, instead of virtual methods here.
 * MakeRequestSnapshot keeps what such logging needs once the request has been handed on, and
 * DurationLogger reports the time a request took.
 */
#include "enterprise/rest_api/common/request_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/common/error_text.h"
#include "core/strings/strings.h"
#include "enterprise/rest_api/common/http_format.h"
#include "ext/include/logging/log.h"

namespace Http
{
namespace
{

constexpr const char* kSource = "enterprise/rest_api/common/register_handler";
constexpr uint32_t kRequestLogCode = 0x2900011;

// The record LogError wraps every logged error in: the label as message, plus the request's method,
// URI text and answered status.
struct RequestLogRecord : Common::ErrorInfo
{
    std::string label;
    std::string method;
    std::string uri;
    int64_t status;
};

// The cast is unchecked: it holds only for records whose kind is kRequestLogKind, which is how the
// functions in that table are reached.
const RequestLogRecord* AsLogRecord(const Common::ErrorInfo* record)
{
    return static_cast<const RequestLogRecord*>(record);
}

// Gives a record with one reference, owned by the caller, or null when memory runs out. The kind
// is not set here; the caller must set it before the record is used as an error.
RequestLogRecord* NewLogRecord(const Common::LineTag& tag)
{
    auto* record = new (std::nothrow) RequestLogRecord;
    if (!record)
        return nullptr;
    record->refcount.store(1);
    record->code = kRequestLogCode;
    record->cause = nullptr;
    record->tag = tag;
    record->size = sizeof(RequestLogRecord);
    record->status = 0;
    return record;
}

void DestroyLogRecord(Common::ErrorInfo* record)
{
    // The cast back to the full type makes the delete run the destructors of the three strings.
    delete static_cast<RequestLogRecord*>(record);
}

// Declared ahead because the kind table needs its address while its body needs the table.
Common::ErrorInfo* CloneLogRecord(const Common::ErrorInfo* record);

void LogRecordMessage(Common::String& out, const Common::ErrorInfo* record)
{
    out.clear();
    // Reading the bytes as unsigned prevents sign extension: byte 0xE9 becomes unit 0x00E9, not
    // 0xFFE9.
    for (unsigned char c : AsLogRecord(record)->label)
        out.push_back(c); // 8-bit text, one unit per byte
}

int64_t LogRecordIntProperty(const Common::ErrorInfo* record, const char* name)
{
    // An unknown or null name gives 0, so a caller cannot tell it from a status that was never
    // set.
    return name && std::strcmp(name, "status") == 0 ? AsLogRecord(record)->status : 0;
}

const char* LogRecordStringProperty(const Common::ErrorInfo* record, const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "method") == 0)
        return AsLogRecord(record)->method.c_str();
    if (std::strcmp(name, "uri") == 0)
        return AsLogRecord(record)->uri.c_str();
    // Names not handled here, "$module" among them, are left to the plain message kind.
    return Common::ErrorKindMessage.GetStringProperty(record, name);
}

const char* LogRecordPropertyNames(const Common::ErrorInfo*)
{
    return "method,uri,status,$module";
}

const Common::ErrorKind kRequestLogKind{DestroyLogRecord,        CloneLogRecord,
                                        LogRecordMessage,        LogRecordIntProperty,
                                        LogRecordStringProperty, Common::ErrorKindMessage.GetWideProperty,
                                        LogRecordPropertyNames};

Common::ErrorInfo* CloneLogRecord(const Common::ErrorInfo* record)
{
    const RequestLogRecord* source = AsLogRecord(record);
    // The copy starts with its own single reference and a null cause; the source's cause is not
    // carried over.
    RequestLogRecord* copy = NewLogRecord(source->tag);
    if (!copy)
        return nullptr;
    copy->kind = &kRequestLogKind;
    // Copying the strings can throw, but a clone reports lack of memory by returning null, so the
    // half-filled copy is deleted and the exception stops here.
    try
    {
        copy->label = source->label;
        copy->method = source->method;
        copy->uri = source->uri;
    }
    catch (const std::bad_alloc&)
    {
        delete copy;
        return nullptr;
    }
    copy->status = source->status;
    return copy;
}

// scheme://host:port, then the path, "?" query and "#" fragment where present.
std::string UriText(const Uri& uri)
{
    std::string text;
    const UriAuthority authority = uri.GetAuthority();
    if (!authority.host.empty())
    {
        const std::string scheme = uri.GetScheme();
        if (!scheme.empty())
            text += scheme + "://";
        text += authority.host;
        if (authority.port != 0)
            text += ":" + std::to_string(authority.port);
    }
    text += uri.GetPath().text1;
    const std::string query = uri.GetQuery();
    if (!query.empty())
        text += "?" + query;
    const std::string fragment = uri.GetFragment();
    if (!fragment.empty())
        text += "#" + fragment;
    return text;
}

Common::Error MakeNotAllowedError(const char* pattern, const std::string& argument, const char* function,
                                  uint32_t line)
{
    const std::string message = Strings::FormatPlaceholders(pattern, {argument});
    return Common::Error::CreateWithMessage(0x290000a, message.c_str(), Common::MakeLineTag(kSource, function, line));
}

} // namespace

// Formats straight into the free end of the buffer and, when the text does not fit, enlarges the
// buffer and formats again. capacity_ leaves out the terminating zero, so the buffer holds
// capacity_ + 1 characters.
template <size_t InitialCapacity>
void BufferedStringStream<InitialCapacity>::Append(const char* format, ...)
{
    for (;;)
    {
        va_list arguments;
        // Started afresh on each pass, since vsnprintf uses up the argument list.
        va_start(arguments, format);
        const size_t free = capacity_ + 1 - length_;
        const int written = std::vsnprintf(buffer_ + length_, free, format, arguments);
        va_end(arguments);
        // A formatting failure drops this piece only: the terminator goes back to the old end and
        // length_ stays.
        if (written < 0)
        {
            buffer_[length_] = 0;
            return;
        }
        // vsnprintf returns the length without the terminator, so a result equal to free was cut
        // short. An empty buffer of capacity 1024 has 1025 free: 1024 characters fit, 1025 do not.
        if (static_cast<size_t>(written) < free)
        {
            length_ += static_cast<size_t>(written);
            return;
        }
        // Grows from 1024 to 2049, then 4099, until the text fits.
        const size_t capacity = 2 * capacity_ + 1;
        char* grown = new char[capacity + 1];
        // Only the text accepted before this call is copied; the cut-off piece is written again on
        // the next pass.
        std::memcpy(grown, buffer_, length_);
        grown[length_] = 0;
        delete[] buffer_;
        buffer_ = grown;
        capacity_ = capacity;
    }
}

// The template's body is in this source file, so the size that other files link against has to be
// instantiated here.
template class BufferedStringStream<1024>;

std::string MethodName(Method method)
{
    return MethodText(method);
}

std::string FormatRequestLine(Method method, const Uri& uri)
{
    // The text "%s %s" makes of the two, each up to its first zero byte, without a formatting buffer.
    const std::string name = MethodName(method);
    const std::string text = UriText(uri);
    std::string line;
    line.reserve(name.size() + 1 + text.size());
    line.append(name.c_str());
    line += ' ';
    line.append(text.c_str());
    return line;
}

bool IsLocalRequest(const Headers& headers, std::string& remoteAddress)
{
    remoteAddress.clear();
    // Without the header the request counts as remote, and remoteAddress is what the refusal
    // message will show.
    if (!headers.Get("X-Remote-IP", remoteAddress))
        return false;
    return remoteAddress == "127.0.0.1" || remoteAddress == "::1" || remoteAddress == "0:0:0:0:0:0:0:1";
}

std::unique_ptr<Response> MakeTextResponse(uint16_t status, const std::string& text)
{
    auto response = std::make_unique<SimpleResponse>(status);
    response->SetBody(std::make_unique<StringBody>(text));
    return response;
}

Common::Error MakeRemoteRequestNotAllowedError(const std::string& remoteAddress)
{
    return MakeNotAllowedError("Remote request from address {0} not allowed.", remoteAddress,
                               "MakeRemoteRequestNotAllowedError", 154);
}

Common::Error MakeRequestHasUnsufficientPermissions(const std::string& constraintMessage)
{
    return MakeNotAllowedError("Request not allowed: {0}.", constraintMessage, "MakeRequestHasUnsufficientPermissions",
                               160);
}

std::unique_ptr<SimpleRequest> MakeRequestSnapshot(const Request& request)
{
    auto snapshot = std::make_unique<SimpleRequest>();
    snapshot->SetId(request.GetId());
    snapshot->SetFlag(request.GetFlag());
    snapshot->SetMethod(request.GetMethod());
    const Uri& uri = request.GetUri();
    Uri& copy = snapshot->GetUri();
    copy.SetScheme(uri.GetScheme());
    copy.SetAuthority(uri.GetAuthority());
    copy.SetPath(uri.GetPath());
    copy.SetQuery(uri.GetQuery());
    CopyHeaders(request.GetHeaders(), snapshot->GetHeaders());

    Body* body = request.GetBody();
    // A missing body and an empty one both end up as a block of size 0 with a null pointer.
    const size_t size = body ? body->Size() : 0;
    const uint8_t* bytes = size ? body->Data(size) : nullptr;
    // Refers to the request's bytes without owning them.
    Block block{std::shared_ptr<uint8_t>(const_cast<uint8_t*>(bytes), [](uint8_t*) {}), size, size};
    // The body may be read only while the original request lives. LogError and LogAndMakeResponse
    // use just the id, method and URI, which are set on the snapshot itself.
    snapshot->SetBody(std::make_unique<BlockBody>(std::move(block)));
    return snapshot;
}

void LogError(const Request& request, uint16_t status, const char* label, const Common::Error& error)
{
    Common::Error logged;
    if (RequestLogRecord* record = NewLogRecord(Common::MakeLineTag(kSource, "LogError", 78)))
    {
        record->kind = &kRequestLogKind;
        record->label = label ? label : "";
        record->method = MethodName(request.GetMethod());
        record->uri = UriText(request.GetUri());
        record->status = status;
        // Adopt takes over the one reference NewLogRecord set, so none is released here.
        logged = Common::Error::Adopt(record);
    }
    else
    {
        // The out-of-memory record is shared, so a reference is added first for Adopt to take
        // over.
        Common::ErrorInfo::OutOfMemory()->AddRef();
        logged = Common::Error::Adopt(Common::ErrorInfo::OutOfMemory());
    }
    logged.SetCause(error);
    const std::string text = Strings::ConvertToUtf8(Common::FormatErrorText(logged));
    Logging::LogFormat(4, "rest_api", "%llu: %s", Common::MakeLineTag(kSource, "LogError", 80),
                       static_cast<unsigned long long>(request.GetId()), text.c_str());
}

std::unique_ptr<Response> LogAndMakeResponse(const Request& request, const Common::Error& error)
{
    // Built before logging, because the log entry records the status that the error was mapped to.
    std::unique_ptr<Response> response = RestApi::MakeMappedErrorResponse(error);
    LogError(request, response->GetStatus(), "Request", error);
    return response;
}

DurationLogger::~DurationLogger()
{
    const auto elapsed = std::chrono::system_clock::now() - start_;
    // Integer division drops the fraction: 1,999,999 ns become 1, logged as "1.000000".
    const auto milliseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000;
    Logging::LogFormat(2, "rest_api", "[RestApi] %s %f",
                       Common::MakeLineTag(kSource, "Http::{anonymous}::DurationLogger::~DurationLogger()", 72),
                       requestLine_.c_str(), static_cast<double>(milliseconds));
}

} // namespace Http
