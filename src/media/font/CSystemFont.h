#pragma once

#include "media/font/CFont.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace solvane {

namespace platform {
class SystemFontFace;
}

// Installed fonts, by family name only, so that no other face is silently substituted for a
// missing one. Glyphs come in 65 gray levels and are widened to 0..255.
class CSystemFont : public CFont {
public:
    CSystemFont();
    ~CSystemFont() override;

    bool Open(const std::string& face, std::int32_t charset, std::int32_t size, bool bold, bool italic,
              bool mono) override;
    bool GetGlyph(std::uint32_t code, const std::uint8_t*& pixels, std::int32_t& cellWidth, std::int32_t& cellHeight,
                  std::int32_t& bitmapLeft, std::int32_t& bitmapTop, std::int32_t& bitmapWidth,
                  std::int32_t& bitmapHeight, std::int32_t& bytesPerPixel, std::int32_t& pitch) override;

    std::size_t GetBufferCapacity() const { return m_buffer.size(); }

private:
    void Release();

    std::unique_ptr<platform::SystemFontFace> m_font;
    bool m_mono = false;
    std::int32_t m_ascent = 0;
    std::int32_t m_spaceWidth = 0;
    std::int32_t m_fullWidthSpaceWidth = 0;
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_monoBytes;  // one-bit glyphs widened to one byte per pixel
};

// Installed family names in the system encoding, filled by the first system font built while
// it is empty.
extern std::set<std::string> SystemFontFamilies;

}  // namespace solvane
