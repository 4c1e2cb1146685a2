#pragma once

#include <cstdint>

namespace solvane::platform {

// Major and minor number of the running system (the kernel release); true on failure.
bool OsVersion(std::uint32_t& major, std::uint32_t& minor);

}  // namespace solvane::platform
