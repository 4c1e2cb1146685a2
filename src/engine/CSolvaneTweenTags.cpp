/*
 * Holds the engine's tween tag registration and tween state reset, which do nothing.
 */
#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterTweenTags()
{
}

void CSolvane::ResetTweenState()
{
}

}  // namespace solvane
