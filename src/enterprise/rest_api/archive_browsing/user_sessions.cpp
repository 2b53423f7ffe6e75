/*
 * Tracks which requests are inside each browsing session and closes an idle session when a user
 * holds too many. Enter raises the session's count and returns a Use, whose destructor lowers it
 * again through Leave. The methods that read or change the map and the clock hold mutex_, while
 * the session manager is called only after that lock is released.
 */
#include "enterprise/rest_api/archive_browsing/user_sessions.h"

#include "core/strings/strings.h"
#include "ext/include/logging/log.h"

namespace ArchiveBrowsing
{

UserSessions::Use::~Use()
{
    owner_.Leave(id_);
}

UserSessions& UserSessions::Instance()
{
    static UserSessions* const instance = new UserSessions(); // used by task threads until the process ends
    return *instance;
}

std::shared_ptr<UserSessions::Use> UserSessions::Enter(Core::Sessions::SessionManager& manager,
                                                       const Common::Guid& id, const Common::String& user,
                                                       bool opening)
{
    bool closing = false;
    Common::Guid oldest{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = sessions_.find(id);
        if (found == sessions_.end())
        {
            if (!opening)
                return nullptr;
            found = sessions_.emplace(id, Entry{user, 0, 0}).first;
        }
        Entry& entry = found->second;
        ++entry.inside;
        // A request from another user is counted, so the session is not chosen for closing while
        // it runs, but lastUse stays as it was and no limit is checked.
        if (entry.user != user)
            return std::make_shared<Use>(*this, id);
        entry.lastUse = ++clock_;

        std::size_t count = 0;
        const Entry* candidate = nullptr;
        for (const auto& [other, held] : sessions_)
        {
            if (held.user != user)
                continue;
            ++count;
            // The session being entered already has an inside of at least 1, so it can never be
            // picked here.
            if (held.inside == 0 && (!candidate || held.lastUse < candidate->lastUse))
            {
                candidate = &held;
                oldest = other;
            }
        }
        // With eight idle sessions, opening a ninth gives a count of 9 and drops the one with the
        // lowest lastUse. When all have a request inside, candidate stays null and nothing is
        // closed; a later Enter of this user checks again, closing at most one session per call.
        if (count > kMaxSessionsPerUser && candidate)
        {
            sessions_.erase(oldest);
            closing = true;
        }
    }
    std::shared_ptr<Use> use = std::make_shared<Use>(*this, id);
    if (closing)
    {
        Logging::LogFormat(1, "rest_api", "Closing the least recently used browsing session '%s' of user '%s'",
                           Common::MakeLineTag("enterprise/rest_api/archive_browsing/user_sessions", "Enter", 55),
                           Common::Guid::ToString(oldest).c_str(), Strings::ConvertToUtf8(user).c_str());
        // Closing waits for the session's background work; it runs after the lock is released.
        (void)manager.RemoveSession(Common::MakeLineTag("enterprise/rest_api/archive_browsing/user_sessions",
                                                        "Enter", 58),
                                    oldest);
    }
    return use;
}

void UserSessions::Forget(const Common::Guid& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sessions_.find(id);
    // A request still inside keeps the entry until it leaves; it is then the least recently used.
    if (found != sessions_.end() && found->second.inside == 0)
        sessions_.erase(found);
    else if (found != sessions_.end())
        found->second.lastUse = 0;
}

// The entry stays in the map when its count reaches zero; from then on Enter may choose it for
// closing.
void UserSessions::Leave(const Common::Guid& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sessions_.find(id);
    if (found != sessions_.end() && found->second.inside > 0)
        --found->second.inside;
}

} // namespace ArchiveBrowsing
