/*
 * Checks font lookup by family name, including Windows face names that an alias table maps to
 * installed IPA fonts, and the metrics and glyph bitmaps a SystemFontFace produces. Expected
 * values come from the font units quoted in the comments, scaled to the requested height. An
 * unknown or empty family resolves to an empty path and makes Create fail.
 */
#include "platform/SystemFonts.h"

#include "platform/FontFamilies.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace solvane::platform {
namespace {

TEST(SystemFontsTest, WindowsFacesResolveThroughTheAliasTable)
{
    struct Case {
        const char* family;
        const char* file;
    };
    for (const Case& c : {
             Case{"ＭＳ ゴシック", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"},
             Case{"MS Gothic", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"},
             Case{"ＭＳ Ｐゴシック", "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"},
             Case{"ＭＳ 明朝", "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf"},
             Case{"ＭＳ Ｐ明朝", "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf"},
             Case{"IPAゴシック", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"},
         }) {
        // Debian may also install a link to the same file under another name.
        const std::string file = ResolveFontFile(c.family);
        ASSERT_FALSE(file.empty()) << c.family;
        // Paths are compared after canonical so that a link and its target count as the same file.
        EXPECT_EQ(std::filesystem::canonical(file), std::filesystem::canonical(c.file)) << c.family;
    }
    // fontconfig would answer some default face; a family that is not there is refused.
    EXPECT_EQ(ResolveFontFile("No Such Family"), "");
    EXPECT_EQ(ResolveFontFile(""), "");
}

TEST(SystemFontsTest, FamilyListHoldsTheAliasesOfInstalledFamilies)
{
    std::set<std::string> all;
    // Each alias appears in the set alongside real family names such as IPAGothic.
    ListFontFamilies(all, false, false, false);
    for (const char* name : {"IPAGothic", "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "MS PGothic", "Tahoma"}) {
        EXPECT_EQ(all.count(name), 1u) << name;
    }
    // An alias passes the filters as the family it stands for: IPA Gothic is fixed pitch,
    // IPA P Gothic is not.
    std::set<std::string> fixed;
    ListFontFamilies(fixed, true, true, true);
    EXPECT_EQ(fixed.count("ＭＳ ゴシック"), 1u);
    EXPECT_EQ(fixed.count("ＭＳ Ｐゴシック"), 0u);
}

// IPA Gothic: usWinAscent 1802 + usWinDescent 401 = 2203 units make the 24-pixel cell;
// xAvgCharWidth 1024, strike-out 160 at 858, underline 104 at -246.
TEST(SystemFontsTest, MetricsScaleTheWindowsCellToTheHeight)
{
    const auto face = SystemFontFace::Create("ＭＳ ゴシック", 24, false, false);
    ASSERT_TRUE(face);
    const SystemFontMetrics& m = face->GetMetrics();
    EXPECT_EQ(m.height, 24);
    EXPECT_EQ(m.ascent, 20);  // 1802 x 24 / 2203 = 19.6
    // Ascent rounds 19.6 up and descent 401 x 24 / 2203 = 4.4 down, and the two still add to the
    // height of 24.
    EXPECT_EQ(m.descent, 4);
    EXPECT_EQ(m.averageCharWidth, 11);  // 11.2
    EXPECT_EQ(m.strikeoutSize, 2);  // 1.7
    EXPECT_EQ(m.strikeoutPosition, 9);  // 9.3
    EXPECT_EQ(m.underscoreSize, 1);  // 1.1
    EXPECT_EQ(m.underscorePosition, -3);  // -2.7
    EXPECT_FALSE(SystemFontFace::Create("No Such Family", 24, false, false));
}

TEST(SystemFontsTest, GrayGlyphsHaveSixtyFiveLevelsInPaddedRows)
{
    const auto face = SystemFontFace::Create("IPAGothic", 24, false, false);
    ASSERT_TRUE(face);
    std::vector<std::uint8_t> buffer(24 * 24 * 2);
    SystemGlyphMetrics metrics;
    const std::int32_t bytes = face->GetGlyphOutline(0x25A0, SystemGlyphFormat::Gray8, metrics,
                                                     static_cast<std::uint32_t>(buffer.size()), buffer.data());
    ASSERT_GT(bytes, 0);
    // Rows are padded to a multiple of 4 bytes: a box 21 pixels wide gives (21 + 3) & ~3 = 24
    // bytes per row.
    const std::uint32_t pitch = (metrics.blackBoxX + 3) & ~3u;
    EXPECT_EQ(static_cast<std::uint32_t>(bytes), pitch * metrics.blackBoxY);
    // Gray8 levels run from 0 to 64, and a filled square reaches the top one.
    EXPECT_EQ(*std::max_element(buffer.begin(), buffer.begin() + bytes), 64);  // a filled square
    EXPECT_GT(metrics.cellIncX, 0);

    // A buffer of 8 bytes cannot hold the square, so the call returns kGlyphError.
    EXPECT_EQ(face->GetGlyphOutline(0x25A0, SystemGlyphFormat::Gray8, metrics, 8, buffer.data()), kGlyphError);
    // A space has no ink, so its bitmap takes 0 bytes.
    EXPECT_EQ(face->GetGlyphOutline(' ', SystemGlyphFormat::Gray8, metrics, static_cast<std::uint32_t>(buffer.size()),
                                    buffer.data()),
              0);

    const std::int32_t monoBytes = face->GetGlyphOutline(0x25A0, SystemGlyphFormat::Bitmap, metrics,
                                                         static_cast<std::uint32_t>(buffer.size()), buffer.data());
    // Monochrome rows hold one bit per pixel rounded up to 4 bytes: 21 pixels give ((21 + 31) >>
    // 3) & ~3 = 4 bytes.
    EXPECT_EQ(static_cast<std::uint32_t>(monoBytes), (((metrics.blackBoxX + 31) >> 3) & ~3u) * metrics.blackBoxY);
}

}  // namespace
}  // namespace solvane::platform
