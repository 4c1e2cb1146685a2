#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterVarTags()
{
}

void CSolvane::ResetVarState()
{
}

}  // namespace solvane
