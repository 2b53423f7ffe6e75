#include <chrono>

#include "core/sessions/session_manager.h"
#include "enterprise/rest_api/archive_browsing/addon.h"
#include "enterprise/rest_api/common/utils.h"

namespace ArchiveBrowsing
{
namespace
{

const std::string kPrefix = "/api/archive_browser/v1";

constexpr const char kSource[] = "enterprise/rest_api/archive_browsing/browse";

Core::Sessions::SessionManager& Sessions(const Runtime::ServiceHolder& services)
{
    return *services.Get<Core::Sessions::SessionManager>(Core::Sessions::kSessionManagerComponentId);
}

std::function<Common::Guid()> SessionIdOf(Http::Request& request)
{
    return [&request] { return ExtractGuidFromUri(request, "session_id"); };
}

// Answered 501 until the route's work is built.
[[noreturn]] void ThrowNotImplemented(const Common::LineTag& tag)
{
    throw Common::Error::CreateWithMessage(0x2900006, "Not implemented", tag);
}

} // namespace

const RestApi::AsyncConfiguration& GetAsyncConfiguration()
{
    static const RestApi::AsyncConfiguration configuration{kPrefix, "archive_browsing_future",
                                                           std::chrono::milliseconds(30000), 5};
    return configuration;
}

std::unique_ptr<Http::Response> Browse(std::unique_ptr<Http::Request> request,
                                       const Runtime::ServiceHolder& services)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(kSource, "Browse", 330);
    (void)request;
    (void)services;
    return RestApi::SafeExecute(kTag, [&]() -> std::unique_ptr<Http::Response> { ThrowNotImplemented(kTag); });
}

std::unique_ptr<Http::Response> BrowseResult(std::unique_ptr<Http::Request> request,
                                             const Runtime::ServiceHolder& services)
{
    return RestApi::MakeTaskStatusResponse(Sessions(services), GetAsyncConfiguration(), SessionIdOf(*request));
}

std::unique_ptr<Http::Response> SessionsClose(std::unique_ptr<Http::Request> request,
                                              const Runtime::ServiceHolder& services)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(kSource, "SessionsClose", 351);
    return RestApi::SafeExecute(kTag, [&] { return ::CloseSession(Sessions(services), SessionIdOf(*request)); });
}

std::unique_ptr<Http::Response> Stats(std::unique_ptr<Http::Request> request,
                                      const Runtime::ServiceHolder& services)
{
    static constexpr Common::LineTag kTag = Common::MakeLineTag(kSource, "Stats", 374);
    (void)request;
    (void)services;
    return RestApi::SafeExecute(kTag, [&]() -> std::unique_ptr<Http::Response> { ThrowNotImplemented(kTag); });
}

} // namespace ArchiveBrowsing
