#pragma once

#include <cstdint>

#include "media/render/CBlitArea.h"
#include "media/render/ISurface.h"

namespace solvane {

// The software renderer's per-pixel work. Each blend kernel locks the destination, then the
// source, and processes the area row by row; the integer arithmetic is exact as documented in
// PixelKernelsScalar.cpp, identical on every processor path. Opacity is 0..255.
//
// The kernels work on 4-byte pixels. BlitCopy and BlendColorKeyOpacity also accept an Alpha8
// source, whose byte v reads as the opaque gray pixel (v, v, v, 255). Any other one-byte surface,
// or an area reaching outside either surface, draws nothing.

void BlitCopy(ISurface& destination, ISurface& source, const CBlitArea& area);
void BlitAlphaOntoOpaque(ISurface& destination, ISurface& source, const CBlitArea& area);
// Where the source alpha Sa is not 0: D + floor(floor((S - D) opacity / 256) Sa / 256); the
// destination's alpha byte is not written.
void BlendAlphaOntoOpaqueOpacity(ISurface& destination, ISurface& source, const CBlitArea& area, std::int32_t opacity);
void BlitOpaqueSource(ISurface& destination, ISurface& source, const CBlitArea& area);

void BlendNormalOpaqueSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area,
                                    std::int32_t opacity);
void BlendNormalAlphaSource(ISurface& destination, ISurface& source, const CBlitArea& area);
void BlendNormalAlphaSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area,
                                   std::int32_t opacity);

void BlendAddOpaqueSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area, std::int32_t opacity);
void BlendAddAlphaSource(ISurface& destination, ISurface& source, const CBlitArea& area);
void BlendAddAlphaSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area, std::int32_t opacity);

void BlendScreenOntoOpaque(ISurface& destination, ISurface& source, const CBlitArea& area, std::int32_t opacity);
void BlendScreenOpaqueSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area,
                                    std::int32_t opacity);
void BlendScreenAlphaSource(ISurface& destination, ISurface& source, const CBlitArea& area);
void BlendScreenAlphaSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area,
                                   std::int32_t opacity);

void BlendMultiplyOpaqueSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area,
                                      std::int32_t opacity);
void BlendMultiplyAlphaSource(ISurface& destination, ISurface& source, const CBlitArea& area);
void BlendMultiplyAlphaSourceOpacity(ISurface& destination, ISurface& source, const CBlitArea& area,
                                     std::int32_t opacity);

// Key is 0xRRGGBB; source pixels of that colour (whatever their fourth byte) are skipped.
void BlendColorKeyOpacity(ISurface& destination, ISurface& source, const CBlitArea& area, std::uint32_t key,
                          std::int32_t opacity);

// Fills every destination row with back-to-back copies of the source rows, cycling through them.
void TileSurface(ISurface& destination, ISurface& source);

// Bilinear scale of the source rectangle (sx, sy, sw, sh) into dw x dh destination pixels at
// (ox, oy), halving first while shrinking by more than half. 4-byte pixels only; samples and
// writes outside either surface are clamped or skipped.
void ScaleSurface(ISurface& destination, ISurface& source, std::int32_t dw, std::int32_t dh, float sx, float sy,
                  float sw, float sh, float ox, float oy);

}  // namespace solvane
