#pragma once

#include <memory>

#include "core/common/error.h"
#include "core/common/non_copyable.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"
#include "http/async/job.h"

namespace Http
{
namespace Server
{

// Hears the outcome of one request: the no-error value on success.
class CompletionHandler
{
public:
    virtual ~CompletionHandler() = default;
    virtual void OnComplete(const Common::Error& result) = 0;
};

// A route's handler. HandleAsync takes the request over, fills the response slot and reports to the
// completion; it may answer a job when the work goes on after the call.
class RequestHandler : private Common::NonCopyable
{
public:
    virtual ~RequestHandler() = default;
    virtual std::shared_ptr<Async::Job> HandleAsync(std::unique_ptr<Request>& request,
                                                    std::unique_ptr<Response>& response,
                                                    CompletionHandler& completion) = 0;
};

// A handler whose work is done when Handle returns.
class SyncRequestHandler : public RequestHandler
{
public:
    // A Common::Error thrown by Handle or by the completion is reported to the completion instead.
    std::shared_ptr<Async::Job> HandleAsync(std::unique_ptr<Request>& request,
                                            std::unique_ptr<Response>& response,
                                            CompletionHandler& completion) override
    {
        try
        {
            std::unique_ptr<Response> answer = Handle(std::move(request));
            response = std::move(answer);
            completion.OnComplete(Common::Error());
        }
        catch (const Common::Error& error)
        {
            completion.OnComplete(error);
        }
        return nullptr;
    }

    virtual std::unique_ptr<Response> Handle(std::unique_ptr<Request> request) = 0;
};

} // namespace Server
} // namespace Http
