/*
 * Keeps sessions in memory by GUID, each holding named objects under its own lock, while the
 * manager's lock guards the session map and the last-use times beside it. Creating or finding a
 * session stamps its time, and one optional background thread closes those left idle. Removal,
 * idle closing and destruction share one pattern: take the session out of the map under the lock,
 * release the lock, then close it.
 */
#include "services/session_manager.h"

#include <malloc.h>

#include <utility>
#include <vector>

#include "services/stand_in_facility.h"

namespace StandIn
{
namespace
{

using Core::Sessions::SessionObject;
using Objects = std::vector<std::shared_ptr<SessionObject>>;

// The session manager's failures: codes 0x3441 to 0x3446 of the stand-in's facility.
Common::Error MakeError(uint32_t number, const char* message, const Common::LineTag& tag)
{
    // The number is added to 0x3440, so 4 becomes 0x3444 before the facility is put in.
    return Common::Error::CreateWithMessage(StandInErrorCode(0x3440 + number), message, tag);
}

// Shuts each object down, then drops the references. A failing Shutdown does not stop the others.
void ShutDown(Objects objects)
{
    for (const auto& object : objects)
    {
        // ShutDown also runs from a destructor, where an escaping exception would end the process.
        try
        {
            object->Shutdown();
        }
        catch (...)
        {
        }
    }
}

} // namespace

class InMemorySession : public Core::Sessions::Session
{
public:
    // The fault switches are shared with the manager, so flipping one also affects sessions that
    // already exist.
    InMemorySession(const Common::Guid& id, std::shared_ptr<const SessionFaults> faults)
        : id_(id), faults_(std::move(faults))
    {
    }

    // Covers a session dropped without Close. After a Close the map is empty, so nothing is shut
    // down twice.
    ~InMemorySession() override { ShutDown(TakeAll()); }

    Common::Guid GetId() const override { return id_; }

    std::shared_ptr<SessionObject> GetObject(const std::string& name) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = objects_.find(name);
        return found == objects_.end() ? nullptr : found->second;
    }

    Common::Error AddObject(const std::string& name, std::unique_ptr<SessionObject> object) override
    {
        if (!object)
            return MakeError(1, "No session object given", COMMON_LINE_TAG());
        if (faults_->refuseAddObject)
            return MakeError(2, "The session refuses new objects", COMMON_LINE_TAG());
        // A refused object is destroyed on return, after the lock is released.
        const std::shared_ptr<SessionObject> shared(std::move(object));
        return Store(name, shared);
    }

    Common::Error RemoveObject(const std::string& name) override
    {
        // Declared outside the locked block so that the last reference, if this is it, goes after
        // the lock is released. Shutdown is not called here, unlike in Close.
        std::shared_ptr<SessionObject> removed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = objects_.find(name);
            if (found == objects_.end())
                return MakeError(4, "The session holds no object of that name", COMMON_LINE_TAG());
            removed = std::move(found->second);
            objects_.erase(found);
        }
        return Common::Error();
    }

    // Shuts down and releases every object, outside the session's lock.
    void Close() { ShutDown(TakeAll()); }

private:
    // A closed session takes nothing more: what it took would never be shut down.
    Common::Error Store(const std::string& name, const std::shared_ptr<SessionObject>& object)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return MakeError(6, "The session is closed", COMMON_LINE_TAG());
        if (!objects_.emplace(name, object).second)
            return MakeError(3, "The session already holds an object of that name", COMMON_LINE_TAG());
        return Common::Error();
    }

    // Marks the session closed and empties it under one lock, so no Store can slip an object in
    // between. A second call returns an empty list.
    Objects TakeAll()
    {
        Objects taken;
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        for (auto& entry : objects_)
            taken.push_back(std::move(entry.second));
        objects_.clear();
        return taken;
    }

    const Common::Guid id_;
    const std::shared_ptr<const SessionFaults> faults_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SessionObject>> objects_;
    bool closed_ = false;
};

InMemorySessionManager::InMemorySessionManager() : faults_(std::make_shared<SessionFaults>())
{
    RegisterInterface<Core::Sessions::SessionManager>(this);
}

InMemorySessionManager::~InMemorySessionManager()
{
    {
        // Set under the mutex so that the reaper cannot miss it between testing its condition and
        // going to sleep. The join must then happen without the mutex, which the reaper needs to
        // leave its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopReaper_.notify_all();
    if (reaper_.joinable())
        reaper_.join();
    std::map<Common::Guid, std::shared_ptr<InMemorySession>> sessions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions.swap(sessions_);
        lastUse_.clear();
    }
    // Closing is explicit because callers may still hold a session; such a session then answers
    // AddObject with error 6.
    for (auto& entry : sessions)
        entry.second->Close();
}

std::shared_ptr<Core::Sessions::Session> InMemorySessionManager::CreateSession(const Common::LineTag&,
                                                                               const Common::Guid& id)
{
    if (faults_->failCreateSession)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // An existing id returns its present session. A new one gets an empty slot, filled before the
    // lock is released.
    auto& session = sessions_[id];
    if (!session)
        session = std::make_shared<InMemorySession>(id, faults_);
    // Both maps must hold the same ids, as the reaper finds sessions by walking lastUse_.
    lastUse_[id] = std::chrono::steady_clock::now();
    return session;
}

std::shared_ptr<Core::Sessions::Session> InMemorySessionManager::FindSession(const Common::LineTag&,
                                                                             const Common::Guid& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end())
        return nullptr;
    lastUse_[id] = std::chrono::steady_clock::now();
    return found->second;
}

Common::Error InMemorySessionManager::RemoveSession(const Common::LineTag&, const Common::Guid& id)
{
    std::shared_ptr<InMemorySession> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = sessions_.find(id);
        if (found == sessions_.end())
            return MakeError(5, "No session of that id", COMMON_LINE_TAG());
        removed = std::move(found->second);
        sessions_.erase(found);
        lastUse_.erase(id);
    }
    removed->Close();
    // Only a note for the reaper, which trims at the end of its next round.
    closedSinceTrim_.store(true);
    return Common::Error();
}

void InMemorySessionManager::CloseIdleSessions(std::chrono::milliseconds idle, std::chrono::milliseconds period)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second call changes nothing: the first idle time and period stay in force.
    if (reaper_.joinable())
        return;
    reaper_ = std::thread(
        [this, idle, period]
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A timeout yields false and starts a round; stopping_ yields true and ends the
            // thread. The mutex is free during the wait.
            while (!stopReaper_.wait_for(lock, period, [this] { return stopping_; }))
            {
                const auto now = std::chrono::steady_clock::now();
                std::vector<std::shared_ptr<InMemorySession>> idleSessions;
                for (auto use = lastUse_.begin(); use != lastUse_.end();)
                {
                    // With idle at 600 s and period at 60 s, a session used 599 s ago stays and is
                    // closed a round later, at about 659 s.
                    if (now - use->second < idle)
                    {
                        ++use;
                        continue;
                    }
                    idleSessions.push_back(std::move(sessions_[use->first]));
                    sessions_.erase(use->first);
                    use = lastUse_.erase(use);
                }
                // Closing joins task threads that may call back into the manager.
                lock.unlock();
                for (const auto& session : idleSessions)
                    session->Close();
                if (!idleSessions.empty())
                    closedSinceTrim_.store(true);
                // Drops these references before the trim, so that memory they free can be returned
                // in the same round.
                idleSessions.clear();
                // What closed sessions freed stays in the arenas of the threads that freed it otherwise.
                if (closedSinceTrim_.exchange(false))
                    malloc_trim(0);
                lock.lock();
            }
        });
}

} // namespace StandIn
