#pragma once

#include <httplib.h>
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "support/host_process.h"
#include "support/http_client.h"

namespace VaultE2e
{

extern const std::string kPrefix;

using Answer = TestSupport::HttpAnswer;

// An addon-host over a state directory, with tokens of its key.
class Host
{
public:
    explicit Host(std::string stateDir, std::vector<std::string> extraArgs = {});

    std::string Token(const std::vector<std::pair<std::string, std::string>>& scopes,
                      const std::string& uid = "tester") const;
    std::string Admin() const { return Token({{"vault_manager", "admin"}}); }
    std::string Reader() const { return Token({{"protection", "readonly"}}); }

    // method path (after the prefix, query included) with an optional JSON body and bearer token.
    Answer Send(const std::string& method, const std::string& path, const std::string& token,
                const std::string& body = std::string());
    // Kills the host with SIGKILL, as a crash would; Restart then starts a new one.
    void Kill();
    // Restarts the host over the same state directory.
    void Restart(std::vector<std::string> extraArgs = {});
    const std::string& StateDir() const { return stateDir_; }

private:
    std::string stateDir_;
    std::vector<std::unique_ptr<TestSupport::HostProcess>> stopped_;
    std::unique_ptr<TestSupport::HostProcess> process_;
};

// Seeds the demo state into a new state directory with addon-host --init-only.
std::string SeededStateDir();

// Writes a fault file into the state directory and returns the addon-host arguments that load it.
std::vector<std::string> FaultArgs(const std::string& stateDir, const std::string& rules);

// The member of every item of a list answer.
std::vector<std::string> Members(const Json::Value& body, const char* member);
std::string Lower(std::string text);

// Polls the task file until its state is no longer queued or running.
Json::Value WaitForTask(const std::string& stateDir, const std::string& id);

} // namespace VaultE2e
