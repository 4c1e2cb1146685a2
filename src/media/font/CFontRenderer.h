#pragma once

#include "base/Encoding.h"
#include "base/TRect.h"
#include "media/font/CFont.h"
#include "media/font/GlyphKey.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace solvane {

// The glyph source of a text layer: draws each character once per process, with outline,
// shadow, underline and strike-out, into shared atlas pages, and hands out the cell.
class CFontRenderer {
public:
    // Style bits.
    static constexpr std::uint8_t kBold = 0x01;
    static constexpr std::uint8_t kItalic = 0x02;
    static constexpr std::uint8_t kUnderline = 0x08;
    static constexpr std::uint8_t kStrikeout = 0x10;

    // A glyph cell on a shared surface; empty (no surface, zero rectangle) when nothing shows.
    class CClippedSurface {
    public:
        CClippedSurface() = default;
        CClippedSurface(std::shared_ptr<ISurface> surface, const TRect<float>& rect)
            : m_surface(std::move(surface)), m_rect(rect)
        {
        }
        CClippedSurface(const CClippedSurface&) = default;
        CClippedSurface& operator=(const CClippedSurface&) = default;
        virtual ~CClippedSurface() = default;

        const std::shared_ptr<ISurface>& GetSurface() const { return m_surface; }
        const TRect<float>& GetRect() const { return m_rect; }

    private:
        std::shared_ptr<ISurface> m_surface;
        TRect<float> m_rect;
    };

    // Fills 32-bit pages row by row (a shelf packer with 1-pixel gaps); a full page is let go
    // and lives on through the cells that point into it.
    class CAtlas {
    public:
        CAtlas(std::shared_ptr<IGraphicsRenderer> surfaceFactory, std::int32_t pageWidth, std::int32_t pageHeight);
        virtual ~CAtlas() = default;
        CAtlas(const CAtlas&) = delete;
        CAtlas& operator=(const CAtlas&) = delete;

        CClippedSurface Allocate(std::int32_t width, std::int32_t height);

    private:
        void NewPage();

        std::shared_ptr<IGraphicsRenderer> m_surfaceFactory;
        std::int32_t m_pageWidth;
        std::int32_t m_pageHeight;
        std::shared_ptr<ISurface> m_page;
        std::int32_t m_rowHeight = 0;
        std::int32_t m_x = 0;
        std::int32_t m_y = 0;
    };

    static constexpr std::int32_t kPageSize = 512;
    static constexpr std::int32_t kPageBytes = kPageSize * kPageSize * 4;

    CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts, std::shared_ptr<IGraphicsRenderer> surfaceFactory);
    virtual ~CFontRenderer() = default;
    CFontRenderer(const CFontRenderer&) = delete;
    CFontRenderer& operator=(const CFontRenderer&) = delete;

    // Asks the font kinds in order to open the face; true when none does, and then the face,
    // size and style of the font still in use stay, so glyphs keep their keys.
    bool SetFont(const std::string& face, std::int32_t size, bool bold, bool italic);
    // The 16-bit character code of the character at the start of the text.
    std::uint32_t GetCharCode(std::string_view text) const;
    // The drawn glyph; the empty clipped surface when nothing can be shown.
    CClippedSurface GetGlyph(std::uint32_t code, std::int32_t textColor, std::int32_t shadowColor,
                             std::int32_t outlineColor);

    Encoding GetEncoding() const { return m_encoding; }
    void SetEncoding(Encoding encoding) { m_encoding = encoding; }
    std::int32_t GetShadow() const { return m_shadow; }
    void SetShadow(std::int32_t shadow) { m_shadow = shadow; }
    std::int32_t GetOutline() const { return m_outline; }
    void SetOutline(std::int32_t outline) { m_outline = outline; }
    std::uint8_t GetStyle() const { return m_style; }
    void SetUnderline(bool on) { SetStyleBit(kUnderline, on); }
    void SetStrikeout(bool on) { SetStyleBit(kStrikeout, on); }
    const std::string& GetFaceName() const { return m_faceName; }
    std::int32_t GetSize() const { return m_size; }
    const std::shared_ptr<CFont>& GetCurrentFont() const { return m_currentFont; }
    const std::vector<std::shared_ptr<CFont>>& GetFonts() const { return m_fonts; }

private:
    void SetStyleBit(std::uint8_t bit, bool on) { m_style = on ? (m_style | bit) : (m_style & ~bit); }
    bool IsSpace(std::uint32_t code) const;

    std::vector<std::shared_ptr<CFont>> m_fonts;
    std::shared_ptr<IGraphicsRenderer> m_surfaceFactory;
    std::shared_ptr<CFont> m_currentFont;
    Encoding m_encoding;
    std::string m_faceName;
    std::int32_t m_size = 0;
    std::int32_t m_shadow = 0;
    std::int32_t m_outline = 0;
    std::uint8_t m_style = 0;
    GlyphKey m_lookup;  // reused so that a cached glyph costs no allocation
};

using GlyphTableMap = std::unordered_map<GlyphKey, CFontRenderer::CClippedSurface, GlyphKeyHash>;

// Every drawn glyph of the process; never pruned.
extern GlyphTableMap GlyphTable;
// The atlas of each size class (size >> 3), shared by all renderers.
extern std::unordered_map<std::uint32_t, std::shared_ptr<CFontRenderer::CAtlas>> AtlasTable;
// Bytes of all atlas pages ever made; never decreased.
extern std::int32_t GlyphPageBytes;

}  // namespace solvane
