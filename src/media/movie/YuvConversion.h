#pragma once

#include <cstdint>

namespace solvane {

// Full-range BT.601 YCbCr to 0xAARRGGBB pixels in 16.16 fixed point: luma is taken as it is,
// chroma through the factors 1.402, 1.772, 0.714136 and 0.344136.
struct YuvTables {
    std::int32_t crToRed[256];
    std::int32_t cbToBlue[256];
    std::int32_t crToGreen[256];  // 16.16
    std::int32_t cbToGreen[256];  // 16.16, with the rounding half
    std::uint8_t clamp[1280];  // index v + 512 for v in -512..767

    // Built on first use, shared by every movie of the process.
    static const YuvTables& Get();
};

// One row of pixels: luma at x, chroma at x >> chromaShift (0 or 1), alpha from the row given or
// 255. The reference form, one table look-up per term.
void ConvertYuvRowReference(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                            const std::uint8_t* alpha, std::uint32_t* out, std::int32_t width, int chromaShift);

// The same pixels, computed without tables so that the compiler vectorises the row.
void ConvertYuvRow(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, const std::uint8_t* alpha,
                   std::uint32_t* out, std::int32_t width, int chromaShift);

}  // namespace solvane
