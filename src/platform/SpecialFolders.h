#pragma once

#include <cstdint>
#include <string>

namespace solvane::platform {

// The folder that stands in for a Windows shell special folder (a CSIDL number), in the OS form,
// from the XDG base and user directories. True for a number without a counterpart here: callers
// must never fall back to the root folder.
bool SpecialFolderPath(std::int32_t csidl, std::string& osPath);

}  // namespace solvane::platform
