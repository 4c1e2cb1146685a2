#pragma once

#include <thread>

namespace solvane::platform {

// Builds the font configuration on a thread of its own while the program opens its window:
// fontconfig reads and parses dozens of files, and the window's start does not need them. The
// first font lookup waits for it to finish; the destructor joins it.
class FontConfigurationPreload {
public:
    FontConfigurationPreload();
    ~FontConfigurationPreload();
    FontConfigurationPreload(const FontConfigurationPreload&) = delete;
    FontConfigurationPreload& operator=(const FontConfigurationPreload&) = delete;

private:
    std::thread m_thread;
};

}  // namespace solvane::platform
