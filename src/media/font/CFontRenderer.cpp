/*
 * Turns characters into drawn glyph cells shared by all renderers in the process. SetFont makes
 * the first font kind that opens the face current, and GetCharCode reads the character at the
 * start of text as a 16-bit code in the renderer's encoding. GetGlyph keys that code with face,
 * size, shadow, outline, colours and style into GlyphTable and draws only on a miss. The drawn
 * cell comes from its size class's atlas in AtlasTable, or from a surface of its own when larger
 * than a page. GetGlyph returns nothing until a SetFont succeeds.
 */
#include "media/font/CFontRenderer.h"

#include "base/TextConversion.h"
#include "media/font/GlyphDrawing.h"

#include <algorithm>

namespace solvane {

GlyphTableMap GlyphTable;
std::unordered_map<std::uint32_t, std::shared_ptr<CFontRenderer::CAtlas>> AtlasTable;
// Only atlas pages are counted here, 512 * 512 * 4 = 1,048,576 bytes each, even when the factory
// gave no surface; a glyph with its own surface adds nothing.
std::int32_t GlyphPageBytes = 0;

namespace {

TRect<float> MakeRect(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    TRect<float> rect;
    rect.SetLeftKeep(static_cast<float>(left), true);
    rect.SetTopKeep(static_cast<float>(top), true);
    rect.SetWidth(static_cast<float>(width));
    rect.SetHeight(static_cast<float>(height));
    return rect;
}

// Null when there is no factory or it makes no surface; otherwise a width by height ARGB32
// surface, locked and cleared, so a blank cell needs no drawing.
std::shared_ptr<ISurface> MakeClearedSurface(IGraphicsRenderer* factory, std::int32_t width, std::int32_t height)
{
    std::shared_ptr<ISurface> surface = factory != nullptr ? factory->CreateSurface() : nullptr;
    if (surface) {
        surface->Create(width, height, Argb32, 0);
        surface->Lock();
        surface->Clear();
    }
    return surface;
}

}  // namespace

CFontRenderer::CAtlas::CAtlas(std::shared_ptr<IGraphicsRenderer> surfaceFactory, std::int32_t pageWidth,
                              std::int32_t pageHeight)
    : m_surfaceFactory(std::move(surfaceFactory)), m_pageWidth(pageWidth), m_pageHeight(pageHeight)
{
    NewPage();
}

void CFontRenderer::CAtlas::NewPage()
{
    m_page = MakeClearedSurface(m_surfaceFactory.get(), m_pageWidth, m_pageHeight);
    GlyphPageBytes += m_pageWidth * m_pageHeight * 4;
    m_x = 0;
    m_y = 0;
    m_rowHeight = 0;
}

CFontRenderer::CClippedSurface CFontRenderer::CAtlas::Allocate(std::int32_t width, std::int32_t height)
{
    // Starts a new shelf when the cell would pass the right edge. For example, x 500 plus width 20
    // exceeds 512, so the cell moves to x 0 and y becomes the old y plus the shelf's tallest cell
    // plus a 1-pixel gap.
    if (m_x + width > m_pageWidth) {
        m_x = 0;
        m_y = m_y + m_rowHeight + 1;
        m_rowHeight = 0;
    }
    // NewPage resets x, y and the shelf height, so the cell lands at the top left of the fresh
    // page.
    if (m_y + height > m_pageHeight) {
        NewPage();
    }
    // The shelf's tallest cell decides where the next shelf starts.
    m_rowHeight = std::max(m_rowHeight, height);
    CClippedSurface result(m_page, MakeRect(m_x, m_y, width, height));
    m_x += width + 1;
    return result;
}

// The font kinds keep the given order, which is the order SetFont tries them; no font is current
// until one opens.
CFontRenderer::CFontRenderer(std::vector<std::shared_ptr<CFont>> fonts,
                             std::shared_ptr<IGraphicsRenderer> surfaceFactory)
    : m_fonts(std::move(fonts)), m_surfaceFactory(std::move(surfaceFactory)), m_encoding(SystemEncoding)
{
}

bool CFontRenderer::SetFont(const std::string& faceText, std::int32_t size, bool bold, bool italic)
{
    const std::string face = FaceNameBeforeNul(faceText);
    for (const auto& font : m_fonts) {
        // Every kind is asked with the same fixed charset and with mono off; Open returning false
        // means success.
        if (font && !font->Open(face, 128, size, bold, italic, false)) {
            m_currentFont = font;
            m_faceName = face;
            m_size = size;
            // Only bold and italic change here; the underline and strike-out bits stay as set
            // before.
            SetStyleBit(kBold, bold);
            SetStyleBit(kItalic, italic);
            // The face is part of the glyph key, so two faces at the same size and style never
            // share cached glyphs.
            m_lookup.faceName = face;
            return false;
        }
    }
    // The previous font still draws: its face, size and style keep naming its glyphs.
    return true;
}

std::uint32_t CFontRenderer::GetCharCode(std::string_view text) const
{
    if (text.empty()) {
        return 0;
    }
    const auto b = static_cast<unsigned char>(text[0]);
    const auto second = [&]() -> std::uint32_t { return text.size() > 1 ? static_cast<unsigned char>(text[1]) : 0u; };
    switch (m_encoding) {
    case Encoding::ShiftJis:
        // The XOR maps the lead bytes 0x81-0x9F and 0xE0-0xFC onto 0..59. For example, 0x81 gives
        // 0, 0xE0 gives 31 and 0xFC gives 59, while 0xFD gives 60 and bytes below those ranges
        // wrap to huge unsigned values.
        if (static_cast<unsigned>((b ^ 0x20) - 0xA1) < 60u) {
            // A lead byte with no trail byte gives lead * 256, so 0x82 alone becomes 0x8200.
            return b * 256u + second();
        }
        return b;
    case Encoding::EucJp:
        // 0x8E starts a two-byte sequence in EUC-JP, so it is combined with its next byte like the
        // other lead bytes.
        if ((b >= 0xA1 && b <= 0xF4) || b == 0x8E) {
            return b * 256u + second();
        }
        return b;
    case Encoding::Utf8: {
        if (b < 0x80) {
            return b;
        }
        const std::size_t length = CharacterLengthAt(text, 0, Encoding::Utf8);
        const std::u16string wide = Utf8ToWide(text.substr(0, length));
        // Only the first UTF-16 unit is kept as the 16-bit code; an empty conversion gives 0,
        // which GetGlyph treats as nothing to draw.
        return wide.empty() ? 0 : wide[0];
    }
    }
    return 0;
}

bool CFontRenderer::IsSpace(std::uint32_t code) const
{
    // 0x8140 counts as a space only in Shift_JIS, where it is the full-width space; 0x20 and
    // 0x3000 count in every encoding.
    return code == 0x20 || code == 0x3000 || (code == 0x8140 && m_encoding == Encoding::ShiftJis);
}

CFontRenderer::CClippedSurface CFontRenderer::GetGlyph(std::uint32_t code, std::int32_t textColor,
                                                       std::int32_t shadowColor, std::int32_t outlineColor)
{
    if (!m_currentFont || code == 0) {
        return {};
    }
    m_lookup.size = m_size;
    m_lookup.shadow = m_shadow;
    m_lookup.outline = m_outline;
    m_lookup.textColor = textColor;
    m_lookup.shadowColor = shadowColor;
    m_lookup.outlineColor = outlineColor;
    // Style fills the high half and the code's low 16 bits fill the low half. For example, style
    // 0x09 (bold, underline) with code 0x3042 gives 0x93042.
    m_lookup.styleAndCode = static_cast<std::int32_t>(m_style) * 65536 + static_cast<std::int32_t>(code & 0xFFFF);
    // A cached entry without a surface is drawn again rather than returned.
    if (auto found = GlyphTable.find(m_lookup); found != GlyphTable.end() && found->second.GetSurface()) {
        return found->second;
    }

    GlyphBitmap glyph;
    std::int32_t cellWidth = 0;
    std::int32_t cellHeight = 0;
    // A failure caches nothing, so the next request asks the font again.
    if (m_currentFont->GetGlyph(code & 0xFFFF, glyph.pixels, cellWidth, cellHeight, glyph.left, glyph.top, glyph.width,
                                glyph.height, glyph.bytesPerPixel, glyph.pitch)) {
        return {};
    }
    GlyphEffects effects;
    // Negative shadow or outline values draw as none, while the key keeps the raw values.
    effects.shadow = std::max(0, m_shadow);
    effects.outline = std::max(0, m_outline);
    effects.textColor = static_cast<std::uint32_t>(textColor);
    effects.shadowColor = static_cast<std::uint32_t>(shadowColor);
    effects.outlineColor = static_cast<std::uint32_t>(outlineColor);
    effects.underline = (m_style & kUnderline) != 0;
    effects.strikeout = (m_style & kStrikeout) != 0;
    effects.underscoreSize = m_currentFont->GetUnderscoreSize();
    effects.underscorePosition = m_currentFont->GetUnderscorePosition();
    effects.strikeoutSize = m_currentFont->GetStrikeoutSize();
    effects.strikeoutPosition = m_currentFont->GetStrikeoutPosition();

    // The cell grows by the shadow once and by the outline on both sides. For example, a 16 by 16
    // cell with shadow 2 and outline 1 becomes 20 by 20.
    const std::int32_t width = std::max(0, cellWidth) + effects.shadow + 2 * effects.outline;
    const std::int32_t height = std::max(0, cellHeight) + effects.shadow + 2 * effects.outline;

    CClippedSurface cell;
    if (width > kPageSize || height > kPageSize) {
        // Too large for a page: a surface of its own.
        cell =
            CClippedSurface(MakeClearedSurface(m_surfaceFactory.get(), width, height), MakeRect(0, 0, width, height));
    } else {
        // Sizes share an atlas in groups of eight; sizes 16 to 23 all use entry 2.
        auto& atlas = AtlasTable[static_cast<std::uint32_t>(m_size) >> 3];
        if (!atlas) {
            atlas = std::make_shared<CAtlas>(m_surfaceFactory, kPageSize, kPageSize);
        }
        cell = atlas->Allocate(width, height);
    }
    // A space without underline or strike-out keeps its cleared cell untouched.
    const bool blankSpace = IsSpace(code & 0xFFFF) && !effects.underline && !effects.strikeout;
    if (!blankSpace && cell.GetSurface()) {
        ISurface& page = *cell.GetSurface();
        page.Lock();
        // The cell's origin on the shared page is passed so the drawing lands at that offset.
        DrawGlyphCell(page, static_cast<std::int32_t>(cell.GetRect().GetLeft()),
                      static_cast<std::int32_t>(cell.GetRect().GetTop()), width, height, glyph, effects);
    }
    // Blank and surfaceless cells are cached too; the lookup above redraws surfaceless ones.
    GlyphTable[m_lookup] = cell;
    return cell;
}

}  // namespace solvane
