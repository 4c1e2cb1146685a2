/*
 * Checks that text layers draw glyphs into a render target, report their bounds, give glyphless
 * characters an index but no width, place an attached click-wait mark, clone mid-fade and lay out
 * with a real font. Except for the last test, layers come from MakeFixedLayer, whose numbers here
 * are a 5-high ruby row over 10-high body characters, 10 wide for full-width characters and 5 for
 * ASCII. The last test is skipped when the IPA Gothic font file is absent.
 */
#include "display/CTextLayer.h"

#include "LayerTestSupport.h"
#include "TextLayerTestSupport.h"
#include "base/TweenTable.h"
#include "display/CLayer.h"
#include "media/font/CFreeTypeFont.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace solvane {
namespace {

using testing::MakeFixedLayer;

// Builds a click-wait mark as a plain layer holding an opaque red square of the given side, so its
// place after AttachGlyph can be read from GetLeft and GetTop.
std::shared_ptr<CLayer> MakeGlyphMark(const std::shared_ptr<CGdiRenderer>& renderer, std::int32_t size)
{
    auto mark = std::make_shared<CLayer>(renderer);
    mark->SetSurface(testing::MakeFilled(size, size, Argb32, 0xFFFF0000));
    return mark;
}

TEST(CTextLayerDraw, CharactersDrawTheirGlyphsAtTheirPlaces)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 40, 20);
    // A 40x20 black target is set on the renderer before Update and Draw, so Draw with the
    // identity matrix and opacity 1 writes straight into it.
    auto target = testing::MakeFilled(40, 20, Xrgb32, 0);
    layer->GetRenderer()->SetRenderTarget(target);
    layer->AddString("あa");
    layer->Update(CMatrix2D(), 1.0f);
    layer->Draw(CMatrix2D(), 1.0f);
    // Body row from y 5 (ruby 5 above it): "あ" over x 0..9, "a" over 10..14; white blends
    // over black as (255 * 255) >> 8 = 254.
    EXPECT_EQ(testing::RgbAt(*target, 5, 10), 0xFEFEFEu);
    EXPECT_EQ(testing::RgbAt(*target, 12, 14), 0xFEFEFEu);
    // x 16 is past the 15 pixels the two blocks cover, so it stays black.
    EXPECT_EQ(testing::RgbAt(*target, 16, 10), 0u);
    // y 3 is inside the ruby row, which holds nothing for this text.
    EXPECT_EQ(testing::RgbAt(*target, 5, 3), 0u);

    // The box starts inverted, left and top far right and below, right and bottom far left and
    // above, so the first rectangle ExtendBounds merges sets each edge.
    TRect<float> box;
    box.SetLeft(1000.0f);
    box.SetTop(1000.0f);
    box.SetRight(-1000.0f);
    box.SetBottom(-1000.0f);
    layer->ExtendBounds(box, CMatrix2D(), false);
    // The blocks' rectangles: two blocks 15 high, 10 and 5 wide.
    EXPECT_FLOAT_EQ(box.GetLeft(), 0.0f);
    EXPECT_FLOAT_EQ(box.GetTop(), 0.0f);
    // 14 is the last pixel of a 15-wide span starting at 0, so the edges are inclusive.
    EXPECT_FLOAT_EQ(box.GetRight(), 14.0f);
    EXPECT_FLOAT_EQ(box.GetBottom(), 14.0f);
}

TEST(CTextLayerDraw, CharacterWithoutGlyphTakesAnIndexButNoWidth)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 100, 100);
    // The literal is split so that the hex escape ends at 7F and does not take "b" as another hex
    // digit; AddString returns the character count, 3, the glyphless one included.
    EXPECT_EQ(layer->AddString("a\x7F"
                               "b"),
              3);
    const auto& blocks = layer->GetLines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_FALSE(blocks[1]->chars[0]->glyph);
    EXPECT_FLOAT_EQ(blocks[1]->width, 0.0f);
    EXPECT_EQ(blocks[2]->chars[0]->index, 2);
    // Line width 10 is 5 for "a", 0 for the glyphless character and 5 for "b".
    EXPECT_FLOAT_EQ(layer->GetLines()[0]->width, 10.0f);
}

TEST(CTextLayerDraw, ZeroSizeKeepsTheBlockHeight)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 100, 100);
    layer->GetValues().size = 0;
    layer->AddString("a");
    const auto& block = *layer->GetLines()[0]->blocks[0];
    EXPECT_TRUE(block.chars.empty());
    EXPECT_FLOAT_EQ(block.height, 5.0f);  // ruby row 5 + body 0
}

TEST(CTextLayerDraw, ClickWaitGlyphFollowsTheLastCharacterOrTheNextRow)
{
    struct GlyphCase {
        const char* name;
        const char* text;
        bool hung;
        std::size_t line, block;
        float left, top;
    };
    // Width 50; the mark is 10 wide.
    const GlyphCase cases[] = {
        {"empty line gets an empty block", "", true, 0, 0, 0, 0},
        {"after the last character", "あいう", false, 0, 2, 10, 0},
        {"full line without hanging: next row", "あいうえお", false, 0, 0, 0, 15},
        {"full line with hanging: after it", "あいうえお", true, 0, 4, 10, 0},
        {"hanging full stop: next row", "あいうえお。", true, 0, 0, 0, 15},
    };
    // One renderer serves every mark; each case builds a fresh layer so no earlier attachment
    // remains.
    auto renderer = std::make_shared<CGdiRenderer>();
    for (const GlyphCase& c : cases) {
        auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 50, 100);
        layer->GetValues().hung = c.hung;
        layer->AddString(c.text);
        auto mark = MakeGlyphMark(renderer, 10);
        layer->AttachGlyph(mark);
        const auto& block = *layer->GetLines()[c.line]->blocks[c.block];
        EXPECT_EQ(block.attached, mark) << c.name;
        EXPECT_FLOAT_EQ(mark->GetLeft(), c.left) << c.name;
        EXPECT_FLOAT_EQ(mark->GetTop(), c.top) << c.name;
        // Attaching again moves it: only one block holds it.
        layer->AttachGlyph(nullptr);
        EXPECT_FALSE(block.attached) << c.name;
    }
}

TEST(CTextLayerDraw, CloneShowsCharactersAsTheyStoodAndRunsNoTween)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 100, 100);
    layer->AddString("あい");
    // diff -1 over 100 ms brings each character's alpha up to 1, halfway at 0.5, as the checks at
    // 10050 and 10100 show.
    CTextLayer::CTweenInfo fade;
    fade.param = 2;
    fade.diff = -1.0f;
    fade.time = 100;
    layer->ShowWithTweens({fade}, true);
    // The first pass at 10000 starts the tween; the second is 50 ms in, so the clone is taken at
    // alpha 0.5.
    UpdateAllTweens(10000);
    UpdateAllTweens(10050);
    auto clone = std::dynamic_pointer_cast<CTextLayer>(layer->Clone(true));
    ASSERT_TRUE(clone);
    const auto& sourceChar = *layer->GetLines()[0]->blocks[0]->chars[0];
    const auto& cloneChar = *clone->GetLines()[0]->blocks[0]->chars[0];
    EXPECT_FLOAT_EQ(cloneChar.GetAlpha(), 0.5f);
    EXPECT_NE(cloneChar.glyph, sourceChar.glyph);
    EXPECT_TRUE(clone->IsShowTweenDone());
    // The source's fade ends at 10100 while the clone stays at 0.5, so the tween drives only the
    // source's characters.
    UpdateAllTweens(10100);
    EXPECT_FLOAT_EQ(sourceChar.GetAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(cloneChar.GetAlpha(), 0.5f);
    // The clone keeps adding text where the source stood.
    EXPECT_EQ(clone->AddString("う"), 3);
    EXPECT_EQ(layer->GetCharCount(), 2);
}

TEST(CTextLayerDraw, RealFontLaysOutFullWidthCharactersAtOneEm)
{
    const std::string ipa = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
    if (!std::filesystem::exists(ipa)) {
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    }
    auto renderer = std::make_shared<CGdiRenderer>();
    // The font renderer holds one FreeType font that reads files through a CFileFactory and draws
    // with the shared renderer.
    auto fonts = std::make_shared<CFontRenderer>(
        std::vector<std::shared_ptr<CFont>>{std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>())},
        renderer);
    auto layer = std::make_shared<testing::RecordingLayer<CTextLayer>>(fonts, renderer);
    layer->SetEncoding(Encoding::Utf8);
    auto& v = layer->GetValues();
    v.face = v.rubyface = ipa;
    v.size = 24;
    v.rubysize = 12;
    v.width = 120;
    layer->AddString("吾輩は猫だ。名前");
    // IPA Gothic's full-width advance is one em: five characters to a 120-pixel line, the full
    // stop hanging.
    EXPECT_EQ(layer->Dump(), "吾輩は猫だ。|名前");
    const auto& first = *layer->GetLines()[0]->blocks[0];
    EXPECT_FLOAT_EQ(first.width, 24.0f);
    // The block is 36 high: the 12-pixel ruby row over the 24-pixel body.
    EXPECT_FLOAT_EQ(first.height, 36.0f);
    ASSERT_TRUE(first.chars[0]->glyph);
}

}  // namespace
}  // namespace solvane
