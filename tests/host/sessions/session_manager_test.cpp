/*
 * Exercises an in-memory session manager: sessions found or created by id, named objects held in
 * them, and the shutdown of those objects when a session is removed, goes idle or loses its
 * manager. A probe object reports its shutdown and its destruction through callbacks, which lets
 * the tests observe order and ownership. Several callbacks call back into the session from another
 * thread and wait for it, so a lock held at the wrong moment shows up as a test that never ends.
 * Shared pointers kept by the tests outlive removal and show what state a removed session is left
 * in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/common/guid.h"
#include "services/session_manager.h"

namespace
{

using Core::Sessions::Session;
using Core::Sessions::SessionObject;
using StandIn::InMemorySessionManager;

const Common::LineTag kTag = Common::MakeLineTag("tests/host/sessions", "test", 1);

Common::Guid NewId()
{
    Common::Guid id{};
    Common::Guid::Generate(id);
    return id;
}

// A session object that runs the given callbacks when it is shut down and destroyed.
class Probe : public SessionObject
{
public:
    // Either callback may be empty, and tests pass nullptr for the one they don't need. Both are
    // tested before use because calling an empty std::function throws.
    Probe(std::function<void()> onShutdown, std::function<void()> onDestroy = {})
        : onShutdown_(std::move(onShutdown)), onDestroy_(std::move(onDestroy))
    {
    }
    ~Probe() override
    {
        if (onDestroy_)
            onDestroy_();
    }
    void Shutdown() override
    {
        if (onShutdown_)
            onShutdown_();
    }

private:
    std::function<void()> onShutdown_;
    std::function<void()> onDestroy_;
};

TEST(SessionManager, IsComponentOfItsTypeKey)
{
    InMemorySessionManager manager;
    EXPECT_STREQ(Common::TypeKey<Core::Sessions::SessionManager>(), "PN4Core8Sessions14SessionManagerE");
    // Compared with a static_cast because a base subobject need not start at the address of the
    // whole object.
    EXPECT_EQ(Common::CastTo<Core::Sessions::SessionManager>(&manager),
              static_cast<Core::Sessions::SessionManager*>(&manager));
}

TEST(SessionManager, CreateFindsOrCreatesTheSessionOfThatId)
{
    InMemorySessionManager manager;
    const Common::Guid id = NewId();
    // A lookup must not create the session: the id is unknown before the first CreateSession.
    EXPECT_EQ(manager.FindSession(kTag, id), nullptr);

    const auto created = manager.CreateSession(kTag, id);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetId(), id);
    // A second create with the same id returns the same session, not a new one and not an error.
    EXPECT_EQ(manager.CreateSession(kTag, id), created);
    EXPECT_EQ(manager.FindSession(kTag, id), created);
    EXPECT_NE(manager.CreateSession(kTag, NewId()), created);

    EXPECT_FALSE(manager.RemoveSession(kTag, id).Failed());
    EXPECT_EQ(manager.FindSession(kTag, id), nullptr);
    EXPECT_TRUE(manager.RemoveSession(kTag, id).Failed());
}

TEST(SessionManager, ObjectsAreStoredFoundAndRemovedByName)
{
    InMemorySessionManager manager;
    const auto session = manager.CreateSession(kTag, NewId());
    // Counts both probes. It is declared before the shared pointer to the first one, so at the end
    // of the test that probe is destroyed while the counter still exists.
    int destroyed = 0;
    EXPECT_FALSE(session->AddObject("a", std::make_unique<Probe>(nullptr, [&] { ++destroyed; })).Failed());
    const auto object = session->GetObject("a");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(session->GetObject("b"), nullptr);

    // A name in use is refused and the refused object is destroyed at once.
    EXPECT_TRUE(session->AddObject("a", std::make_unique<Probe>(nullptr, [&] { ++destroyed; })).Failed());
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(session->GetObject("a"), object);

    // Removing drops only the session's reference.
    EXPECT_FALSE(session->RemoveObject("a").Failed());
    EXPECT_EQ(session->GetObject("a"), nullptr);
    EXPECT_TRUE(session->RemoveObject("a").Failed());
    // The count still stands at 1, from the refused probe, since the local pointer keeps the
    // removed object alive.
    EXPECT_EQ(destroyed, 1);
}

TEST(SessionManager, RemovingASessionShutsDownEveryObjectOutsideTheLocks)
{
    InMemorySessionManager manager;
    const Common::Guid id = NewId();
    const auto session = manager.CreateSession(kTag, id);
    std::vector<std::string> events;
    // Each callback reaches back into the session and the manager, as a joined task thread may.
    auto callBack = [&](const std::string& event)
    {
        // The event name is copied because the parameter refers to a temporary that is gone before
        // the callback runs. The session, the manager and the event list are captured by reference
        // and outlive it.
        return [&, event]
        {
            // The calls run on another thread because a recursive lock would let the same thread
            // through. If the remover held a lock here, the join would wait forever.
            std::thread(
                [&]
                {
                    session->GetObject("x");
                    manager.FindSession(kTag, id);
                })
                .join();
            events.push_back(event);
        };
    };
    // The throwing object is added first to show that its failure neither stops the shutdown of
    // the others nor makes the removal fail.
    session->AddObject("failing",
                       std::make_unique<Probe>([] { throw std::runtime_error("shutdown fails"); }));
    session->AddObject("one", std::make_unique<Probe>(callBack("shutdown one"), callBack("destroy one")));
    session->AddObject("two", std::make_unique<Probe>(callBack("shutdown two"), callBack("destroy two")));

    EXPECT_FALSE(manager.RemoveSession(kTag, id).Failed());
    // Both shutdowns come before either destruction, so no object is destroyed while another has
    // yet to be shut down.
    EXPECT_EQ(events,
              (std::vector<std::string>{"shutdown one", "shutdown two", "destroy one", "destroy two"}));
    // The session itself is still alive through the local pointer, but its objects are gone.
    EXPECT_EQ(session->GetObject("one"), nullptr);
}

TEST(SessionManager, RemovedSessionRefusesNewObjects)
{
    // One who found the session before it was removed must not leave an object that nobody shuts down.
    InMemorySessionManager manager;
    const Common::Guid id = NewId();
    // This pointer stays valid after the removal and plays the part of a request that found the
    // session earlier.
    const auto session = manager.CreateSession(kTag, id);
    EXPECT_FALSE(manager.RemoveSession(kTag, id).Failed());
    bool destroyed = false;
    EXPECT_TRUE(
        session->AddObject("late", std::make_unique<Probe>(nullptr, [&] { destroyed = true; })).Failed());
    // Ownership passed to AddObject, so a refusal has to destroy the object rather than leave it
    // behind.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(session->GetObject("late"), nullptr);
}

TEST(SessionManager, RemovedObjectIsDestroyedOutsideTheLock)
{
    InMemorySessionManager manager;
    const auto session = manager.CreateSession(kTag, NewId());
    bool destroyed = false;
    session->AddObject("a", std::make_unique<Probe>(nullptr,
                                                    [&]
                                                    {
                                                        // The destructor waits for a lookup made on another
                                                        // thread, which could not finish if RemoveObject
                                                        // still held the session's lock while dropping the
                                                        // object.
                                                        std::thread([&] { session->GetObject("a"); }).join();
                                                        destroyed = true;
                                                    }));
    // The session has the only reference, so the probe is destroyed within this call.
    session->RemoveObject("a");
    EXPECT_TRUE(destroyed);
}

TEST(SessionManager, DestroyingTheManagerShutsDownWhatIsLeft)
{
    int shutdowns = 0;
    // Declared outside the block so that one session outlives the manager, while the other is held
    // by the manager alone. Both must be shut down, which gives the count of 2.
    std::shared_ptr<Session> kept;
    {
        InMemorySessionManager manager;
        kept = manager.CreateSession(kTag, NewId());
        kept->AddObject("a", std::make_unique<Probe>([&] { ++shutdowns; }));
        manager.CreateSession(kTag, NewId())->AddObject("a", std::make_unique<Probe>([&] { ++shutdowns; }));
    }
    EXPECT_EQ(shutdowns, 2);
    EXPECT_EQ(kept->GetObject("a"), nullptr);
}

TEST(SessionManager, TestSwitchesRefuseObjectsAndFailCreation)
{
    InMemorySessionManager manager;
    const auto session = manager.CreateSession(kTag, NewId());
    // The switch is set on the manager after the session was created and must still take effect in
    // it.
    manager.RefuseAddObject(true);
    bool destroyed = false;
    EXPECT_TRUE(
        session->AddObject("a", std::make_unique<Probe>(nullptr, [&] { destroyed = true; })).Failed());
    EXPECT_TRUE(destroyed);
    manager.RefuseAddObject(false);
    // The same name is accepted now, so the refused attempt left no entry behind.
    EXPECT_FALSE(session->AddObject("a", std::make_unique<Probe>(nullptr)).Failed());

    manager.FailCreateSession(true);
    // A new id is used so that an existing session cannot be the answer.
    EXPECT_EQ(manager.CreateSession(kTag, NewId()), nullptr);
    manager.FailCreateSession(false);
    EXPECT_NE(manager.CreateSession(kTag, NewId()), nullptr);
}

TEST(SessionManager, ConcurrentCreationOfOneIdGivesOneSession)
{
    InMemorySessionManager manager;
    const Common::Guid id = NewId();
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<std::shared_ptr<Session>> sessions(8);
    std::vector<std::thread> threads;
    for (auto& slot : sessions)
        threads.emplace_back([&] { slot = manager.CreateSession(kTag, id); });
    // The joins must come before the comparison: they make the threads' writes visible here.
    for (auto& thread : threads)
        thread.join();
    for (const auto& session : sessions)
        EXPECT_EQ(session, sessions.front());
}

TEST(SessionManager, SessionsNoRequestUsesAreClosed)
{
    using namespace std::chrono_literals;
    InMemorySessionManager manager;
    const Common::Guid idle = NewId(), used = NewId();
    // Atomic because the idle session may be shut down on a thread other than the test's.
    std::atomic<bool> shut{false};
    manager.CreateSession(kTag, idle)->AddObject("a", std::make_unique<Probe>([&] { shut = true; }));
    manager.CreateSession(kTag, used);
    manager.CloseIdleSessions(300ms, 10ms);
    // Fifty waits of 10 ms last at least 500 ms, well past the 300 ms limit. Each lookup counts as
    // use and keeps the second session open; the idle one is not looked up until the loop is over,
    // since that would renew it too.
    for (int i = 0; i < 50; ++i)
    {
        std::this_thread::sleep_for(10ms);
        ASSERT_NE(manager.FindSession(kTag, used), nullptr) << "found within the limit";
    }
    EXPECT_EQ(manager.FindSession(kTag, idle), nullptr);
    EXPECT_TRUE(shut);
}

} // namespace
