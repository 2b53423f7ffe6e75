/*
 * Runs addon-host as a child process for tests, and shell commands for their output. The
 * constructor forks, sends the host's standard output to a log in the state folder and polls that
 * log until it can read the port; Stop ends and reaps the child, and the destructor then removes
 * the folder. A pid_ above zero means a child that is still to be reaped, and port_ stays 0 until
 * the listening line was read.
 */
#include "support/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace TestSupport
{

std::string MakeTempDir()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the X characters in place, so the same string is the template before the
    // call and the folder's path after it.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/addon-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

HostProcess::HostProcess(std::vector<std::string> extraArgs) : HostProcess(std::move(extraArgs), MakeTempDir()) {}

HostProcess::HostProcess(std::vector<std::string> extraArgs, std::string stateDir, bool captureStderr)
    : stateDir_(std::move(stateDir))
{
    // Reads stateDir_, because the parameter was moved from. Port 0 lets the system pick a free
    // port, which is known only from the listening line.
    std::vector<std::string> args = {ADDON_HOST_PATH, "--addon", ADDON_LIBRARY_PATH, "--port", "0",
                                     "--state-dir", stateDir_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());

    // Standard output goes to a file, so that the host never writes into a closed pipe.
    const std::string outPath = stateDir_ + "/stdout.log";
    // An earlier host's output in the same state folder must not be read as this one's.
    unlink(outPath.c_str());
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0)
    {
        const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
        if (captureStderr)
        {
            const int errors = open((stateDir_ + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errors, STDERR_FILENO);
            close(errors);
        }
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }

    // Wait for the listening line, at most 60 seconds (a sanitized host on a loaded machine is slow).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string marker = "listening on http://";
    std::string text;
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::ifstream file(outPath);
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        const size_t at = text.find(marker);
        // The line may be half written when it is read, so the port counts only once its newline
        // is there.
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        if (end != std::string::npos)
        {
            port_ = std::atoi(text.c_str() + text.rfind(':', end) + 1);
            banner_ = text;
            break;
        }
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
        {
            // waitpid has reaped the child here, so Stop must not signal that number again.
            pid_ = -1;
            break;
        }
        usleep(20 * 1000);
    }
    if (port_ == 0)
    {
        Stop();
        throw std::runtime_error("addon-host did not start: " + text);
    }
}

int HostProcess::Stop()
{
    if (pid_ <= 0)
        return 0;
    kill(pid_, SIGTERM);
    // A host that does not end is killed, so that its test fails instead of waiting for ever.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid_, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        usleep(10 * 1000);
    }
    // A second Stop, such as the destructor's, then returns 0 at once.
    pid_ = -1;
    return status;
}

CommandRun RunCommand(const std::string& command)
{
    CommandRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, n);
    run.status = pclose(pipe);
    return run;
}

std::string MintTokenWithTool(const std::string& stateDir, const std::string& arguments)
{
#ifdef ADDON_TOKEN_PATH
    std::string token =
        RunCommand(std::string(ADDON_TOKEN_PATH) + " --state-dir '" + stateDir + "' " + arguments).output;
    // A token printed as "abc\r\n" comes back as "abc".
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r'))
        token.pop_back();
    return token;
#else
    (void)stateDir;
    (void)arguments;
    return {};
#endif
}

HostProcess::~HostProcess()
{
    // The host must have ended before its folder goes. The folder is removed even when the test
    // supplied it.
    Stop();
    std::string command = "rm -rf '" + stateDir_ + "'";
    (void)std::system(command.c_str());
}

} // namespace TestSupport
