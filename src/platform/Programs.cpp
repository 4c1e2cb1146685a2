/*
 * Starts child processes through posix_spawn, handing them ChildEnvironment() rather than the raw
 * environment, and turns their wait status into a Windows-style exit code. StartProgram may block
 * on its child. A child not yet reaped, including each xdg-open launch, goes to a detached thread
 * that waits for it, so it does not linger as a zombie.
 */
#include "platform/Programs.h"

#include "platform/Process.h"

#include <cerrno>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace solvane::platform {
namespace {

// A normal exit gives its status, and a signal gives 128 plus its number, so SIGKILL (9) gives
// 137. Any other status reads as still running.
std::uint32_t ExitCodeOf(int status)
{
    if (WIFEXITED(status)) {
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    }
    return kStillActive;
}

// Retries on EINTR. It returns false when WNOHANG finds the child still running (waitpid returns
// 0) or when waitpid fails.
bool WaitFor(pid_t pid, int& status, int flags)
{
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, flags);
        if (result == pid) {
            return true;
        }
        if (result == 0 || errno != EINTR) {
            return false;
        }
    }
}

void ReapInBackground(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        WaitFor(pid, status, 0);
    }).detach();
}

// argv is taken by value so the strings behind the pointers live through the spawn. searchPath
// picks posix_spawnp, which looks the file up in PATH.
bool Spawn(const std::string& file, std::vector<std::string> argv, bool searchPath, pid_t& pid)
{
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    const std::vector<char*> environment = ChildEnvironment();
    const int error = searchPath
                          ? ::posix_spawnp(&pid, file.c_str(), nullptr, nullptr, pointers.data(), environment.data())
                          : ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, pointers.data(), environment.data());
    return error != 0;
}

}  // namespace

PathKind ClassifyPath(const std::string& osPath)
{
    struct stat info {};
    if (osPath.empty() || ::stat(osPath.c_str(), &info) != 0) {
        return PathKind::Missing;
    }
    // A directory, or a file this process may not execute, is Other.
    if (S_ISREG(info.st_mode) && ::access(osPath.c_str(), X_OK) == 0) {
        return PathKind::Executable;
    }
    return PathKind::Other;
}

bool StartProgram(const std::string& osPath, const std::vector<std::string>& arguments, bool wait,
                  std::uint32_t* exitCode)
{
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(osPath);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t pid = 0;
    if (Spawn(osPath, std::move(argv), false, pid)) {
        return true;
    }
    int status = 0;
    // Without wait, WNOHANG checks once, so a child that is still running reports kStillActive.
    const bool ended = WaitFor(pid, status, wait ? 0 : WNOHANG);
    if (exitCode != nullptr) {
        *exitCode = ended ? ExitCodeOf(status) : kStillActive;
    }
    if (!ended) {
        ReapInBackground(pid);
    }
    return false;
}

bool OpenWithDesktop(const std::string& target)
{
    // A target that starts with '-' would read as an option of xdg-open.
    const std::string argument = (!target.empty() && target[0] == '-') ? "./" + target : target;
    pid_t pid = 0;
    if (Spawn("xdg-open", {"xdg-open", argument}, true, pid)) {
        return true;
    }
    ReapInBackground(pid);
    return false;
}

}  // namespace solvane::platform
