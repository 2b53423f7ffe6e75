#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "core/common/guid.h"
#include "enterprise/rest_api/common/errors.h"
#include "enterprise/rest_api/common/http_format.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"
#include "ext/include/logging/log.h"
#include "logging/logging_api.h"

namespace RestApi
{

// The answer to an error inside a handler: a missing or an existing file is the client's mistake (400),
// a denied access 401, an empty error 500; every other chain takes the general mapping.
inline std::unique_ptr<Http::Response> ErrorToResponse(const Common::Error& error)
{
    // An empty error is a failure that lost its reason: answered as the internal error, never as 200.
    if (!error.Failed())
        return MakeErrorResponse(500, Common::Error::CreateWithMessage(
                                          kInternalErrorCode, "Internal error",
                                          Common::MakeLineTag("enterprise/rest_api/common/utils", "ErrorToResponse", 22)));
    if (error.Find(0x40011).Failed() || error.Find(0x40013).Failed())
        return MakeErrorResponse(400, error);
    if (error.Find(0x40014).Failed())
        return MakeErrorResponse(401, error);
    return MakeMappedErrorResponse(error);
}

// Runs the body and answers a Common::Error or a standard exception that escapes it; onError runs
// first so that the caller can undo what it started. Other exceptions (RestApi::Error) pass through.
inline std::unique_ptr<Http::Response> SafeExecute(const Common::LineTag& tag,
                                                   std::function<std::unique_ptr<Http::Response>()> body,
                                                   std::function<void()> onError = nullptr, bool log = true)
{
    try
    {
        return body();
    }
    catch (const Common::Error& error)
    {
        if (log)
            Logging_GetTracer()->TraceError("rest_api", 4, error);
        if (onError)
            onError();
        return ErrorToResponse(error);
    }
    catch (const std::exception& exception)
    {
        if (log)
            Logging::LogFormat(4, "rest_api", "Exception: %s",
                               Common::MakeLineTag("enterprise/rest_api/common/utils", "SafeExecute", 60),
                               exception.what());
        if (onError)
            onError();
        return MakeErrorResponse(
            500, Common::Error::CreateWithMessage(kInternalErrorCode, exception.what(), tag));
    }
}

// The file-type name of item documents; "unknown" for numbers without one.
const char* FileTypeName(uint32_t fileType);

} // namespace RestApi

// The GUID that ends the request path (the path record's third text when the host filled it); anything
// else, a GUID text that does not read included, is the invalid parameter "Not a GUID".
Common::Guid ExtractGuidFromUri(Http::Request& request, const char* name);
