#pragma once

#include <cstdint>

namespace solvane {

// Blend mode of a display object; it picks the software kernels and the effect passes.
enum LayerMode : std::int32_t {
    LayerModeNormal = 0,
    LayerModeAdd = 1,
    LayerModeMultiply = 2,
    LayerModeColorKey = 3,
    LayerModeScreen = 4,
};

}  // namespace solvane
