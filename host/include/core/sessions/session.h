#pragma once

#include <memory>
#include <string>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "core/sessions/session_object.h"

namespace Core
{
namespace Sessions
{

// A browsing session of the host: named objects, found again by name.
class Session
{
public:
    virtual ~Session() = default;
    virtual Common::Guid GetId() const = 0;
    // The object stored under the name, or null.
    virtual std::shared_ptr<SessionObject> GetObject(const std::string& name) = 0;
    // Stores the object under a name not yet in use, unless the session is closed; takes ownership either
    // way (a refused object is destroyed before the call returns).
    virtual Common::Error AddObject(const std::string& name, std::unique_ptr<SessionObject> object) = 0;
    // Drops the session's reference; the object is destroyed with its last reference, without Shutdown.
    virtual Common::Error RemoveObject(const std::string& name) = 0;
};

} // namespace Sessions
} // namespace Core
