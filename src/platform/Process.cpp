#include "platform/Process.h"

#include <climits>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace solvane::platform {

std::string ExecutablePath()
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

namespace {

// The current folder as last read or set here: every miss of a loose file asks for it, and
// only SetCurrentFolder changes it (nothing else in the engine calls chdir).
std::mutex g_folderMutex;
std::string g_currentFolder;

std::string ReadCurrentFolder()
{
    char buffer[PATH_MAX + 1];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        return {};
    }
    return std::string(buffer);
}

}  // namespace

std::string CurrentFolder()
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (g_currentFolder.empty()) {
        g_currentFolder = ReadCurrentFolder();
    }
    return g_currentFolder;
}

bool SetCurrentFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    const bool failed = ::chdir(folder.c_str()) != 0;
    g_currentFolder = failed ? std::string() : ReadCurrentFolder();
    return failed;
}

}  // namespace solvane::platform
