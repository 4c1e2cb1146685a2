#include "platform/Process.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

extern char** environ;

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

constexpr const char* kNoSessionBus = "DBUS_SESSION_BUS_ADDRESS=disabled:";
bool g_sessionBusKeptAway = false;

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

void KeepSessionBusFromAutolaunching()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        return;
    }
    // libdbus finds the login's bus there by itself.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::path(runtime) / "bus", error)) {
            return;
        }
    }
    // An address of no known kind: the connection fails at once, with nothing started.
    const char* value = std::strchr(kNoSessionBus, '=') + 1;
    g_sessionBusKeptAway = ::setenv("DBUS_SESSION_BUS_ADDRESS", value, 0) == 0;
}

std::vector<char*> ChildEnvironment()
{
    std::vector<char*> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (g_sessionBusKeptAway && std::strcmp(*entry, kNoSessionBus) == 0) {
            continue;
        }
        variables.push_back(*entry);
    }
    variables.push_back(nullptr);
    return variables;
}

}  // namespace solvane::platform
