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
    kKernelCount
};

// One destination row of the bilinear scaler: pixel i samples x = x0 + i * stepX between the two
// source rows with vertical fraction fy; columns are clamped to lastColumn.
using ScaleRow = void (*)(std::uint8_t* destination, const std::uint8_t* row0, const std::uint8_t* row1, int count,
                          std::int32_t x0, std::int32_t stepX, int fy, int lastColumn);

struct RowTable {
    const char* name;
    Row rows[kKernelCount];
    ScaleRow scale;
};

const char* KernelName(Kernel kernel);

const RowTable& ScalarRows();
// Null when the processor or the build lacks the instructions.
const RowTable* Sse2Rows();
const RowTable* Avx2Rows();
// The fastest table this processor runs, chosen once.
const RowTable& ActiveRows();

}  // namespace solvane::pixel_rows
