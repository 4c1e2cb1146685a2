#pragma once

#include <string>

namespace solvane::platform {

// Holds a process-wide lock named by the game's configuration until the process ends (the file
// descriptor is never closed). Answers true when another process already holds the same name.
// A lock that cannot be made at all lets the start go on (false).
bool LockSingleInstance(const std::string& name);

}  // namespace solvane::platform
