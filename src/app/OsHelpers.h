#pragma once

#include <cstdint>
#include <string>

namespace solvane {

// The operating-system helpers the program entry needs. Only these three are here yet; the
// rest of the group (clock, versions, fonts, programs, plug-in calls) joins them.

// Full path of the running executable in the engine's form ('\' between folders, UTF-8).
std::string GetExecutablePath();

// Path of a shell special folder by CSIDL number (UTF-8, engine form); empty when the number is
// unknown or the folder has no path.
std::string GetSpecialFolderPath(std::int32_t csidl);

// Frees every loaded plug-in library (none are loaded yet).
void FreePluginModules();

}  // namespace solvane
