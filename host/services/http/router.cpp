/*
 * Hands a request to the first route that takes it and makes an asynchronous handler look like a
 * blocking call. Find tries the plain routes before the patterns and writes a pattern's capture
 * into the request; Run then calls the handler, waits for its outcome and turns an exception or a
 * failed outcome into a logged 500. The route lists have no lock, so routes must be added before
 * requests are dispatched from several threads.
 */
#include "services/http/router.h"

#include <cstdio>
#include <exception>
#include <string>

#include "services/http/host_request.h"
#include "services/outcome.h"

namespace StandIn
{
namespace
{

// Waits for the one outcome of a request.
class WaitingCompletion : public Http::Server::CompletionHandler
{
public:
    void OnComplete(const Common::Error& result) override { outcome.Report(result); }
    Outcome outcome;
};

std::string HexCode(uint32_t code)
{
    // Large enough for the longest text: "0x", eight hex digits and the terminator take 11 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", code);
    return text;
}

// What a failure report names; taken before the handler takes the request.
struct RequestLabel
{
    unsigned long long id;
    const char* method;
    std::string path;

    void Report(const std::string& what) const
    {
        std::fprintf(stderr, "addon-host: request %llu %s %s failed: %s\n", id, method, path.c_str(),
                     what.c_str());
    }
};

std::unique_ptr<Http::Response> Run(Http::Server::RequestHandler& handler,
                                    std::unique_ptr<Http::Request> request)
{
    const RequestLabel label{request->GetId(), MethodName(request->GetMethod()),
                             request->GetUri().GetPath().text1};
    std::unique_ptr<Http::Response> response;
    // Lives in this stack frame, so a handler that throws must not report to it afterwards.
    WaitingCompletion completion;
    try
    {
        handler.HandleAsync(request, response, completion);
    }
    catch (const Common::Error& failure)
    {
        label.Report("error code " + HexCode(failure.Code()));
        return std::make_unique<Http::SimpleResponse>(500);
    }
    catch (const std::exception& failure)
    {
        label.Report(failure.what());
        return std::make_unique<Http::SimpleResponse>(500);
    }
    catch (...)
    {
        label.Report("unknown exception");
        return std::make_unique<Http::SimpleResponse>(500);
    }
    // `response` is read only after this wait, because a handler may fill it after HandleAsync has
    // returned.
    const Common::Error outcome = completion.outcome.Wait();
    if (outcome.Failed() || !response)
    {
        label.Report("outcome code " + HexCode(outcome.Code()) + (response ? "" : ", no response"));
        return std::make_unique<Http::SimpleResponse>(500);
    }
    return response;
}

} // namespace

void Router::AddSimpleHandler(const Http::Server::SimplePath& path,
                              std::unique_ptr<Http::Server::RequestHandler>&& handler, uint32_t value)
{
    // Duplicates are not refused: Find returns the earliest match, so a later route with the same
    // method and path is never reached.
    plain_.push_back(Route{{false, path.method, path.path, value}, nullptr, std::move(handler)});
}

void Router::AddRegexHandler(const Http::Server::RegexPath& path,
                             std::unique_ptr<Http::Server::RequestHandler>&& handler, uint32_t value)
{
    // Compiled before `handler` is moved from, so a pattern that throws leaves both the route list
    // and the caller's handler as they were.
    auto pattern = std::make_unique<RoutePattern>(path.pattern);
    regex_.push_back(Route{{true, path.method, path.pattern, value}, std::move(pattern), std::move(handler)});
}

Http::Server::RequestHandler* Router::Find(Http::Request& request) const
{
    Http::UriPath path = request.GetUri().GetPath();
    const uint8_t method = request.GetMethod();
    for (const Route& route : plain_)
    {
        if (route.info.method == method && route.info.path == path.text1)
            return route.handler.get();
    }
    std::string capture;
    for (const Route& route : regex_)
    {
        if (route.info.method == method && route.pattern->Match(path.text1, capture))
        {
            // With the pattern "/items/([0-9]+)" and the path "/items/42" this stores "42"; a
            // pattern without a group overwrites the fourth text with an empty one. `path` is a
            // copy, hence the SetPath.
            path.text4 = std::move(capture);
            request.GetUri().SetPath(path);
            return route.handler.get();
        }
    }
    return nullptr;
}

std::unique_ptr<Http::Response> Router::Dispatch(std::unique_ptr<Http::Request> request) const
{
    // The route list keeps ownership of the handler, so the router must outlive the call.
    Http::Server::RequestHandler* handler = Find(*request);
    if (!handler)
        return std::make_unique<Http::SimpleResponse>(404);
    return Run(*handler, std::move(request));
}

std::vector<Router::RouteInfo> Router::Routes() const
{
    std::vector<RouteInfo> routes;
    for (const auto* kind : {&plain_, &regex_})
    {
        for (const Route& route : *kind)
            routes.push_back(route.info);
    }
    return routes;
}

} // namespace StandIn
