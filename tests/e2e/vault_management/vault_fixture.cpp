/*
 * Runs an addon-host process over a state directory and gives end-to-end tests the means to talk
 * to it. A test seeds a directory with SeededStateDir, hands it to Host, mints a token with the
 * key kept in that directory and passes it to Send, which adds the route prefix. Host and the free
 * helpers share nothing but the directory on disk, so FaultArgs and WaitForTask need only its
 * path.
 */
#include "vault_fixture.h"

#include <json/reader.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "services/store/json_file.h"
#include "support/http_client.h"
#include "services/tasks/task_service.h"
#include "services/identity/token_client.h"

namespace VaultE2e
{

const std::string kPrefix = "/api/ulo/api/vault_manager/v1";

Host::Host(std::string stateDir, std::vector<std::string> extraArgs) : stateDir_(std::move(stateDir))
{
    Restart(std::move(extraArgs));
}

// The arguments are not remembered: a Restart without them also drops the fault file of the
// previous start.
void Host::Restart(std::vector<std::string> extraArgs)
{
    // A host process removes its state directory when destroyed: stopped ones are kept until the end.
    if (process_)
    {
        process_->Stop();
        stopped_.push_back(std::move(process_));
        // The new host must not be taken for the old one by the old one's listening line.
        std::remove((stateDir_ + "/stdout.log").c_str());
    }
    process_ = std::make_unique<TestSupport::HostProcess>(std::move(extraArgs), stateDir_);
}

void Host::Kill()
{
    kill(process_->Pid(), SIGKILL);
}

std::string Host::Token(const std::vector<std::pair<std::string, std::string>>& scopes, const std::string& uid) const
{
    StandIn::TokenRequest request;
    request.uid = uid;
    request.scopes = scopes;
    return StandIn::MintToken(StandIn::ReadTokenKey(stateDir_), request, std::time(nullptr));
}

Answer Host::Send(const std::string& method, const std::string& path, const std::string& token,
                  const std::string& body)
{
    // A null content means no request body. An empty body still counts as one for POST, but not
    // for GET or DELETE.
    const std::string* content = method == "GET" || (method == "DELETE" && body.empty()) ? nullptr : &body;
    return TestSupport::SendJson(process_->Port(), method, kPrefix + path, token, content, 30);
}

std::string SeededStateDir()
{
    const std::string state = TestSupport::MakeTempDir();
    const std::string command = std::string(ADDON_HOST_PATH) + " --init-only --state-dir " + state + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return std::string();
    return state;
}

std::vector<std::string> FaultArgs(const std::string& stateDir, const std::string& rules)
{
    const std::string path = stateDir + "/faults.json";
    // The temporary stream closes at the end of this statement, so the rules are complete on disk
    // before a host is started with them.
    std::ofstream(path) << rules;
    return {"--faults", path};
}

std::vector<std::string> Members(const Json::Value& body, const char* member)
{
    std::vector<std::string> values;
    for (const Json::Value& item : body["items"])
        values.push_back(item[member].asString());
    return values;
}

std::string Lower(std::string text)
{
    // tolower is undefined for negative values, which bytes above 0x7F would be where char is
    // signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Json::Value WaitForTask(const std::string& stateDir, const std::string& id)
{
    Json::Value task;
    // 300 attempts 20 ms apart give about six seconds. A failed read counts as not finished yet,
    // and after the last attempt the task is returned as it stands, so callers must check its
    // state.
    for (int attempt = 0; attempt < 300; ++attempt)
    {
        std::string error;
        if (StandIn::ReadJsonFile(StandIn::TaskService::TaskFile(stateDir, id), task, error) &&
            task["state"].asString() != "queued" && task["state"].asString() != "running")
            return task;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return task;
}

} // namespace VaultE2e
