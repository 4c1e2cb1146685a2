#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterFontTags()
{
}

}  // namespace solvane
