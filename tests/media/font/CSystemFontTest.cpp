/*
 * Tests CSystemFont, which opens installed families by name from SystemFontFamilies and renders
 * glyphs through test::Render. The fixture requires the process's SystemEncoding to be Shift_JIS,
 * so family names are matched as Shift_JIS bytes. The cases check metrics measured from the top of
 * the cell, space widths in both encodings, the widening of gray levels to bytes, the buffer
 * capacity, refused opens, EUC-JP, and monochrome output.
 */
#include "media/font/CSystemFont.h"

#include "support/RenderedGlyph.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

const std::string kMsGothicSjis = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";  // ＭＳ ゴシック
const std::string kMsGothicUtf8 = "ＭＳ ゴシック";

using test::Glyph;
using test::Render;

class CSystemFontTest : public ::testing::Test {
protected:
    // An assertion in SetUp ends each test when the process's encoding is not Shift_JIS.
    void SetUp() override { ASSERT_EQ(SystemEncoding, Encoding::ShiftJis); }
};

TEST_F(CSystemFontTest, WindowsFaceIsInstalledUnderItsShiftJisName)
{
    CSystemFont font;
    // Both spellings are keys of the installed family table, one in Shift_JIS bytes and one in
    // plain ASCII.
    EXPECT_EQ(SystemFontFamilies.count(kMsGothicSjis), 1u);
    EXPECT_EQ(SystemFontFamilies.count("IPAGothic"), 1u);
    EXPECT_FALSE(font.Open(kMsGothicSjis, 128, 24, false, false, false));
    // The same name in UTF-8 bytes is no installed family in a Shift_JIS game.
    CSystemFont other;
    EXPECT_TRUE(other.Open(kMsGothicUtf8, 128, 24, false, false, false));
    EXPECT_TRUE(Render(other, 'A').failed);
}

// The face is IPA Gothic at a 24-pixel cell: ascent 20, average width 11, strike-out 2 pixels
// at 9 above the baseline, underline 1 pixel at 3 below it.
TEST_F(CSystemFontTest, MetricsCountFromTheTopOfTheCell)
{
    CSystemFont font;
    ASSERT_FALSE(font.Open(kMsGothicSjis, 128, 24, false, false, false));
    EXPECT_EQ(font.GetStrikeoutSize(), 2);
    EXPECT_EQ(font.GetStrikeoutPosition(), 20 - 9);
    EXPECT_EQ(font.GetUnderscoreSize(), 1);
    EXPECT_EQ(font.GetUnderscorePosition(), 20 + 3);

    struct Case {
        Encoding encoding;
        std::uint32_t code;
        std::int32_t width;
    };
    // Half-width spaces take the average width of 11, and full-width spaces twice that, 22,
    // whichever encoding names them.
    for (const Case c : {Case{Encoding::ShiftJis, 0x20, 11}, Case{Encoding::ShiftJis, 0x8140, 22},
                         Case{Encoding::Utf8, 0x3000, 22}, Case{Encoding::Utf8, 0x20, 11}}) {
        font.SetEncoding(c.encoding);
        const Glyph space = Render(font, c.code);
        ASSERT_FALSE(space.failed) << c.code;
        // A space carries no pixels and reports zero bytes per pixel.
        EXPECT_EQ(space.pixels, nullptr);
        EXPECT_EQ(space.cellWidth, c.width) << c.code;
        EXPECT_EQ(space.cellHeight, 24);
        EXPECT_EQ(space.bytesPerPixel, 0);
    }
}

TEST_F(CSystemFontTest, GrayLevelsAreWidenedToBytes)
{
    CSystemFont font;
    ASSERT_FALSE(font.Open("IPAGothic", 128, 24, false, false, false));
    const Glyph square = Render(font, 0x81A1);  // ■
    ASSERT_FALSE(square.failed);
    EXPECT_EQ(square.bytesPerPixel, 1);
    // Rows are padded to a multiple of four bytes.
    EXPECT_EQ(square.pitch % 4, 0);
    bool sawFull = false;
    for (int y = 0; y < square.height; ++y) {
        for (int x = 0; x < square.width; ++x) {
            const int v = square.pixels[y * square.pitch + x];
            // 64 becomes 255, every lower level v becomes 4 v.
            EXPECT_TRUE(v == 255 || (v % 4 == 0 && v <= 252)) << v;
            sawFull = sawFull || v == 255;
        }
    }
    EXPECT_TRUE(sawFull);
    EXPECT_LE(square.top + square.height, square.cellHeight);

    const Glyph kanji = Render(font, 0x8ABF);  // 漢
    ASSERT_FALSE(kanji.failed);
    // A full-width kanji advances by 21 to 23 pixels, close to twice the average width.
    EXPECT_GE(kanji.cellWidth, 21);
    EXPECT_LE(kanji.cellWidth, 23);
}

TEST_F(CSystemFontTest, BufferHoldsTwiceTheSquareOfTheSize)
{
    CSystemFont font;
    ASSERT_FALSE(font.Open("IPAGothic", 128, 40, false, false, false));
    // 2 x 40 x 40 = 3200.
    EXPECT_EQ(font.GetBufferCapacity(), 3200u);
}

TEST_F(CSystemFontTest, FaceThatIsNotInstalledKeepsTheOpenFont)
{
    CSystemFont font;
    EXPECT_TRUE(Render(font, 'A').failed);
    ASSERT_FALSE(font.Open("IPAGothic", 128, 24, false, false, false));
    // The refused open keeps size 24, and glyphs still render from the face opened before.
    EXPECT_TRUE(font.Open("Not Installed", 128, 30, false, false, false));
    EXPECT_EQ(font.GetSize(), 24);
    EXPECT_FALSE(Render(font, 'A').failed);
}

TEST_F(CSystemFontTest, NothingOpensInEucJp)
{
    CSystemFont font;
    font.SetEncoding(Encoding::EucJp);
    // Open fails with true in EUC-JP even for an installed family.
    EXPECT_TRUE(font.Open("IPAGothic", 128, 24, false, false, false));
}

TEST_F(CSystemFontTest, MonoGlyphsComeAsFullBytes)
{
    CSystemFont font;
    // The last flag selects monochrome, so every pixel comes out as either 0 or 255.
    ASSERT_FALSE(font.Open("IPAGothic", 128, 24, false, false, true));
    const Glyph a = Render(font, 'A');
    ASSERT_FALSE(a.failed);
    bool inked = false;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const int v = a.pixels[y * a.pitch + x];
            EXPECT_TRUE(v == 0 || v == 255);
            inked = inked || v == 255;
        }
    }
    EXPECT_TRUE(inked);
}

}  // namespace
}  // namespace solvane
