/*
 * Makes a lock file from the configured name and takes an exclusive, non-blocking flock on it. On
 * success the descriptor is left open, so the lock lasts until the process ends. The folder is
 * XDG_RUNTIME_DIR, else TMPDIR, else /tmp, each variable taken only when it holds an absolute
 * path.
 */
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace solvane::platform {
namespace {

// The configured name becomes one file name: bytes other than letters, digits, '.', '_' and '-'
// are written as %XX, so a name can never reach another folder.
std::string LockFileName(const std::string& name)
{
    std::string out = "solvane-";
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || (c == '.' && !out.empty() && out.back() != '.');
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out + ".lock";
}

}  // namespace

bool LockSingleInstance(const std::string& name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime != nullptr && runtime[0] == '/' ? runtime : "";
    if (folder.empty()) {
        const char* temp = std::getenv("TMPDIR");
        folder = temp != nullptr && temp[0] == '/' ? temp : "/tmp";
    }
    const std::string path = folder + "/" + LockFileName(name);
    // Mode 0600 gives a newly made file to this user alone; an existing file is opened as it is.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another holder. Any other flock error lets the start go on, as a
        // file that cannot be opened does.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    }
    // The descriptor stays open here, and with it the lock.
    return false;
}

}  // namespace solvane::platform
