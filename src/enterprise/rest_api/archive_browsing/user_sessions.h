#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "core/common/guid.h"
#include "core/common/string.h"
#include "core/sessions/session_manager.h"

namespace ArchiveBrowsing
{

// The archive-browsing sessions each user has opened, by their last use. A user keeps at most
// kMaxSessionsPerUser of them: opening one more closes that user's least recently used session that no
// request is inside. Sessions with a request inside are never closed, so a user may hold more for as long
// as that many requests run.
class UserSessions
{
public:
    static constexpr std::size_t kMaxSessionsPerUser = 8;

    // A request inside a session; the session counts as idle again once every use of it is released.
    class Use
    {
    public:
        Use(UserSessions& owner, const Common::Guid& id) : owner_(owner), id_(id) {}
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        UserSessions& owner_;
        Common::Guid id_;
    };

    // The sessions of the add-on's requests.
    static UserSessions& Instance();

    // A request of the user enters the session: it becomes the user's most recently used one. A session
    // not known yet is counted for the user when opening is true (may close another of the user's sessions
    // through the manager) and left alone otherwise. A session another user opened is only entered.
    std::shared_ptr<Use> Enter(Core::Sessions::SessionManager& manager, const Common::Guid& id,
                               const Common::String& user, bool opening);
    // The session was closed.
    void Forget(const Common::Guid& id);

private:
    struct Entry
    {
        Common::String user;
        uint64_t lastUse = 0;
        uint32_t inside = 0;
    };

    void Leave(const Common::Guid& id);

    std::mutex mutex_;
    std::map<Common::Guid, Entry> sessions_;
    uint64_t clock_ = 0;
};

} // namespace ArchiveBrowsing
