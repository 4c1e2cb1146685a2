#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterTextTags()
{
}

}  // namespace solvane
