#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterFontTags()
{
}

void CSolvane::ResetFontState()
{
}

}  // namespace solvane
