/*
 * Tests CFreeTypeFont against font files on disk by rendering glyphs through test::Render and
 * checking the cell, bitmap and line metrics it reports. Open returns false on success and true on
 * failure, which is why successful opens are asserted false. Faces are shared process-wide through
 * FreeTypeFaceTable, keyed by path, while each CFreeTypeFont keeps its own size, so the tests
 * interleave fonts of one face to show that sizes do not leak between them. Other cases cover
 * Shift_JIS to Unicode mapping, opens that fail, a glyph FreeType refuses, and bold and italic.
 */
#include "media/font/CFreeTypeFont.h"

#include "support/RenderedGlyph.h"

#include "support/TestPaths.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace solvane {
namespace {

// Fixed absolute paths: every test here needs these two font files installed at exactly these
// locations.
const std::string kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using test::Glyph;
using test::Render;

// Reads the whole file as raw bytes so that it can be patched in memory and written out again.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns a shared_ptr so that reset() can drop a font and show when its face record goes away.
std::shared_ptr<CFreeTypeFont> MakeFont()
{
    return std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>());
}

// IPA Gothic: units per em 2048, ascender 1802, descender -246 (so the cell of 24 pixels is 24
// pixels per em), underline thickness 104, underline position -298.
TEST(CFreeTypeFontTest, MetricsFollowTheFaceTables)
{
    auto font = MakeFont();
    // Open reports failure as true, so ASSERT_FALSE checks that the face opened.
    ASSERT_FALSE(font->Open(kIpaGothic, 128, 24, false, false, false));
    EXPECT_EQ(font->GetSize(), 24);
    // ascent 1802 x 24 / 2048 = 21; thickness 24 x 104 / 2048 = 1;
    // underline 24 x (1802 - 52 + 298) / 2048 = 24 reaches the size, so 24 - 1.
    EXPECT_EQ(font->GetUnderscoreSize(), 1);
    // The strike-out uses the same one-pixel thickness as the underline.
    EXPECT_EQ(font->GetStrikeoutSize(), 1);
    EXPECT_EQ(font->GetUnderscorePosition(), 23);
    // Integer arithmetic: 21 x 7 = 147, and 147 / 10 = 14.
    EXPECT_EQ(font->GetStrikeoutPosition(), 21 * 7 / 10);

    const Glyph a = Render(*font, 'A');
    ASSERT_FALSE(a.failed);
    EXPECT_EQ(a.bytesPerPixel, 1);
    EXPECT_EQ(a.cellWidth, 12);  // half width in a monospaced face
    EXPECT_EQ(a.cellHeight, 24);
    // A row may be padded, so the pitch can exceed the ink width but never fall below it.
    EXPECT_GE(a.pitch, a.width);
    // The bitmap, measured down from the top of the cell, must end inside the 24-pixel cell.
    EXPECT_LE(a.top + a.height, 24);
    EXPECT_GT(a.height, 12);

    const Glyph kanji = Render(*font, 0x8ABF);  // 漢 in Shift_JIS
    ASSERT_FALSE(kanji.failed);
    // A full-width glyph advances by the whole size, twice the 12 of 'A'.
    EXPECT_EQ(kanji.cellWidth, 24);
}

TEST(CFreeTypeFontTest, SizeKeepsItsLowEightBits)
{
    auto font = MakeFont();
    ASSERT_FALSE(font->Open(kDejaVu, 128, 300, false, false, false));
    // 300 is 256 + 44, so only 44 survives in the low byte.
    EXPECT_EQ(font->GetSize(), 44);
    EXPECT_EQ(Render(*font, 'A').cellHeight, 44);
}

TEST(CFreeTypeFontTest, FontsShareOneFacePerNameAndKeepTheirOwnSizes)
{
    auto small = MakeFont();
    auto large = MakeFont();
    ASSERT_FALSE(small->Open(kIpaGothic, 128, 16, false, false, false));
    ASSERT_FALSE(large->Open(kIpaGothic, 128, 32, false, false, false));
    // Two opens of one path at different sizes leave a single record in the table.
    ASSERT_EQ(FreeTypeFaceTable.count(kIpaGothic), 1u);
    // The record is copied so that it can be compared after the reopen below.
    const auto record = FreeTypeFaceTable[kIpaGothic];

    // Rendering alternates between the fonts over two rounds, so a size left on the shared face by
    // one font would show up in the other font's width.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Render(*small, 0x82A0).cellWidth, 16);  // あ
        EXPECT_EQ(Render(*large, 0x82A0).cellWidth, 32);
    }
    // Unchanged arguments touch nothing; another size of the same face keeps the record.
    ASSERT_FALSE(small->Open(kIpaGothic, 128, 16, false, false, false));
    // A new size for the same path must reuse the existing record rather than replace it.
    ASSERT_FALSE(small->Open(kIpaGothic, 128, 20, false, false, false));
    EXPECT_EQ(FreeTypeFaceTable[kIpaGothic], record);
    EXPECT_EQ(Render(*small, 0x82A0).cellWidth, 20);

    // The record lives as long as any font uses it: it remains after the first reset and is gone
    // after the last.
    small.reset();
    EXPECT_EQ(FreeTypeFaceTable.count(kIpaGothic), 1u);
    large.reset();
    EXPECT_EQ(FreeTypeFaceTable.count(kIpaGothic), 0u);
}

TEST(CFreeTypeFontTest, ShiftJisCodesAreConvertedToUnicode)
{
    auto sjis = MakeFont();
    auto utf8 = MakeFont();
    // The encoding is set before Open, so this font takes its codes as Unicode code points.
    utf8->SetEncoding(Encoding::Utf8);
    ASSERT_FALSE(sjis->Open(kIpaGothic, 128, 24, false, false, false));
    ASSERT_FALSE(utf8->Open(kIpaGothic, 128, 24, false, false, false));

    // Half-width katakana 0xB1 is U+FF71.
    const Glyph katakana = Render(*sjis, 0xB1);
    ASSERT_FALSE(katakana.failed);
    // The bytes are copied out, pitch times height, so that the comparison keeps its own buffer
    // while the second glyph is rendered.
    std::vector<std::uint8_t> first(katakana.pixels, katakana.pixels + katakana.pitch * katakana.height);
    const Glyph expected = Render(*utf8, 0xFF71);
    ASSERT_EQ(katakana.width, expected.width);
    ASSERT_EQ(katakana.height, expected.height);
    EXPECT_EQ(first, std::vector<std::uint8_t>(expected.pixels, expected.pixels + expected.pitch * expected.height));
    EXPECT_EQ(katakana.cellWidth, 12);

    // The full-width space 0x8140 is U+3000: no ink, a full advance.
    const Glyph space = Render(*sjis, 0x8140);
    ASSERT_FALSE(space.failed);
    EXPECT_EQ(space.cellWidth, 24);
    // A product of zero means the bitmap has no area, while the cell still advances the full 24
    // pixels.
    EXPECT_EQ(space.width * space.height, 0);
}

TEST(CFreeTypeFontTest, FailedOpenKeepsThePreviousFace)
{
    test::TempFolder folder;
    // 4096 bytes of 'x' make a file that exists but is not a font.
    const auto notAFont = folder.Write("notafont.ttf", std::string(4096, 'x')).string();
    auto font = MakeFont();
    EXPECT_TRUE(Render(*font, 'A').failed);  // nothing opened yet
    ASSERT_FALSE(font->Open(kDejaVu, 128, 20, false, false, false));
    // A missing file fails with true, and so does the file that is not a font.
    EXPECT_TRUE(font->Open((folder.Path() / "missing.ttf").string(), 128, 30, false, false, false));
    EXPECT_TRUE(font->Open(notAFont, 128, 30, false, false, false));
    // A face that FreeType refuses leaves no entry behind in the shared table.
    EXPECT_EQ(FreeTypeFaceTable.count(notAFont), 0u);
    EXPECT_EQ(font->GetSize(), 20);
    EXPECT_EQ(Render(*font, 'A').cellHeight, 20);
}

// Points glyph g's outline at an impossible contour count, so that FreeType refuses to load it.
std::string WithBrokenGlyph(std::string font, unsigned glyph)
{
    // TrueType data is big-endian, so the high byte comes first.
    auto u16 = [&](std::size_t at) {
        return (static_cast<unsigned char>(font[at]) << 8) | static_cast<unsigned char>(font[at + 1]);
    };
    auto u32 = [&](std::size_t at) { return (static_cast<std::uint32_t>(u16(at)) << 16) | u16(at + 2); };
    std::size_t head = 0, loca = 0, glyf = 0;
    // u16(4) is the table count in the sfnt header, and table records start at byte 12, 16 bytes
    // each: tag, checksum, offset and length, with the offset at +8.
    for (unsigned i = 0; i < static_cast<unsigned>(u16(4)); ++i) {
        const std::size_t record = 12 + 16 * i;
        const std::string tag = font.substr(record, 4);
        if (tag == "head") {
            head = u32(record + 8);
        } else if (tag == "loca") {
            loca = u32(record + 8);
        } else if (tag == "glyf") {
            glyf = u32(record + 8);
        }
    }
    // In the head table, indexToLocFormat at byte 50 is nonzero when the loca entries are 32-bit
    // offsets.
    const bool longOffsets = u16(head + 50) != 0;
    // Short loca entries store half the offset, so they are doubled, while long entries are used
    // as they stand.
    const std::size_t offset = glyf + (longOffsets ? u32(loca + 4 * glyph) : 2u * u16(loca + 2 * glyph));
    // The first two bytes of a glyph record are its contour count, which is overwritten with
    // 0x7FFF.
    font[offset] = 0x7F;
    font[offset + 1] = static_cast<char>(0xFF);
    return font;
}

TEST(CFreeTypeFontTest, GlyphThatFreeTypeCannotLoadFails)
{
    // The index of 'B' is looked up directly in FreeType, and the library is released before the
    // font under test opens the patched copy.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kDejaVu.c_str(), 0, &face), 0);
    const unsigned glyphB = FT_Get_Char_Index(face, 'B');
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    test::TempFolder folder;
    const auto path = folder.Write("broken.ttf", WithBrokenGlyph(ReadAll(kDejaVu), glyphB)).string();
    auto font = MakeFont();
    ASSERT_FALSE(font->Open(path, 128, 24, false, false, false));
    // Glyphs other than the broken one still load from the patched file.
    EXPECT_FALSE(Render(*font, 'A').failed);
    // The slot still holds 'A'; it must not be handed out as 'B'.
    EXPECT_TRUE(Render(*font, 'B').failed);
}

TEST(CFreeTypeFontTest, BoldWidensAndItalicLeans)
{
    auto plain = MakeFont();
    auto bold = MakeFont();
    auto italic = MakeFont();
    ASSERT_FALSE(plain->Open(kDejaVu, 128, 40, false, false, false));
    ASSERT_FALSE(bold->Open(kDejaVu, 128, 40, true, false, false));
    ASSERT_FALSE(italic->Open(kDejaVu, 128, 40, false, true, false));
    const Glyph p = Render(*plain, 'l');
    // The stem of 'l' comes out wider when emboldened.
    EXPECT_GT(Render(*bold, 'l').width, p.width);
    EXPECT_GT(Render(*italic, 'l').width, p.width + 5);  // a shear of 0.375 over the stem's height
}

}  // namespace
}  // namespace solvane
