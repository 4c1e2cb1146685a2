/*
 * Empty hooks: registering layer tags and resetting layer state do nothing.
 */
#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterLayerTags()
{
}

void CSolvane::ResetLayerState()
{
}

}  // namespace solvane
