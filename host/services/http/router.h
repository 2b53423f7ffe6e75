#pragma once

#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "http/server/handler_registry.h"
#include "http/server/request_handler.h"
#include "services/http/route_pattern.h"

namespace StandIn
{

// The stand-in host's route table. Plain routes match the whole path exactly; regular-expression routes
// (ECMAScript) match the whole path, in registration order, after the plain routes.
class Router : public Http::Server::HandlerRegistry
{
public:
    struct RouteInfo
    {
        bool regex;
        uint8_t method;
        std::string path; // the path text or the pattern
        uint32_t value;
    };

    // An invalid pattern throws std::regex_error; the handler then stays with the caller.
    void AddSimpleHandler(const Http::Server::SimplePath& path,
                          std::unique_ptr<Http::Server::RequestHandler>&& handler, uint32_t value) override;
    void AddRegexHandler(const Http::Server::RegexPath& path,
                         std::unique_ptr<Http::Server::RequestHandler>&& handler, uint32_t value) override;

    // Runs the handler of the route that takes the request and waits for its outcome. The path record
    // gets the route's first capture group as its fourth text. No route: 404 with an empty body; a
    // failed outcome or no response: 500 with an empty body.
    std::unique_ptr<Http::Response> Dispatch(std::unique_ptr<Http::Request> request) const;

    // Plain routes first, each kind in registration order.
    std::vector<RouteInfo> Routes() const;

private:
    struct Route
    {
        RouteInfo info;
        std::unique_ptr<RoutePattern> pattern; // of a regular-expression route
        std::unique_ptr<Http::Server::RequestHandler> handler;
    };

    Http::Server::RequestHandler* Find(Http::Request& request) const;

    std::vector<Route> plain_;
    std::vector<Route> regex_;
};

} // namespace StandIn
