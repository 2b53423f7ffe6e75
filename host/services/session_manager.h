#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/common/dynamic_caster.h"
#include "core/common/guid.h"
#include "core/sessions/session_manager.h"

namespace StandIn
{

class InMemorySession;

// Switches through which tests make the sessions fail.
struct SessionFaults
{
    std::atomic<bool> refuseAddObject{false};
    std::atomic<bool> failCreateSession{false};
};

// The host's session manager (component 344): sessions in memory, safe to use from several threads.
// Objects are shut down and destroyed only after the locks are released, since shutting an object down
// may join a task thread that calls back into its session.
class InMemorySessionManager : public Core::Sessions::SessionManager, public Common::DynamicCasterImpl
{
public:
    InMemorySessionManager();
    // Closes every session that is left.
    ~InMemorySessionManager() override;

    std::shared_ptr<Core::Sessions::Session> CreateSession(const Common::LineTag& tag,
                                                           const Common::Guid& id) override;
    std::shared_ptr<Core::Sessions::Session> FindSession(const Common::LineTag& tag,
                                                         const Common::Guid& id) override;
    Common::Error RemoveSession(const Common::LineTag& tag, const Common::Guid& id) override;

    // Closes sessions that no request found or created for longer than idle, checking every period.
    // A client that never names its session (a start without "session_id") cannot close it itself.
    // After a period in which sessions were closed, the free memory of every malloc arena goes back to
    // the system.
    void CloseIdleSessions(std::chrono::milliseconds idle, std::chrono::milliseconds period);

    void RefuseAddObject(bool refuse) { faults_->refuseAddObject = refuse; }
    void FailCreateSession(bool fail) { faults_->failCreateSession = fail; }

private:
    std::shared_ptr<SessionFaults> faults_;
    std::mutex mutex_;
    std::map<Common::Guid, std::shared_ptr<InMemorySession>> sessions_;
    std::map<Common::Guid, std::chrono::steady_clock::time_point> lastUse_;
    std::condition_variable stopReaper_;
    bool stopping_ = false;
    std::atomic<bool> closedSinceTrim_{false};
    std::thread reaper_;
};

} // namespace StandIn
