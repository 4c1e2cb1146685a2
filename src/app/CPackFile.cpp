#include "app/CPackFile.h"

namespace solvane {

std::string PackPath = "root.pfs";

}  // namespace solvane
