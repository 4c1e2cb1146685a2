#pragma once

#include <string>

namespace solvane::platform {

// Full path of the running executable in the OS form (UTF-8, '/'); empty when unknown.
std::string ExecutablePath();

// The process's current folder in the OS form; empty when unknown.
std::string CurrentFolder();

// Changes the current folder; true on failure.
bool SetCurrentFolder(const std::string& folder);

}  // namespace solvane::platform
