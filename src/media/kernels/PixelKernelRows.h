#pragma once

#include <cstdint>

namespace solvane::pixel_rows {

// One row of a blend kernel over count 4-byte pixels. Every processor path has a table of these;
// the scalar table is the reference the others must match bit for bit.
using Row = void (*)(std::uint8_t* destination, const std::uint8_t* source, int count, int opacity, std::uint32_t key);

enum Kernel : int {
    kBlitAlphaOntoOpaque,
    kBlitOpaqueSource,
    kBlendNormalOpaqueSourceOpacity,
    kBlendNormalAlphaSource,
    kBlendNormalAlphaSourceOpacity,
    kBlendAddOpaqueSourceOpacity,
    kBlendAddAlphaSource,
    kBlendAddAlphaSourceOpacity,
    kBlendScreenOntoOpaque,
    kBlendScreenOpaqueSourceOpacity,
    kBlendScreenAlphaSource,
    kBlendScreenAlphaSourceOpacity,
    kBlendMultiplyOpaqueSourceOpacity,
    kBlendMultiplyAlphaSource,
    kBlendMultiplyAlphaSourceOpacity,
    kBlendColorKeyOpacity,
    kBlendAlphaOntoOpaqueOpacity,
    kKernelCount
};

// One destination row of the bilinear scaler: pixel i samples x = x0 + i * stepX between the two
// source rows with vertical fraction fy; columns are clamped to lastColumn.
using ScaleRow = void (*)(std::uint8_t* destination, const std::uint8_t* row0, const std::uint8_t* row1, int count,
                          std::int32_t x0, std::int32_t stepX, int fy, int lastColumn);

// A span of one prepared row, resampled bilinearly through an affine map in 16.16 fixed point:
// pixel i samples S = s0 + i * stepS, R = r0 + i * stepR among 4-byte source pixels whose row y
// starts at pixels + y * pitch. The caller keeps every (S >> 16, R >> 16) and its right and lower
// neighbour inside the source, so S and R stay in [0, 2^31), and the source below 2 GiB. An opaque
// source gives alpha 255.
using ResampleRow = void (*)(std::uint8_t* destination, const std::uint8_t* pixels, std::int32_t pitch, int count,
                             std::int32_t s0, std::int32_t r0, std::int32_t stepS, std::int32_t stepR, bool opaque);

// The bilinear weights of the pixels (V, W), (V + 1, W), (V, W + 1), (V + 1, W + 1) for the
// fractions fx and fy (0 to 255) of a 16.16 sample point. They sum to 65536 and the mix rounds
// once, so the result never exceeds 255 and a flat colour comes back as itself.
struct BilinearWeights {
    std::int32_t tl;
    std::int32_t tr;
    std::int32_t bl;
    std::int32_t br;
};

constexpr BilinearWeights MakeBilinearWeights(std::int32_t fx, std::int32_t fy)
{
    return {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
}

constexpr std::int32_t BilinearMix(const BilinearWeights& w, std::int32_t tl, std::int32_t tr, std::int32_t bl,
                                   std::int32_t br)
{
    return (tl * w.tl + tr * w.tr + bl * w.bl + br * w.br + 32768) >> 16;
}

struct RowTable {
    const char* name;
    Row rows[kKernelCount];
    ScaleRow scale;
    ResampleRow resample;
};

const char* KernelName(Kernel kernel);

const RowTable& ScalarRows();
// Null when the processor or the build lacks the instructions.
const RowTable* Sse2Rows();
const RowTable* Avx2Rows();
// The fastest table this processor runs, chosen once.
const RowTable& ActiveRows();

}  // namespace solvane::pixel_rows
