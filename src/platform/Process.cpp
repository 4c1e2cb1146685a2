#include "platform/Process.h"

#include <climits>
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

std::string CurrentFolder()
{
    std::vector<char> buffer(PATH_MAX + 1);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {};
    }
    return std::string(buffer.data());
}

bool SetCurrentFolder(const std::string& folder)
{
    return ::chdir(folder.c_str()) != 0;
}

}  // namespace solvane::platform
