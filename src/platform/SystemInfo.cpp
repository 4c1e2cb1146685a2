/*
 * Reads the major and minor numbers from the kernel release reported by uname. Answers true,
 * leaving the outputs untouched, when they cannot be parsed.
 */
#include "platform/SystemInfo.h"

#include <cstdlib>
#include <sys/utsname.h>

namespace solvane::platform {

bool OsVersion(std::uint32_t& major, std::uint32_t& minor)
{
    utsname names{};
    if (::uname(&names) != 0) {
        return true;
    }
    // A release reads like "6.1.0-18-amd64".
    char* end = nullptr;
    const unsigned long first = std::strtoul(names.release, &end, 10);
    // The major number must be followed by a dot; a bare "6" fails, while "6.1.0-18-amd64" yields
    // 6 and 1.
    if (end == names.release || *end != '.') {
        return true;
    }
    const char* second = end + 1;
    const unsigned long next = std::strtoul(second, &end, 10);
    if (end == second) {
        return true;
    }
    major = static_cast<std::uint32_t>(first);
    minor = static_cast<std::uint32_t>(next);
    return false;
}

}  // namespace solvane::platform
