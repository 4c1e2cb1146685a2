#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace solvane::test {

// A program laid beside a game (it takes the game from its own folder) and run as a player runs
// it, with its standard output in a pipe and, when a file is given, its standard error in that
// file. The destructor kills it when it still runs.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                   const std::filesystem::path& errors = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Reads standard output until it holds the text; false when the time runs out first.
    bool WaitForOutput(const std::string& text, std::chrono::seconds limit);

    // The exit status; -1 when the program has not ended within the limit.
    int WaitForExit(std::chrono::milliseconds limit);

    void Signal(int number) const;
    const std::string& Output() const { return m_output; }

private:
    int m_out[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_ended = false;
    std::string m_output;
};

}  // namespace solvane::test
