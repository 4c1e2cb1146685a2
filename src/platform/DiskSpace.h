#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace solvane::platform {

// Bytes that the process may still write on the file system holding the OS path; a path that does
// not exist yet is answered for its nearest existing folder. -1 when the system cannot tell.
std::int64_t FreeDiskSpace(const std::string& osPath);

// Test hook: replaces the query (it gets the OS path); an empty function restores the real one.
void SetFreeDiskSpaceSource(std::function<std::int64_t(const std::string&)> source);

}  // namespace solvane::platform
