#pragma once

#include "media/render/ISurface.h"

#include <cstdint>

namespace solvane {

// A glyph bitmap as a font hands it out.
struct GlyphBitmap {
    const std::uint8_t* pixels = nullptr;  // first row; null for an empty glyph
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bytesPerPixel = 0;  // 1 coverage, 4 B,G,R,A, 0 none
    std::int32_t pitch = 0;
};

// How a glyph cell is decorated; colours are 0xRRGGBB.
struct GlyphEffects {
    std::int32_t shadow = 0;
    std::int32_t outline = 0;
    std::uint32_t textColor = 0;
    std::uint32_t shadowColor = 0;
    std::uint32_t outlineColor = 0;
    bool underline = false;
    bool strikeout = false;
    std::int32_t underscorePosition = 0;
    std::int32_t underscoreSize = 0;
    std::int32_t strikeoutPosition = 0;
    std::int32_t strikeoutSize = 0;
};

// Writes every pixel of the width x height cell at (left, top) of the page (32-bit, locked):
// the glyph with its outline and bands, then the shadow behind it. Only the cell is touched.
void DrawGlyphCell(ISurface& page, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                   const GlyphBitmap& glyph, const GlyphEffects& effects);

}  // namespace solvane
