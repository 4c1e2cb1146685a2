/*
 * Gives every font the system encoding at construction and supplies the blank-glyph metrics and
 * face-name trimming that font kinds share.
 */
#include "media/font/CFont.h"

namespace solvane {

CFont::CFont() : m_encoding(SystemEncoding)
{
}

void CFont::SetEmptyGlyph(std::int32_t width, std::int32_t height, const std::uint8_t*& pixels, std::int32_t& cellWidth,
                          std::int32_t& cellHeight, std::int32_t& bitmapLeft, std::int32_t& bitmapTop,
                          std::int32_t& bitmapWidth, std::int32_t& bitmapHeight, std::int32_t& bytesPerPixel,
                          std::int32_t& pitch)
{
    // A null bitmap with zero size and bytesPerPixel means nothing to draw, while the cell size
    // still reports the advance.
    pixels = nullptr;
    cellWidth = width;
    cellHeight = height;
    bitmapLeft = 0;
    bitmapTop = 0;
    bitmapWidth = 0;
    bitmapHeight = 0;
    bytesPerPixel = 0;
    pitch = 0;
}

std::string FaceNameBeforeNul(const std::string& face)
{
    return std::string(TextBeforeNul(face));
}

}  // namespace solvane
