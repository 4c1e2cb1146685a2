/*
 * Reports how many bytes can still be written under a path, climbing to the nearest folder that
 * exists. A test hook, guarded by a mutex, can replace the system query.
 */
#include "platform/DiskSpace.h"

#include <mutex>
#include <sys/statvfs.h>

namespace solvane::platform {
namespace {

std::mutex g_sourceMutex;
std::function<std::int64_t(const std::string&)> g_source;

std::int64_t AskSystem(const std::string& osPath)
{
    std::string path = osPath.empty() ? "." : osPath;
    for (;;) {
        struct statvfs info {};
        if (::statvfs(path.c_str(), &info) == 0) {
            // f_bavail counts the blocks open to unprivileged writers, in units of f_frsize. For
            // example, 1000 blocks of 4096 bytes give 4096000.
            return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
        }
        if (path == "/" || path == ".") {
            return -1;
        }
        // Not there yet: its folder will hold it.
        const std::size_t slash = path.find_last_of('/');
        // Each failure trims the last part. "a/b/c" tries "a/b", then "a", then "."; "/x" tries
        // "/". Both "/" and "." end the climb with -1.
        path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    }
}

}  // namespace

std::int64_t FreeDiskSpace(const std::string& osPath)
{
    {
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        if (g_source) {
            return g_source(osPath);
        }
    }
    return AskSystem(osPath);
}

void SetFreeDiskSpaceSource(std::function<std::int64_t(const std::string&)> source)
{
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_source = std::move(source);
}

}  // namespace solvane::platform
