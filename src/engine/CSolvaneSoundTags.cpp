#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterSoundTags()
{
}

}  // namespace solvane
