#pragma once

namespace solvane::platform {

// The Windows virtual-key code of an SDL scancode: the left/right specific code (160 left Shift)
// or the generic one (16 Shift) that key messages carry; 0 when the key has none.
int VirtualKeyOfScancode(int scancode, bool generic);

}  // namespace solvane::platform
