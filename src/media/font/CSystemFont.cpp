/*
 * Draws text with fonts installed on the platform, through platform::SystemFontFace. The first
 * constructor fills SystemFontFamilies with the installed names in the current encoding, and Open
 * accepts only those names. GetGlyph asks the platform for an outline bitmap in m_buffer and
 * converts it to one coverage byte per pixel. EUC-JP is refused throughout.
 */
#include "media/font/CSystemFont.h"

#include "base/SystemFunctions.h"
#include "base/TextConversion.h"
#include "media/font/FontCharacterCodes.h"
#include "platform/SystemFonts.h"

#include <algorithm>

namespace solvane {

// Filled once per process by the first constructor whose encoding is Shift JIS or UTF-8. With
// EUC-JP it stays empty, so each later constructor tries again.
std::set<std::string> SystemFontFamilies;

CSystemFont::CSystemFont()
{
    if (!SystemFontFamilies.empty()) {
        return;
    }
    if (m_encoding == Encoding::ShiftJis) {
        std::set<std::string> names;
        EnumerateFontFamilies(names, false, false, false);
        for (const std::string& name : names) {
            const std::string converted = Utf8ToShiftJis(name);
            // A name that code page 932 cannot hold would turn up as another name with '?'.
            if (ShiftJisToUtf8(converted) == name) {
                SystemFontFamilies.insert(converted);
            }
        }
    } else if (m_encoding == Encoding::Utf8) {
        EnumerateFontFamilies(SystemFontFamilies, false, false, false);
    }
}

CSystemFont::~CSystemFont() = default;

void CSystemFont::Release()
{
    m_font.reset();
    m_mono = false;
    m_ascent = 0;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

bool CSystemFont::Open(const std::string& faceText, std::int32_t, std::int32_t sizeValue, bool bold, bool italic,
                       bool mono)
{
    const std::string face = FaceNameBeforeNul(faceText);
    // A face that is not installed leaves the font that was open, so that the renderer's
    // previous face still draws.
    if (SystemFontFamilies.count(face) == 0 || m_encoding == Encoding::EucJp) {
        return true;
    }
    // The platform takes UTF-8 family names, so Shift JIS names are converted back.
    const std::string family = m_encoding == Encoding::ShiftJis ? ShiftJisToUtf8(face) : face;
    const auto size = static_cast<std::uint8_t>(sizeValue & 0xFF);
    auto font = platform::SystemFontFace::Create(family, size, bold, italic);
    if (!font) {
        return true;
    }
    // The old font goes only after the new one exists.
    Release();
    m_font = std::move(font);
    m_size = size;
    m_mono = mono;
    const platform::SystemFontMetrics& metrics = m_font->GetMetrics();
    m_strikeoutSize = metrics.strikeoutSize;
    // Metrics are turned into rows from the cell top: ascent 14 with strikeoutPosition 5 puts the
    // strikeout at row 9.
    m_strikeoutPosition = metrics.ascent - metrics.strikeoutPosition;
    m_underscoreSize = metrics.underscoreSize;
    m_underscorePosition = metrics.ascent - metrics.underscorePosition;
    m_ascent = metrics.ascent;
    m_spaceWidth = metrics.averageCharWidth;
    m_fullWidthSpaceWidth = 2 * metrics.averageCharWidth;
    // Release has just emptied the buffer, so it is allocated anew at size*size*2 bytes; size 16
    // gives 512.
    const std::size_t needed = static_cast<std::size_t>(size) * size * 2;
    if (m_buffer.size() < needed) {
        m_buffer.resize(needed);
    }
    return false;
}

bool CSystemFont::GetGlyph(std::uint32_t code, const std::uint8_t*& pixels, std::int32_t& cellWidth,
                           std::int32_t& cellHeight, std::int32_t& bitmapLeft, std::int32_t& bitmapTop,
                           std::int32_t& bitmapWidth, std::int32_t& bitmapHeight, std::int32_t& bytesPerPixel,
                           std::int32_t& pitch)
{
    if (!m_font || m_encoding == Encoding::EucJp) {
        return true;
    }
    std::uint32_t unit = code;
    // UTF-8 codes are passed as they are, and Shift JIS codes above ASCII are mapped to Unicode.
    if (m_encoding == Encoding::ShiftJis && code > 127) {
        unit = ShiftJisCodeToUnicode(code);
    }
    const auto format = m_mono ? platform::SystemGlyphFormat::Bitmap : platform::SystemGlyphFormat::Gray8;
    platform::SystemGlyphMetrics metrics;
    const std::int32_t bytes =
        m_font->GetGlyphOutline(unit, format, metrics, static_cast<std::uint32_t>(m_buffer.size()), m_buffer.data());
    // An error or zero bytes means no ink. Spaces then get an empty cell of the widths computed in
    // Open.
    if (bytes == platform::kGlyphError || bytes == 0) {
        if (code == 0x20) {
            SetEmptyGlyph(m_spaceWidth, m_size, pixels, cellWidth, cellHeight, bitmapLeft, bitmapTop, bitmapWidth,
                          bitmapHeight, bytesPerPixel, pitch);
            return false;
        }
        if ((code == 0x8140 && m_encoding == Encoding::ShiftJis) || code == 0x3000) {
            SetEmptyGlyph(m_fullWidthSpaceWidth, m_size, pixels, cellWidth, cellHeight, bitmapLeft, bitmapTop,
                          bitmapWidth, bitmapHeight, bytesPerPixel, pitch);
            return false;
        }
        return true;
    }
    const auto width = static_cast<std::int32_t>(metrics.blackBoxX);
    const auto height = static_cast<std::int32_t>(metrics.blackBoxY);
    pixels = m_buffer.data();
    cellWidth = metrics.cellIncX;
    cellHeight = m_size;
    bitmapLeft = std::max(0, metrics.originX);
    bitmapTop = std::max(0, m_ascent - metrics.originY);
    bitmapWidth = width;
    bitmapHeight = height;
    bytesPerPixel = 1;
    if (m_mono) {
        // One bit per pixel arrives; the glyph is handed on as one byte per pixel, 0 or 255.
        const std::int32_t bitPitch = ((width + 31) >> 3) & ~3;
        pitch = (width + 3) & ~3;
        m_monoBytes.assign(static_cast<std::size_t>(pitch) * height, 0);
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint8_t bits = m_buffer[static_cast<std::size_t>(y) * bitPitch + x / 8];
                m_monoBytes[static_cast<std::size_t>(y) * pitch + x] = (bits & (0x80 >> (x % 8))) ? 255 : 0;
            }
        }
        pixels = m_monoBytes.data();
    } else {
        pitch = (width + 3) & ~3;
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* row = m_buffer.data() + static_cast<std::size_t>(y) * pitch;
            for (std::int32_t x = 0; x < width; ++x) {
                // Levels run from 0 to 64, so 32 becomes 128 and 64 is capped at 255 instead of
                // reaching 256.
                row[x] = row[x] < 64 ? static_cast<std::uint8_t>(row[x] * 4) : 255;
            }
        }
    }
    cellWidth = std::max(cellWidth, bitmapLeft + bitmapWidth);
    cellHeight = std::max(cellHeight, bitmapTop + bitmapHeight);
    // An empty cell is reported as a failure.
    return cellWidth <= 0 || cellHeight <= 0;
}

}  // namespace solvane
