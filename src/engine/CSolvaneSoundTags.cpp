/*
 * Holds the engine's sound tag registration and sound state reset, which do nothing.
 */
#include "engine/CSolvane.h"

namespace solvane {

void CSolvane::RegisterSoundTags()
{
}

void CSolvane::ResetSoundState()
{
}

}  // namespace solvane
