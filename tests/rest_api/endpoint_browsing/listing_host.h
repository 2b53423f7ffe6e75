/*
 * Puts the components that route handlers look up (sessions, a file manager over given
 * directories, a credential store) into one in-process root and calls handlers directly, with no
 * server between. The constructor registers the components; Call builds a request, passes it on
 * with that root, and returns the status, the text and the parsed JSON. Sessions live as long as
 * the object, so one Call can build on the one before it.
 */
#pragma once

#include <json/reader.h>

#include <cstring>
#include <memory>
#include <string>

#include "enterprise/common/runtime/service_holder.h"
#include "ext/include/http/utility/body.h"
#include "credential_table.h"
#include "services/component_root.h"
#include "services/identity/credentials_file.h"
#include "services/files/file_manager.h"
#include "services/http/host_request.h"
#include "services/session_manager.h"

namespace ListingHost
{

// The components the folder routes use, the NFS root over a given directory; handlers are called in-process.
// With an SMB directory, the SMB root over it needs the credentials "both" of the credential table.
class Host
{
public:
    explicit Host(const std::string& nfsDirectory, std::shared_ptr<StandIn::FaultFixture> faults = nullptr,
                  const std::string& smbDirectory = "")
    {
        StandIn::FileManagerOptions options;
        options.nfsDirectory = nfsDirectory;
        options.faults = std::move(faults);
        options.smbDirectory = smbDirectory;
        options.smbCredentials =
            std::make_shared<StandIn::RootCredentials>(StandIn::RootCredentials{"alice", "p\xC3\xA4ss"});
        components.Add(Core::Sessions::kSessionManagerComponentId, sessions);
        components.Add(FileManagement::kFileManagerComponentId, std::make_shared<StandIn::FileManager>(options));
        components.Add(CredentialsStore::kCredentialsStoreComponentId,
                       std::make_shared<CredentialTable::TableFactory>());
    }

    using Handler = std::unique_ptr<Http::Response> (*)(std::unique_ptr<Http::Request>,
                                                        const Runtime::ServiceHolder&);
    struct Answer
    {
        uint16_t status;
        std::string text;
        Json::Value json;
    };

    // A request with that body text (none when null), raw query and path.
    Answer Call(Handler handler, const char* body, const std::string& query = "", const std::string& path = "")
    {
        auto request = std::make_unique<StandIn::HostRequest>();
        request->GetUri().SetQuery(query);
        request->GetUri().SetPath(Http::UriPath{path, "", "", "", ""});
        // A null body leaves the request without any body, while "" gives it an empty one, so a
        // test can send either.
        if (body)
        {
            request->SetBody(std::make_unique<Http::StringBody>(body));
        }
        const auto response = handler(std::move(request), Runtime::ServiceHolder(&components));
        // The handler has to return a response that has a body; null data in it becomes an empty
        // text.
        Http::Body& out = *response->GetBody();
        const uint8_t* data = out.Data(out.Size());
        Answer answer{response->GetStatus(), data ? std::string(reinterpret_cast<const char*>(data), out.Size()) : "",
                      Json::Value()};
        // The result of the parse is not looked at, so an answer that is not JSON raises nothing
        // here and has to be judged by its text.
        Json::Reader().parse(answer.text, answer.json);
        return answer;
    }

    // Kept as a member so that a test can reach the same manager the handlers use.
    std::shared_ptr<StandIn::InMemorySessionManager> sessions = std::make_shared<StandIn::InMemorySessionManager>();
    StandIn::ComponentRoot components;
};

} // namespace ListingHost
