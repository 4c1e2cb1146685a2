#pragma once

#include <array>

namespace solvane::platform {

// Keys and buttons pressed since the input state was last read. A short click or tap can press and
// release between two readings; the reading still sees it down once, so no click is lost.
void LatchPress(int virtualKey);

// Marks every key latched since the last call as down in `down`, then forgets them.
void TakeLatchedPresses(std::array<bool, 256>& down);

}  // namespace solvane::platform
