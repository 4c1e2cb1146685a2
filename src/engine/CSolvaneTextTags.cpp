/*
 * Holds the engine's text tag registration and text state reset, which do nothing.
 */
#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterTextTags()
{
}

void CSolvane::ResetTextState()
{
}

}  // namespace solvane
