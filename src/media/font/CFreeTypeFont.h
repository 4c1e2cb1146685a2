#pragma once

#include "base/CFile.h"
#include "base/CFileFactory.h"
#include "media/font/CFont.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace solvane {

// Fonts from font files (TrueType, OpenType) rendered with FreeType. The face name is also the
// name of the font file, opened through the file factory, so fonts may lie in packs. Faces are
// shared by every font object that uses the same name.
class CFreeTypeFont : public CFont {
public:
    // One parsed face per face name, shared by all font objects and sizes that use it.
    class COneFont;

    explicit CFreeTypeFont(const std::shared_ptr<CFileFactory>& fileFactory);
    ~CFreeTypeFont() override;

    bool Open(const std::string& face, std::int32_t charset, std::int32_t size, bool bold, bool italic,
              bool mono) override;
    bool GetGlyph(std::uint32_t code, const std::uint8_t*& pixels, std::int32_t& cellWidth, std::int32_t& cellHeight,
                  std::int32_t& bitmapLeft, std::int32_t& bitmapTop, std::int32_t& bitmapWidth,
                  std::int32_t& bitmapHeight, std::int32_t& bytesPerPixel, std::int32_t& pitch) override;

private:
    void EndUseOfFace();
    // The Unicode code of a character code in the font's encoding.
    std::uint32_t ToUnicode(std::uint32_t code) const;

    std::shared_ptr<CFile> m_file;
    std::string m_faceName;
    bool m_bold = false;
    bool m_italic = false;
    std::shared_ptr<COneFont> m_face;
    std::int32_t m_ascent = 0;
    // Glyphs that FreeType hands out in fewer than 256 levels, widened to one byte per pixel.
    std::vector<std::uint8_t> m_converted;
};

// Faces by name, ordered bytewise; entries leave when their last font object lets go.
extern std::map<std::string, std::shared_ptr<CFreeTypeFont::COneFont>> FreeTypeFaceTable;

}  // namespace solvane
