/*
 * Empty hooks: registering mode tags and resetting mode state do nothing.
 */
#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterModeTags()
{
}

void CSolvane::ResetModeState()
{
}

}  // namespace solvane
