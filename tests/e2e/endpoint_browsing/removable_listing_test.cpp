/*
 * Checks over real HTTP how a files/list request for the removable root is answered, under both
 * URL prefixes. The fixture owns a host process, and List posts a JSON body to it with a token
 * minted for that call, so the assertions see the status and text a client would get. The test
 * starts with the empty answer and then moves to the two rejected forms.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "services/identity/token_client.h"
#include "support/host_process.h"
#include "support/http_client.h"

namespace
{

const char* const kPrefixes[] = {"/api/endpoint_browser/v1", "/api/ulo/api/endpoint_browser/v1"};

class RemovableListingOverHttp : public testing::Test
{
protected:
    TestSupport::HttpAnswer List(const char* prefix, const std::string& body, const std::string& query = "")
    {
        StandIn::TokenRequest request;
        request.uid = "tester";
        request.scopes.emplace_back("generic", "readonly");
        // The key is read from the state folder of this fixture's own host, so host_ must be
        // running before List is called.
        const std::string token =
            StandIn::MintToken(StandIn::ReadTokenKey(host_.StateDir()), request, std::time(nullptr));
        return TestSupport::SendJson(host_.Port(), "POST",
                                     std::string(prefix) + "/files/list" + (query.empty() ? "" : "?" + query), token,
                                     &body);
    }

    TestSupport::HostProcess host_;
};

// This machine has no removable media: its one disk is fixed.
TEST_F(RemovableListingOverHttp, NoMediaAnswersNullItemsWhateverTheFileType)
{
    for (const char* prefix : kPrefixes)
    {
        for (const std::string query : {"", "file_type=file", "file_type=directory"})
        {
            const TestSupport::HttpAnswer answer = List(prefix, R"({"root": "removable"})", query);
            EXPECT_EQ(answer.status, 200) << query;
            // The whole body is compared, so null must not become an empty array and the trailing
            // newline counts.
            EXPECT_EQ(answer.body, "{\"items\":null,\"paging\":null}\n") << query;
        }

        const TestSupport::HttpAnswer withPath = List(prefix, R"({"root": "removable", "path": "media"})");
        EXPECT_EQ(withPath.status, 400);
        EXPECT_EQ(withPath.json["message"].asString(),
                  "Invalid parameter: path\nDetails: path incompatible for removable root\n");

        // The path is now "any" and the query holds a cursor; the message names a missing argument
        // instead of an incompatible path.
        const TestSupport::HttpAnswer cursor = List(prefix, R"({"root": "removable", "path": "any"})", "after=1");
        EXPECT_EQ(cursor.status, 400);
        EXPECT_EQ(cursor.json["message"].asString(), "Argument 'removable' is missing");
    }
}

} // namespace
