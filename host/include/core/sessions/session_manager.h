#pragma once

#include <cstdint>
#include <memory>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/common/line_tag.h"
#include "core/sessions/session.h"

namespace Core
{
namespace Sessions
{

constexpr uint32_t kSessionManagerComponentId = 344;

// The host's browsing sessions by id (component 344).
class SessionManager
{
public:
    virtual ~SessionManager() = default;
    // The session of that id, created when there is none yet; null on failure.
    virtual std::shared_ptr<Session> CreateSession(const Common::LineTag& tag, const Common::Guid& id) = 0;
    // The session of that id, or null.
    virtual std::shared_ptr<Session> FindSession(const Common::LineTag& tag, const Common::Guid& id) = 0;
    // Forgets the session, then shuts down and releases its objects.
    virtual Common::Error RemoveSession(const Common::LineTag& tag, const Common::Guid& id) = 0;
};

} // namespace Sessions
} // namespace Core
