#pragma once

#include <cstdint>

namespace solvane {

// A clipped rectangle for the pixel kernels: they read width x height pixels from the source at
// (source x, source y) and write the same rectangle of the destination at (destination x, y).
struct CBlitArea {
    std::int32_t sourceX = 0;
    std::int32_t sourceY = 0;
    std::int32_t destinationX = 0;
    std::int32_t destinationY = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool nonEmpty = false;  // false when clipping left nothing; no kernel is called then
};

}  // namespace solvane
