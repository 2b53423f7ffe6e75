#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace TestSupport
{

// An addon-host child process started on a free loopback port; stopped with SIGTERM on destruction.
class HostProcess
{
public:
    // Starts addon-host with the built add-on, a fresh state directory and the extra arguments,
    // and waits for its "listening on http://ADDR:PORT" line.
    explicit HostProcess(std::vector<std::string> extraArgs = {});
    // The same over a state directory prepared by the test (for example a store it built). With
    // captureStderr the host's standard error goes to stateDir + "/stderr.log" instead of the test's.
    HostProcess(std::vector<std::string> extraArgs, std::string stateDir, bool captureStderr = false);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    const std::string& StateDir() const { return stateDir_; }
    // Everything the host printed on standard output before it listened.
    const std::string& Banner() const { return banner_; }
    // Sends SIGTERM and returns the exit status (as from waitpid).
    int Stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string stateDir_;
    std::string banner_;
};

// A token minted by addon-token with the state directory's key; `arguments` are its further options
// (for example "--uid bob --scope archive-browser:readonly"). Empty when the tool fails.
std::string MintTokenWithTool(const std::string& stateDir, const std::string& arguments);

// What a shell command wrote to its standard output, and its wait status (-1 when it could not start).
struct CommandRun
{
    int status = -1;
    std::string output;
};
CommandRun RunCommand(const std::string& command);

// A new empty directory under the system's temporary directory.
std::string MakeTempDir();

} // namespace TestSupport
