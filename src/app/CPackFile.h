#pragma once

#include <string>

namespace solvane {

// Only the main archive's path is here yet; the pack archives themselves join it.
extern std::string PackPath;  // the main archive, "root.pfs" until start-up

}  // namespace solvane
