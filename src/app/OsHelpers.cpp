#include "app/OsHelpers.h"

#include "app/FileFunctions.h"
#include "platform/Process.h"

#include <cstdlib>

namespace solvane {
namespace {

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string HomeFolder()
{
    return Environment("HOME");
}

// The XDG base folder of a variable, or its default under the home folder.
std::string XdgFolder(const char* variable, const char* homeRelative)
{
    std::string folder = Environment(variable);
    if (folder.empty() && !HomeFolder().empty()) {
        folder = HomeFolder() + "/" + homeRelative;
    }
    return folder;
}

}  // namespace

std::string GetExecutablePath()
{
    return FromOsPath(platform::ExecutablePath());
}

std::string GetSpecialFolderPath(std::int32_t csidl)
{
    std::string folder;
    switch (csidl) {
    case 0x0000:  // desktop
    case 0x0010:
        folder = HomeFolder().empty() ? std::string() : HomeFolder() + "/Desktop";
        break;
    case 0x0005:  // documents
    case 0x002E:
        folder = HomeFolder().empty() ? std::string() : HomeFolder() + "/Documents";
        break;
    case 0x0028:  // profile
        folder = HomeFolder();
        break;
    case 0x001A:  // roaming application data
        folder = XdgFolder("XDG_CONFIG_HOME", ".config");
        break;
    case 0x001C:  // local application data
    case 0x0023:  // common application data
        folder = XdgFolder("XDG_DATA_HOME", ".local/share");
        break;
    default:
        break;  // unknown numbers have no folder, never the root
    }
    return folder.empty() ? folder : FromOsPath(folder);
}

void FreePluginModules() {}

}  // namespace solvane
