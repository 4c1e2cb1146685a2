#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterLayerTags()
{
}

}  // namespace solvane
