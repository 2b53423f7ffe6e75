/*
 * Builds the handler chain of a route and hands it to the host's HTTP registry. Register turns a
 * plain function pointer or a std::function into one callable type, puts it in a function handler,
 * and puts that in a constraints handler, which is the object the registry gets. A request
 * therefore meets the constraints first and travels as a unique_ptr, so one layer owns it at a
 * time. The path type, simple or regex, picks the registry call at compile time.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "enterprise/common/runtime/service_holder.h"
#include "enterprise/rest_api/common/link_constraints.h"
#include "ext/include/http/utility/request.h"
#include "ext/include/http/utility/response.h"
#include "http/server/handler_registry.h"
#include "http/server/request_handler.h"

namespace Http
{

// Every route handler: the owned request and the host's components in, the owned response out.
using HandlerFunctionPointer = std::unique_ptr<Response> (*)(std::unique_ptr<Request>, const Runtime::ServiceHolder&);
using HandlerFunction = std::function<std::unique_ptr<Response>(std::unique_ptr<Request>, const Runtime::ServiceHolder&)>;

// Calls the area's handler function and answers whatever escapes it; logs the request's duration.
class SyncFunctionRequestHandler : public Server::SyncRequestHandler
{
public:
    SyncFunctionRequestHandler(HandlerFunction handler, Runtime::ServiceHolder services, bool localOnly)
        : handler_(std::move(handler)), services_(services), localOnly_(localOnly)
    {
    }
    // The handler function takes the request by unique_ptr, so the request may be gone when it
    // returns; whatever a later log line needs has to be copied before the call.
    std::unique_ptr<Response> Handle(std::unique_ptr<Request> request) override;

private:
    HandlerFunction handler_;
    Runtime::ServiceHolder services_;
    bool localOnly_;
};

// Authorises the caller by the route's constraints before the inner handler runs.
class SyncConstraintsHandler : public Server::SyncRequestHandler
{
public:
    SyncConstraintsHandler(std::unique_ptr<Server::SyncRequestHandler> inner, std::shared_ptr<LinkConstraints> constraints)
        : inner_(std::move(inner)), constraints_(std::move(constraints))
    {
    }
    std::unique_ptr<Response> Handle(std::unique_ptr<Request> request) override;

private:
    // Owned by this layer alone, so destroying the outer handler destroys the whole chain.
    std::unique_ptr<Server::SyncRequestHandler> inner_;
    std::shared_ptr<LinkConstraints> constraints_;
};

namespace Detail
{

void LogRegistration(uint8_t method, const std::string& path);

// The handler comes in by reference and is moved from, so the caller must not use its pointer
// afterwards.
inline void AddToRegistry(Server::HandlerRegistry& registry, const Server::SimplePath& path,
                          std::unique_ptr<Server::RequestHandler>& handler, uint32_t value)
{
    registry.AddSimpleHandler(path, std::move(handler), value);
}

inline void AddToRegistry(Server::HandlerRegistry& registry, const Server::RegexPath& path,
                          std::unique_ptr<Server::RequestHandler>& handler, uint32_t value)
{
    registry.AddRegexHandler(path, std::move(handler), value);
}

inline const std::string& PathText(const Server::SimplePath& path) { return path.path; }
inline const std::string& PathText(const Server::RegexPath& path) { return path.pattern; }

inline HandlerFunction ToFunction(HandlerFunction handler) { return handler; }
// A null pointer becomes an empty std::function, which tests false and throws
// std::bad_function_call when called.
inline HandlerFunction ToFunction(HandlerFunctionPointer handler) { return handler ? HandlerFunction(handler) : nullptr; }

} // namespace Detail

// Wraps the handler in the route's handler chain and hands the chain to the host's registry.
template <typename PathType, typename Handler>
void Register(Server::HandlerRegistry& registry, const Runtime::ServiceHolder& services, PathType path,
              Handler handler, std::shared_ptr<LinkConstraints> constraints, bool localOnly, unsigned int value)
{
    Detail::LogRegistration(path.method, Detail::PathText(path));
    auto inner = std::make_unique<SyncFunctionRequestHandler>(Detail::ToFunction(std::move(handler)), services,
                                                              localOnly);
    // Declared as the base pointer because AddToRegistry takes a non-const reference, to which a
    // converted temporary could not bind.
    std::unique_ptr<Server::RequestHandler> outer =
        std::make_unique<SyncConstraintsHandler>(std::move(inner), std::move(constraints));
    Detail::AddToRegistry(registry, path, outer, value);
}

} // namespace Http
