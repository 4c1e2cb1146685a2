#include "platform/SpecialFolders.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace solvane::platform {
namespace {

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// An XDG base directory: the variable when it holds an absolute path, else the default under home.
std::string BaseFolder(const char* variable, const char* underHome)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    const std::string home = HomeFolder();
    return home.empty() ? "" : home + "/" + underHome;
}

// A user directory from user-dirs.dirs (lines like XDG_MUSIC_DIR="$HOME/Music"), else the default.
std::string UserFolder(const std::string& key, const char* fallback)
{
    const std::string home = HomeFolder();
    if (home.empty()) {
        return "";
    }
    const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
    if (std::FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "r")) {
        char line[1024];
        std::string found;
        while (std::fgets(line, sizeof line, file) != nullptr) {
            std::string text(line);
            const std::string prefix = key + "=\"";
            if (text.compare(0, prefix.size(), prefix) != 0) {
                continue;
            }
            const std::size_t close = text.find('"', prefix.size());
            if (close == std::string::npos) {
                continue;
            }
            std::string value = text.substr(prefix.size(), close - prefix.size());
            if (value.compare(0, 5, "$HOME") == 0) {
                value = home + value.substr(5);
            }
            if (!value.empty() && value[0] == '/') {
                found = value;
            }
        }
        std::fclose(file);
        if (!found.empty()) {
            return found;
        }
    }
    return home + "/" + fallback;
}

}  // namespace

bool SpecialFolderPath(std::int32_t csidl, std::string& osPath)
{
    std::string path;
    switch (csidl) {
    case 0x00:  // desktop
    case 0x10:  // desktop directory
    case 0x19:  // common desktop
        path = UserFolder("XDG_DESKTOP_DIR", "Desktop");
        break;
    case 0x05:  // documents
    case 0x2E:  // common documents
        path = UserFolder("XDG_DOCUMENTS_DIR", "Documents");
        break;
    case 0x0D:  // music
    case 0x35:  // common music
        path = UserFolder("XDG_MUSIC_DIR", "Music");
        break;
    case 0x0E:  // videos
    case 0x37:  // common videos
        path = UserFolder("XDG_VIDEOS_DIR", "Videos");
        break;
    case 0x27:  // pictures
    case 0x36:  // common pictures
        path = UserFolder("XDG_PICTURES_DIR", "Pictures");
        break;
    case 0x1A:  // application data (roaming)
    case 0x1C:  // local application data
    case 0x23:  // common application data: per user here, never a system folder
        path = BaseFolder("XDG_DATA_HOME", ".local/share");
        break;
    case 0x20:  // internet cache
        path = BaseFolder("XDG_CACHE_HOME", ".cache");
        break;
    case 0x28:  // profile
        path = HomeFolder();
        break;
    default: return true;
    }
    if (path.empty()) {
        return true;
    }
    osPath = path;
    return false;
}

}  // namespace solvane::platform
