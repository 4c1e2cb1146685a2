#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterVarTags()
{
}

}  // namespace solvane
