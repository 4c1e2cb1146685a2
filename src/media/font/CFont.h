#pragma once

#include "base/Encoding.h"

#include <cstdint>
#include <string>

namespace solvane {

// One kind of font (font files, pre-rendered files, installed fonts): opens a face at a pixel
// size and style and renders single characters with the metrics the glyph atlas places them by.
class CFont {
public:
    CFont();
    virtual ~CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // face ends at its first NUL; charset is the Windows character-set number; mono asks for
    // unsmoothed glyphs. True on failure.
    virtual bool Open(const std::string& face, std::int32_t charset, std::int32_t size, bool bold, bool italic,
                      bool mono) = 0;
    virtual Encoding GetEncoding() const { return m_encoding; }
    virtual void SetEncoding(Encoding encoding) { m_encoding = encoding; }
    // Renders a 16-bit character code of the font's encoding. pixels is the first bitmap row,
    // owned by the font and valid until its next call (null for an empty glyph); bytesPerPixel
    // is 1 (coverage), 4 (B, G, R, A) or 0 (no bitmap). True when the character cannot be rendered.
    virtual bool GetGlyph(std::uint32_t code, const std::uint8_t*& pixels, std::int32_t& cellWidth,
                          std::int32_t& cellHeight, std::int32_t& bitmapLeft, std::int32_t& bitmapTop,
                          std::int32_t& bitmapWidth, std::int32_t& bitmapHeight, std::int32_t& bytesPerPixel,
                          std::int32_t& pitch) = 0;
    virtual std::uint8_t GetSize() const { return m_size; }
    virtual std::int32_t GetStrikeoutSize() const { return m_strikeoutSize; }
    virtual std::int32_t GetStrikeoutPosition() const { return m_strikeoutPosition; }
    virtual std::int32_t GetUnderscoreSize() const { return m_underscoreSize; }
    virtual std::int32_t GetUnderscorePosition() const { return m_underscorePosition; }

protected:
    // The metrics an empty glyph (a space without outline) reports.
    static void SetEmptyGlyph(std::int32_t width, std::int32_t height, const std::uint8_t*& pixels,
                              std::int32_t& cellWidth, std::int32_t& cellHeight, std::int32_t& bitmapLeft,
                              std::int32_t& bitmapTop, std::int32_t& bitmapWidth, std::int32_t& bitmapHeight,
                              std::int32_t& bytesPerPixel, std::int32_t& pitch);

    Encoding m_encoding;
    std::uint8_t m_size = 0;  // the low 8 bits of the requested size
    std::int32_t m_strikeoutSize = 0;
    std::int32_t m_strikeoutPosition = 0;  // pixels down from the top of the cell
    std::int32_t m_underscoreSize = 0;
    std::int32_t m_underscorePosition = 0;  // pixels down from the top of the cell
};

// The face name as the system it was written for reads it: up to the first NUL byte.
std::string FaceNameBeforeNul(const std::string& face);

}  // namespace solvane
