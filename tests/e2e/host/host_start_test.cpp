#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include "support/host_process.h"

namespace
{

TEST(HostProcessTest, ServesOnLoopbackAndStopsOnSigterm)
{
    TestSupport::HostProcess host;
    ASSERT_GT(host.Port(), 0);
    EXPECT_NE(host.Banner().find("listening on http://127.0.0.1:"), std::string::npos);

    httplib::Client client("127.0.0.1", host.Port());
    const auto response = client.Get("/no/such/route");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, "");

    const int status = host.Stop();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
