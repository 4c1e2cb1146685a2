#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace solvane::platform {

// What a path names, for choosing between starting it and handing it to the desktop.
enum class PathKind { Missing, Executable, Other };
PathKind ClassifyPath(const std::string& osPath);

// Exit code reported for a process that has not ended yet (as Windows reports it).
constexpr std::uint32_t kStillActive = 259;

// Starts an executable with an argument vector, never through a shell; true on failure.
// With wait, blocks until it ends. With exitCode, stores its exit code (kStillActive when it
// is still running; 128 + the signal number when a signal ended it). A child that is not
// waited for is reaped in the background.
bool StartProgram(const std::string& osPath, const std::vector<std::string>& arguments, bool wait,
                  std::uint32_t* exitCode);

// Opens a document, folder or address with the desktop's handler (xdg-open); true on failure.
bool OpenWithDesktop(const std::string& target);

}  // namespace solvane::platform
