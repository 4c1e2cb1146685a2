#pragma once

#include <cstdint>
#include <string>

namespace solvane {

class CFile;

// The start offset of a pack archive appended to an executable, confirmed by the "pf" and
// version digit found there; -1 when the open file carries none. The file position is left
// undefined.
std::int32_t FindAppendedPackStart(CFile& file);

// The main pack for an executable (engine-form path): the path up to the first '.' of its file
// name followed by ".pfs", else "root.pfs" in its folder, whichever exists; else the executable
// itself when an archive is appended to it; else the "root.pfs" path, which then shows as
// missing in the start-up failure report.
std::string ProbeMainPack(const std::string& executablePath);

}  // namespace solvane
