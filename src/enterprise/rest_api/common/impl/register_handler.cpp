/*
 * Runs a request through its permission check and its handler function, and turns failures into
 * logged responses. SyncConstraintsHandler passes the request to its inner handler only when the
 * constraints answer a success status. SyncFunctionRequestHandler applies the local-only rule,
 * checks the request's texts, then calls the registered function and maps what it throws.
 * Ownership of the request moves along with the call, so logging after a failure works on a
 * snapshot taken beforehand.
 */
#include "enterprise/rest_api/common/register_handler.h"

#include <exception>

#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "enterprise/rest_api/common/json_writer.h"
#include "enterprise/rest_api/common/request_log.h"
#include "ext/include/logging/log.h"

namespace Http
{
namespace
{

constexpr const char* kSource = "enterprise/rest_api/common/register_handler";
constexpr Common::LineTag kTextTag = Common::MakeLineTag(kSource, "CheckRequestTexts", 60);

// Refuses a query field whose name or value holds a zero byte or is not well-formed UTF-8, naming it.
class QueryTextCheck : public UriFieldVisitor
{
public:
    void OnField(const std::string& name, const std::string& value) override
    {
        const std::string shown = RestApi::ShownText(name);
        RestApi::RequireWellFormedText(kTextTag, name.data(), name.size(), shown);
        RestApi::RequireWellFormedText(kTextTag, value.data(), value.size(), shown);
    }
};

// The request path and every query field are checked once here, before any handler reads them.
void CheckRequestTexts(const Request& request)
{
    const UriPath path = request.GetUri().GetPath();
    // A bad path is named "uri": no route's segment names are known here.
    RestApi::RequireWellFormedText(kTextTag, path.text1.data(), path.text1.size(), "uri");
    QueryTextCheck check;
    request.GetUri().GetQueryParameters().Visit(check);
}

} // namespace

namespace Detail
{

void LogRegistration(uint8_t method, const std::string& path)
{
    Logging::LogFormat(1, "rest_api", "[RestApi] Register %d %s SyncConstraintsHandlerRoutine",
                       Common::MakeLineTag(kSource, "Http::Register", 180), static_cast<int>(method), path.c_str());
}

} // namespace Detail

std::unique_ptr<Response> SyncConstraintsHandler::Handle(std::unique_ptr<Request> request)
{
    std::string message;
    // Check gives its verdict as an HTTP status; on refusal the message becomes both the response
    // text and part of the logged error.
    const uint16_t status = constraints_->Check(*request, message);
    if (IsSuccessStatus(status))
        return inner_->Handle(std::move(request));

    std::unique_ptr<Response> response = MakeTextResponse(status, message);
    // The request is still owned here, because it is moved away only on the success path.
    LogError(*request, response->GetStatus(), "Sync Constraints Request", MakeRequestHasUnsufficientPermissions(message));
    return response;
}

std::unique_ptr<Response> SyncFunctionRequestHandler::Handle(std::unique_ptr<Request> request)
{
    // Must be taken before the handler is called: the handler receives the request itself, which
    // may be gone by the time a catch block logs.
    const std::unique_ptr<SimpleRequest> snapshot = MakeRequestSnapshot(*request);
    // Its destructor writes the duration on every way out, the 403 answer and the catch blocks
    // included.
    DurationLogger duration(FormatRequestLine(request->GetMethod(), request->GetUri()));

    if (localOnly_)
    {
        std::string remoteAddress;
        if (!IsLocalRequest(request->GetHeaders(), remoteAddress))
        {
            LogError(*request, 403, "Request", MakeRemoteRequestNotAllowedError(remoteAddress));
            return std::make_unique<SimpleResponse>(403);
        }
    }

    try
    {
        if (!handler_)
            throw std::bad_function_call();
        // Done inside the try block, so that a malformed text is answered like an error from the
        // handler.
        CheckRequestTexts(*request);
        return handler_(std::move(request), services_);
    }
    catch (const Common::Error& error)
    {
        return LogAndMakeResponse(*snapshot, error);
    }
    catch (const RestApi::Error& error)
    {
        std::unique_ptr<Response> response = RestApi::MakeRestErrorResponse(error);
        const std::string body = RestApi::WriteStyledJson(error.body);
        // The client gets the response built from the REST error; the log gets the same error's
        // JSON body, wrapped as a message because LogError takes a Common::Error.
        const Common::Error logged = Common::Error::CreateWithMessage(
            0x2900003, body.c_str(), Common::MakeLineTag(kSource, "LogAndMakeResponse", 98));
        LogError(*snapshot, response->GetStatus(), "Request", logged);
        return response;
    }
    catch (const std::exception& exception)
    {
        const Common::Error error = Common::Error::CreateWithMessage(
            0x2900001, exception.what(), Common::MakeLineTag(kSource, "LogAndMakeResponse", 92));
        return LogAndMakeResponse(*snapshot, error);
    }
}

} // namespace Http
