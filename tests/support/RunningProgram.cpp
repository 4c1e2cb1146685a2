/*
 * Starts a program as a child process for a test and watches it. The constructor places the
 * program in the given folder by hard link or copy, then spawns that copy with standard output on
 * a pipe and, if a path is given, standard error in a file. The wait methods read the pipe and
 * poll for the exit. The destructor kills and reaps a child that WaitForExit has not seen end.
 */
#include "support/RunningProgram.h"

#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace solvane::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

RunningProgram::RunningProgram(const fs::path& program, const fs::path& folder, const fs::path& errors)
{
    const fs::path copy = folder / program.filename();
    std::error_code error;
    // A hard link fails across file systems, so a copy is the fallback.
    fs::create_hard_link(program, copy, error);
    if (error) {
        fs::copy_file(program, copy, error);
    }
    // On failure it returns before spawning anything.
    if (error || ::pipe(m_out) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, m_out[1], 1);
    posix_spawn_file_actions_addclose(&actions, m_out[0]);
    if (!errors.empty()) {
        // The file is opened in the child and truncated on each run.
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // Leaks of system libraries at exit are not what these tests look at.
    std::vector<std::string> variables = {"ASAN_OPTIONS=detect_leaks=0"};
    for (char** v = environ; *v != nullptr; ++v) {
        // Any inherited ASAN_OPTIONS is dropped so the one above is the only one.
        if (std::strncmp(*v, "ASAN_OPTIONS=", 13) != 0) {
            variables.emplace_back(*v);
        }
    }
    std::vector<char*> environment;
    for (std::string& v : variables) {
        // These point into variables, which must outlive posix_spawn.
        environment.push_back(v.data());
    }
    environment.push_back(nullptr);
    std::string path = copy.string();
    char* arguments[] = {path.data(), nullptr};
    if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, arguments, environment.data()) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(m_out[1]);
}

RunningProgram::~RunningProgram()
{
    if (m_pid > 0 && !m_ended) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_out[0]);
}

bool RunningProgram::WaitForOutput(const std::string& text, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    // Output builds up across calls, so text read by an earlier wait still matches.
    while (m_output.find(text) == std::string::npos) {
        if (Clock::now() > deadline) {
            return false;
        }
        pollfd out{m_out[0], POLLIN, 0};
        // Polls in 100 ms steps so the deadline is checked. A read of 0 bytes means the child
        // closed its output.
        if (::poll(&out, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t got = ::read(m_out[0], buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            m_output.append(buffer, static_cast<std::size_t>(got));
        }
    }
    return true;
}

int RunningProgram::WaitForExit(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        // Checks without blocking every 20 ms. The result is the raw waitpid status, or -1 if the
        // child is still running at the deadline.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_ended = true;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void RunningProgram::Signal(int number) const
{
    ::kill(m_pid, number);
}

}  // namespace solvane::test
