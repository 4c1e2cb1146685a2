#include "platform/Process.h"

#include <cctype>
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

std::string SessionBusAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        return address;
    }
    // libdbus finds the login's bus there by itself.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return {};
    }
    std::error_code error;
    const std::filesystem::path bus = std::filesystem::path(runtime) / "bus";
    if (!std::filesystem::exists(bus, error)) {
        return {};
    }
    // Bytes outside D-Bus's plain set are written %xx in an address.
    std::string address = "unix:path=";
    for (const unsigned char c : bus.string()) {
        if (std::isalnum(c) != 0 || std::strchr("-_/.\\*", c) != nullptr) {
            address.push_back(static_cast<char>(c));
        } else {
            static const char digits[] = "0123456789abcdef";
            address += {'%', digits[c >> 4], digits[c & 15]};
        }
    }
    return address;
}

void KeepSessionBusFromAutolaunching()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr || !SessionBusAddress().empty()) {
        return;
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
