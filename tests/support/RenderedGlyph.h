/*
 * Gathers the out-parameters of CFont::GetGlyph for one character into one value, with failed
 * holding GetGlyph's result.
 */
#pragma once

#include <cstdint>

#include "media/font/CFont.h"

namespace solvane::test {

// Everything CFont::GetGlyph answers for one character.
struct Glyph {
    const std::uint8_t* pixels = nullptr;
    std::int32_t cellWidth = 0, cellHeight = 0, left = 0, top = 0, width = 0, height = 0, bytesPerPixel = 0, pitch = 0;
    bool failed = true;
};

inline Glyph Render(CFont& font, std::uint32_t code)
{
    Glyph g;
    g.failed = font.GetGlyph(code, g.pixels, g.cellWidth, g.cellHeight, g.left, g.top, g.width, g.height,
                             g.bytesPerPixel, g.pitch);
    return g;
}

}  // namespace solvane::test
