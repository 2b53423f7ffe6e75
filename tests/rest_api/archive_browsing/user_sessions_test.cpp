#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "enterprise/rest_api/archive_browsing/user_sessions.h"
#include "services/session_manager.h"

namespace
{

using ArchiveBrowsing::UserSessions;

// Sessions of the manager, opened by users named for this test alone (the registry serves the process).
class UserSessionBound : public testing::Test
{
protected:
    Common::Guid Open(const Common::String& user)
    {
        Common::Guid id{};
        Common::Guid::Generate(id);
        manager_.CreateSession(Common::MakeLineTag("test", "test", 1), id);
        UserSessions::Instance().Enter(manager_, id, user, true);
        return id;
    }
    bool IsOpen(const Common::Guid& id) { return manager_.FindSession(Common::MakeLineTag("test", "test", 2), id) != nullptr; }

    StandIn::InMemorySessionManager manager_;
};

TEST_F(UserSessionBound, ANewSessionBeyondTheBoundClosesTheUsersLeastRecentlyUsedIdleOne)
{
    const Common::String carol = u"bound-carol", dave = u"bound-dave";
    const Common::Guid daves = Open(dave);
    std::vector<Common::Guid> ids;
    for (std::size_t i = 0; i < UserSessions::kMaxSessionsPerUser; ++i)
        ids.push_back(Open(carol));
    // ids[0] has a request inside; ids[1] was used again: ids[2] is the least recently used idle one.
    const std::shared_ptr<UserSessions::Use> inside = UserSessions::Instance().Enter(manager_, ids[0], carol, false);
    UserSessions::Instance().Enter(manager_, ids[1], carol, false);
    // Another user entering one of carol's sessions neither uses it for her nor counts it for himself.
    UserSessions::Instance().Enter(manager_, ids[2], dave, true);
    const Common::Guid newest = Open(carol);
    EXPECT_TRUE(IsOpen(ids[0]));
    EXPECT_TRUE(IsOpen(ids[1]));
    EXPECT_FALSE(IsOpen(ids[2]));
    EXPECT_TRUE(IsOpen(newest));
    EXPECT_TRUE(IsOpen(daves));
    for (std::size_t i = 3; i < ids.size(); ++i)
        EXPECT_TRUE(IsOpen(ids[i])) << i;
    // A session no request enters as an opening is not counted: no other session closes.
    Common::Guid unknown{};
    Common::Guid::Generate(unknown);
    EXPECT_EQ(UserSessions::Instance().Enter(manager_, unknown, carol, false), nullptr);
    EXPECT_TRUE(IsOpen(ids[3]));
}

} // namespace
