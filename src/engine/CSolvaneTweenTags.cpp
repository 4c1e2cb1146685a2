#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterTweenTags()
{
}

}  // namespace solvane
