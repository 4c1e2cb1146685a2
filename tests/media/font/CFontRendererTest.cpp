/*
 * Tests CFontRenderer, which asks a font for glyph bitmaps and paints them into cells of a shared
 * glyph atlas. The glyphs are tinted and can carry an outline, a shadow, an underline and a
 * strikeout. HandFont supplies tiny hand-written bitmaps and counts GetGlyph calls, so the tests
 * can check exact pixel values, which colours and styles produce separate cells, and that a cell
 * is reused rather than redrawn. Atlas packing, code extraction per text encoding and one real
 * FreeType font are tested separately.
 */
#include "media/font/CFontRenderer.h"

#include "media/font/CFreeTypeFont.h"
#include "media/render/CGdiRenderer.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

namespace solvane {
namespace {

// A font drawn by hand: each code has a small bitmap; codes without one fail.
class HandFont : public CFont {
public:
    // Fields in aggregate order are coverage pixels, bitmap width and height, offset, cell size
    // and bytes per pixel. A bitmap smaller than its cell leaves the rest of the cell blank.
    struct Bitmap {
        std::vector<std::uint8_t> pixels;
        std::int32_t width = 0, height = 0, left = 0, top = 0, cellWidth = 0, cellHeight = 0, bytesPerPixel = 1;
    };

    std::set<std::string> faces{"hand"};
    std::map<std::uint32_t, Bitmap> glyphs;
    int glyphCalls = 0;

    // Fails (true) for any face not listed in faces.
    bool Open(const std::string& face, std::int32_t, std::int32_t size, bool, bool, bool) override
    {
        if (faces.count(face) == 0) {
            return true;
        }
        m_size = static_cast<std::uint8_t>(size);
        return false;
    }
    bool GetGlyph(std::uint32_t code, const std::uint8_t*& pixels, std::int32_t& cellWidth, std::int32_t& cellHeight,
                  std::int32_t& left, std::int32_t& top, std::int32_t& width, std::int32_t& height,
                  std::int32_t& bytesPerPixel, std::int32_t& pitch) override
    {
        ++glyphCalls;
        const auto found = glyphs.find(code);
        if (found == glyphs.end()) {
            return true;
        }
        const Bitmap& b = found->second;
        // An empty pixel list reports null pixels and zero bytes per pixel, as a space would.
        pixels = b.pixels.empty() ? nullptr : b.pixels.data();
        cellWidth = b.cellWidth;
        cellHeight = b.cellHeight;
        left = b.left;
        top = b.top;
        width = b.width;
        height = b.height;
        bytesPerPixel = b.pixels.empty() ? 0 : b.bytesPerPixel;
        // Rows are packed tightly, without padding.
        pitch = b.width * b.bytesPerPixel;
        return false;
    }
    // Sets the band positions and thicknesses that the renderer reads for underline and strikeout.
    void SetBands(std::int32_t underPosition, std::int32_t underSize, std::int32_t strikePosition,
                  std::int32_t strikeSize)
    {
        m_underscorePosition = underPosition;
        m_underscoreSize = underSize;
        m_strikeoutPosition = strikePosition;
        m_strikeoutSize = strikeSize;
    }
};

// B, G, R, A of a cell pixel.
struct Pixel {
    int b, g, r, a;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p)
{
    return out << "{" << p.b << "," << p.g << "," << p.r << "," << p.a << "}";
}

// Offsets by the cell's top-left corner on its surface, at 4 bytes a pixel in B, G, R, A order.
Pixel At(const CFontRenderer::CClippedSurface& cell, int row, int column)
{
    const std::uint8_t* p = cell.GetSurface()->GetRow(static_cast<int>(cell.GetRect().GetTop()) + row) +
                            4 * (static_cast<int>(cell.GetRect().GetLeft()) + column);
    return {p[0], p[1], p[2], p[3]};
}

class CFontRendererTest : public ::testing::Test {
protected:
    // Each test draws at its own size, so that it has atlas pages of its own.
    void Start(std::int32_t size) { ASSERT_FALSE(renderer.SetFont("hand", size, false, false)); }

    // The CGdiRenderer serves as the factory for atlas surfaces.
    std::shared_ptr<HandFont> font = std::make_shared<HandFont>();
    std::shared_ptr<CGdiRenderer> factory = std::make_shared<CGdiRenderer>();
    CFontRenderer renderer{{font}, factory};
};

TEST_F(CFontRendererTest, WithoutOutlineAlphaIsTheCoverage)
{
    Start(300);
    // A 2×1 bitmap in a 2×2 cell: row 1 has no coverage, so its alpha is 0. The colour 0x102030
    // lands in each pixel as B 0x30, G 0x20, R 0x10.
    font->glyphs['a'] = {{255, 128}, 2, 1, 0, 0, 2, 2};
    const auto cell = renderer.GetGlyph('a', 0x102030, 0, 0);
    ASSERT_TRUE(cell.GetSurface());
    EXPECT_EQ(cell.GetRect().GetWidth(), 2);
    EXPECT_EQ(cell.GetRect().GetHeight(), 2);
    EXPECT_EQ(At(cell, 0, 0), (Pixel{0x30, 0x20, 0x10, 255}));
    EXPECT_EQ(At(cell, 0, 1), (Pixel{0x30, 0x20, 0x10, 128}));
    EXPECT_EQ(At(cell, 1, 0), (Pixel{0x30, 0x20, 0x10, 0}));
}

TEST_F(CFontRendererTest, OutlineSurroundsAndMixesWithTheGlyph)
{
    Start(301);
    renderer.SetOutline(1);
    // A fully covered pixel beside one covered 0.2, both drawn one pixel in from the edges.
    font->glyphs['o'] = {{255, 51}, 2, 1, 0, 0, 2, 1};
    // Red text with a blue outline; the outline widens the 2×1 glyph by one pixel on every side,
    // to 4×3.
    const auto cell = renderer.GetGlyph('o', 0xFF0000, 0, 0x0000FF);
    EXPECT_EQ(cell.GetRect().GetWidth(), 4);
    EXPECT_EQ(cell.GetRect().GetHeight(), 3);
    const Pixel text{0, 0, 255, 255};
    struct Case {
        int row, column;
        Pixel expected;
    };
    for (const Case c : {
             Case{1, 1, text},  // covered 1: the text colour
             Case{1, 2, Pixel{204, 0, 51, 255}},  // covered 0.2: text x 0.2 + outline x 0.8, opaque
             Case{0, 0, Pixel{255, 0, 0, 255}},  // beside the covered pixel: outline, alpha 255
             Case{2, 2, Pixel{255, 0, 0, 255}},
             Case{0, 3, Pixel{255, 0, 0, 51}},  // beside only the 0.2 pixel: alpha 0.2 x 255
             Case{2, 3, Pixel{255, 0, 0, 51}},
         }) {
        EXPECT_EQ(At(cell, c.row, c.column), c.expected) << c.row << "," << c.column;
    }
}

TEST_F(CFontRendererTest, HalfCoveredPixelIsAnEvenMix)
{
    Start(302);
    renderer.SetOutline(1);
    // Coverage 128 of white over a black outline gives 255 * 128 / 255 = 128 per channel. The
    // corner outline pixel takes that coverage, 128, as its alpha.
    font->glyphs['h'] = {{128}, 1, 1, 0, 0, 1, 1};
    const auto cell = renderer.GetGlyph('h', 0xFFFFFF, 0, 0x000000);
    EXPECT_EQ(At(cell, 1, 1), (Pixel{128, 128, 128, 255}));  // 255 x 128 / 255
    EXPECT_EQ(At(cell, 0, 0), (Pixel{0, 0, 0, 128}));
}

TEST_F(CFontRendererTest, ShadowGoesBehindTheGlyph)
{
    Start(303);
    renderer.SetShadow(2);
    font->glyphs['s'] = {{255}, 1, 1, 0, 0, 1, 1};
    font->glyphs['t'] = {{51}, 1, 1, 0, 0, 1, 1};
    // The 'u' block is 3×3 and fully covered, so with shadow 2 its cell grows to 5×5.
    font->glyphs['u'] = {std::vector<std::uint8_t>(9, 255), 3, 3, 0, 0, 3, 3};

    const auto solid = renderer.GetGlyph('s', 0xFFFFFF, 0x4080C0, 0);
    // One pixel plus a 2-pixel shadow offset gives a width of 3. The glyph sits at (0,0) and the
    // shadow at (2,2), and (1,1) between them stays empty.
    EXPECT_EQ(solid.GetRect().GetWidth(), 3);
    EXPECT_EQ(At(solid, 0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(At(solid, 2, 2), (Pixel{0xC0, 0x80, 0x40, 255}));
    EXPECT_EQ(At(solid, 1, 1).a, 0);

    // Source alpha 0.2 over nothing: t = 0.2, the colour is the shadow's, alpha 51.
    const auto faint = renderer.GetGlyph('t', 0xFFFFFF, 0x4080C0, 0);
    EXPECT_EQ(At(faint, 2, 2), (Pixel{0xC0, 0x80, 0x40, 51}));

    // Under an opaque glyph pixel the shadow does not show.
    const auto block = renderer.GetGlyph('u', 0xFFFFFF, 0x4080C0, 0);
    EXPECT_EQ(At(block, 2, 2), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(At(block, 4, 4), (Pixel{0xC0, 0x80, 0x40, 255}));
}

TEST_F(CFontRendererTest, ShadowOverAPartlyCoveredPixelBlends)
{
    Start(304);
    renderer.SetShadow(1);
    // (0,0) alpha 255 casts on (1,1), which the glyph covers with alpha 51 (0.2):
    // t = 0.8 x 1 + 0.2 = 1; channel = shadow x 0.8 + text x 0.2.
    font->glyphs['p'] = {{255, 0, 0, 51}, 2, 2, 0, 0, 2, 2};
    const auto cell = renderer.GetGlyph('p', 0x000000, 0x0000FF, 0);
    const Pixel p = At(cell, 1, 1);
    EXPECT_EQ(p.a, 255);
    EXPECT_EQ(p.b, 204);
    EXPECT_EQ(p.r, 0);
}

TEST_F(CFontRendererTest, BandsAndSpaces)
{
    Start(305);
    // The underline band is at row 2 and the strikeout at row 0, each one row thick.
    font->SetBands(2, 1, 0, 1);
    // Both space codes have no pixels but a 4×4 cell.
    font->glyphs[0x20] = {{}, 0, 0, 0, 0, 4, 4};
    font->glyphs[0x8140] = {{}, 0, 0, 0, 0, 4, 4};

    const auto blank = renderer.GetGlyph(0x20, 0x00FF00, 0, 0);
    EXPECT_EQ(blank.GetRect().GetWidth(), 4);  // occupies atlas space all the same
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(At(blank, r, 3).a, 0);
    }

    renderer.SetUnderline(true);
    const auto underlined = renderer.GetGlyph(0x20, 0x00FF00, 0, 0);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(At(underlined, 2, c), (Pixel{0, 255, 0, 255}));
        // Only the band row is inked; row 1 stays clear.
        EXPECT_EQ(At(underlined, 1, c).a, 0);
    }
    renderer.SetUnderline(false);
    renderer.SetStrikeout(true);
    const auto struck = renderer.GetGlyph(0x20, 0x00FF00, 0, 0);
    EXPECT_EQ(At(struck, 0, 0).a, 255);
    EXPECT_EQ(At(struck, 2, 0).a, 0);
    // Struck and underlined spaces get different cells, so the style takes part in the cell
    // lookup.
    EXPECT_NE(struck.GetRect().GetLeft(), underlined.GetRect().GetLeft());
}

TEST_F(CFontRendererTest, FullWidthSpaceCodeDependsOnTheEncoding)
{
    Start(306);
    font->glyphs[0x8140] = {{255}, 1, 1, 0, 0, 1, 1};
    renderer.SetEncoding(Encoding::ShiftJis);
    // Under Shift JIS, 0x8140 comes out blank although the font has an inked glyph for it.
    EXPECT_EQ(At(renderer.GetGlyph(0x8140, 0xFFFFFF, 0, 0), 0, 0).a, 0);
    renderer.SetEncoding(Encoding::Utf8);
    // The key holds no encoding, so another colour keeps the first cell out of it.
    EXPECT_EQ(At(renderer.GetGlyph(0x8140, 0xFFFFFE, 0, 0), 0, 0).a, 255);
}

TEST_F(CFontRendererTest, GlyphsAreDrawnOncePerKey)
{
    Start(307);
    font->glyphs['k'] = {{255}, 1, 1, 0, 0, 1, 1};
    // A second request with the same code, colour and effects returns the same cell without asking
    // the font again.
    const auto first = renderer.GetGlyph('k', 0x111111, 0, 0);
    const auto again = renderer.GetGlyph('k', 0x111111, 0, 0);
    EXPECT_EQ(font->glyphCalls, 1);
    EXPECT_EQ(again.GetSurface(), first.GetSurface());
    EXPECT_EQ(again.GetRect().GetLeft(), first.GetRect().GetLeft());
    EXPECT_EQ(again.GetRect().GetTop(), first.GetRect().GetTop());

    const auto otherColour = renderer.GetGlyph('k', 0x222222, 0, 0);
    renderer.SetOutline(1);
    const auto outlined = renderer.GetGlyph('k', 0x111111, 0, 0);
    // The new colour and the new outline each cost one more font call: 1 + 2 = 3.
    EXPECT_EQ(font->glyphCalls, 3);
    EXPECT_NE(otherColour.GetRect().GetLeft(), first.GetRect().GetLeft());
    EXPECT_NE(outlined.GetRect().GetLeft(), otherColour.GetRect().GetLeft());
}

TEST_F(CFontRendererTest, GlyphTheFontCannotDrawIsTriedAgain)
{
    Start(308);
    // A code the font cannot draw yields no surface and an empty rectangle. The failure is not
    // remembered, so once the glyph exists it draws.
    EXPECT_FALSE(renderer.GetGlyph('m', 0xFFFFFF, 0, 0).GetSurface());
    EXPECT_EQ(renderer.GetGlyph('m', 0xFFFFFF, 0, 0).GetRect().GetWidth(), 0);
    font->glyphs['m'] = {{255}, 1, 1, 0, 0, 1, 1};
    EXPECT_TRUE(renderer.GetGlyph('m', 0xFFFFFF, 0, 0).GetSurface());
    // Code 0 has no glyph in the font either.
    EXPECT_FALSE(renderer.GetGlyph(0, 0xFFFFFF, 0, 0).GetSurface());
}

TEST_F(CFontRendererTest, FailedSetFontKeepsTheFaceThatStillDraws)
{
    Start(309);
    font->glyphs['f'] = {{255}, 1, 1, 0, 0, 1, 1};
    const auto before = renderer.GetGlyph('f', 0x333333, 0, 0);
    // SetFont returns true on failure, and face, size and style keep their previous values.
    EXPECT_TRUE(renderer.SetFont("nowhere", 40, true, true));
    EXPECT_EQ(renderer.GetFaceName(), "hand");
    EXPECT_EQ(renderer.GetSize(), 309);
    EXPECT_EQ(renderer.GetStyle() & (CFontRenderer::kBold | CFontRenderer::kItalic), 0);
    const auto after = renderer.GetGlyph('f', 0x333333, 0, 0);
    EXPECT_EQ(after.GetSurface(), before.GetSurface());
    EXPECT_EQ(after.GetRect().GetLeft(), before.GetRect().GetLeft());
    // The cached cell is still found, so the font is not asked again.
    EXPECT_EQ(font->glyphCalls, 1);
}

TEST_F(CFontRendererTest, SizeClassesOfEightShareAnAtlas)
{
    font->glyphs['c'] = {{255}, 1, 1, 0, 0, 1, 1};
    // 320 and 327 both divide by 8 to 40, while 328 divides to 41.
    Start(8 * 40);
    const auto a = renderer.GetGlyph('c', 1, 0, 0);
    Start(8 * 40 + 7);
    const auto b = renderer.GetGlyph('c', 1, 0, 0);
    Start(8 * 41);
    const auto c = renderer.GetGlyph('c', 1, 0, 0);
    EXPECT_EQ(a.GetSurface(), b.GetSurface());
    // b follows a on the same shelf: a 1-pixel cell plus a 1-pixel gap.
    EXPECT_EQ(b.GetRect().GetLeft(), a.GetRect().GetLeft() + 2);
    EXPECT_NE(c.GetSurface(), a.GetSurface());
}

TEST_F(CFontRendererTest, OversizedCellsGetASurfaceOfTheirOwnAndNegativeEffectsCountZero)
{
    Start(310);
    font->glyphs['w'] = {{255}, 1, 1, 0, 0, 600, 2};
    const auto wide = renderer.GetGlyph('w', 0xFFFFFF, 0, 0);
    ASSERT_TRUE(wide.GetSurface());
    // The 600-pixel cell gets a surface exactly its width, so the cell starts at column 0.
    EXPECT_EQ(wide.GetSurface()->GetWidth(), 600);
    EXPECT_EQ(wide.GetRect().GetLeft(), 0);
    EXPECT_EQ(wide.GetRect().GetWidth(), 600);
    EXPECT_EQ(At(wide, 0, 0).a, 255);

    font->glyphs['n'] = {{255}, 1, 1, 0, 0, 1, 1};
    // Negative outline and shadow widths behave as zero: the cell stays 1×1.
    renderer.SetOutline(-3);
    renderer.SetShadow(-2);
    const auto plain = renderer.GetGlyph('n', 0xFFFFFF, 0, 0);
    EXPECT_EQ(plain.GetRect().GetWidth(), 1);
    EXPECT_EQ(plain.GetRect().GetHeight(), 1);
    EXPECT_EQ(At(plain, 0, 0).a, 255);
}

TEST(CFontRendererAtlasTest, ShelvesFillRowsThenPages)
{
    auto factory = std::make_shared<CGdiRenderer>();
    const std::int32_t bytesBefore = GlyphPageBytes;
    // One 512×512 page at 4 bytes a pixel is 1048576 bytes, added to GlyphPageBytes as soon as the
    // atlas exists.
    CFontRenderer::CAtlas atlas(factory, 512, 512);
    EXPECT_EQ(GlyphPageBytes - bytesBefore, 1048576);

    struct Case {
        int width, height;
        float left, top;
    };
    std::shared_ptr<ISurface> firstPage;
    // Cells leave a 1-pixel gap, so a cell 250 wide at 0 puts the next at 251. A shelf is as tall
    // as its tallest cell, so the second shelf starts at 30 + 1 = 31, and 21 + 491 = 512 still
    // fits on it. The third shelf starts at 31 + 30 + 1 = 62.
    for (const Case c : {Case{250, 24, 0, 0}, Case{250, 30, 251, 0}, Case{20, 30, 0, 31}, Case{491, 10, 21, 31},
                         Case{1, 1, 0, 62}, Case{100, 449, 2, 62}}) {
        const auto cell = atlas.Allocate(c.width, c.height);
        EXPECT_EQ(cell.GetRect().GetLeft(), c.left) << c.width << "x" << c.height;
        EXPECT_EQ(cell.GetRect().GetTop(), c.top) << c.width << "x" << c.height;
        EXPECT_EQ(cell.GetRect().GetRight(), c.left + c.width - 1);
        EXPECT_EQ(cell.GetRect().GetBottom(), c.top + c.height - 1);
        firstPage = firstPage ? firstPage : cell.GetSurface();
        EXPECT_EQ(cell.GetSurface(), firstPage);
    }
    EXPECT_EQ(firstPage->GetWidth(), 512);
    EXPECT_EQ(firstPage->GetFormat(), Argb32);
    // 62 + 449 = 511 fitted; one more pixel row does not: a new page, top-left corner.
    const auto next = atlas.Allocate(10, 451);
    EXPECT_NE(next.GetSurface(), firstPage);
    EXPECT_EQ(next.GetRect().GetLeft(), 0);
    EXPECT_EQ(next.GetRect().GetTop(), 0);
    EXPECT_EQ(GlyphPageBytes - bytesBefore, 2 * 1048576);
}

TEST(CFontRendererCharCodeTest, CodesFollowTheEncoding)
{
    // No fonts or factory are needed to turn text into a code.
    CFontRenderer renderer({}, nullptr);
    struct Case {
        Encoding encoding;
        std::string text;
        std::uint32_t code;
    };
    // Double-byte sequences in Shift JIS and EUC-JP come back as their two bytes in one number,
    // lead byte high. UTF-8 yields a UTF-16 code unit, and single bytes come back unchanged.
    for (const Case& c : {
             Case{Encoding::ShiftJis, "A", 0x41},
             Case{Encoding::ShiftJis, "\x8A\xBF", 0x8ABF},  // 漢
             Case{Encoding::ShiftJis, "\xE0\x40", 0xE040},
             Case{Encoding::ShiftJis, "\xB1", 0xB1},  // half-width katakana
             Case{Encoding::EucJp, "\xB4\xC1", 0xB4C1},
             Case{Encoding::EucJp, "\x8E\xB1", 0x8EB1},
             Case{Encoding::EucJp, "\xA0", 0xA0},
             Case{Encoding::Utf8, "\xE6\xBC\xA2", 0x6F22},
             Case{Encoding::Utf8, "\xF0\x9F\x98\x80", 0xD83D},  // first unit of a surrogate pair
             Case{Encoding::Utf8, "z", 0x7A},
         }) {
        renderer.SetEncoding(c.encoding);
        EXPECT_EQ(renderer.GetCharCode(c.text), c.code) << c.text;
    }
}

// IPA Gothic at 40 pixels (its cell is one em): half-width advance 20, full width 40.
TEST(CFontRendererFreeTypeTest, OutlinedGlyphsPackSideBySide)
{
    auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>());
    CFontRenderer renderer({font}, std::make_shared<CGdiRenderer>());
    // Reads a font file from a fixed system path.
    ASSERT_FALSE(renderer.SetFont("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 40, false, false));
    renderer.SetOutline(1);
    const auto a = renderer.GetGlyph('A', 0xFFFFFF, 0, 0);
    const auto kanji = renderer.GetGlyph(0x8ABF, 0xFFFFFF, 0, 0);
    // Outline 1 adds one pixel a side: the half-width glyph is 20 + 2 = 22 wide and 40 + 2 = 42
    // tall, and the full-width glyph is 42 wide.
    EXPECT_EQ(a.GetRect().GetWidth(), 22);
    EXPECT_EQ(a.GetRect().GetHeight(), 42);
    EXPECT_EQ(kanji.GetRect().GetWidth(), 42);
    EXPECT_EQ(kanji.GetSurface(), a.GetSurface());
    // The kanji follows the 22-wide cell plus a 1-pixel gap, at 23.
    EXPECT_EQ(kanji.GetRect().GetLeft(), a.GetRect().GetLeft() + 23);
    EXPECT_EQ(kanji.GetRect().GetTop(), a.GetRect().GetTop());
    // The outline ring is drawn: the cell's edge pixels are not all empty.
    int inked = 0;
    for (int r = 0; r < 42; ++r) {
        inked += At(kanji, r, 1).a > 0 ? 1 : 0;
    }
    EXPECT_GT(inked, 0);
}

}  // namespace
}  // namespace solvane
