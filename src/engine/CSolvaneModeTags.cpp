#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterModeTags()
{
}

}  // namespace solvane
