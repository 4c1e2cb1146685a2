#include "display/CTextLayer.h"

#include "TextLayerTestSupport.h"
#include "base/TweenTable.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

using testing::MakeFixedLayer;
using Info = CTextLayer::CTweenInfo;

// Fields not set here, such as randomdelay and entire, keep Info's defaults; tests that need them
// change the returned copy.
Info Record(std::int32_t param, float diff, std::int32_t time, std::int32_t delay, bool outward = false)
{
    Info r;
    r.param = param;
    r.diff = diff;
    r.time = time;
    r.delay = delay;
    r.outward = outward;
    return r;
}

const CTextLayer::COneChar& CharAt(const CTextLayer& layer, std::size_t block)
{
    return *layer.GetLines()[0]->blocks[block]->chars[0];
}

TEST(CTextLayerTweens, CharactersFadeInOneAfterAnother)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 640, 480);
    layer->AddString("あいう");
    layer->ShowWithTweens({Record(2, -1.0f, 300, 50)}, true);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(CharAt(*layer, i).GetAlpha(), 0.0f);
    }
    EXPECT_EQ(layer->GetShownCount(), 3);
    // Starts at 0, 50 and 100 ms after the first pass; linear over 300 ms.
    UpdateAllTweens(20000);
    UpdateAllTweens(20150);
    // 150 ms after the start, character 0 is 150/300 = 0.5 of the way from 0 to 1, character 1
    // (started at 50) is at 100/300, and character 2 (started at 100) is at 50/300 = 1/6.
    EXPECT_FLOAT_EQ(CharAt(*layer, 0).GetAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(CharAt(*layer, 1).GetAlpha(), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(CharAt(*layer, 2).GetAlpha(), 1.0f / 6.0f);
    EXPECT_FALSE(layer->IsShowTweenDone());
    // A click while they appear: all stand at once.
    layer->FinishShowTweens();
    EXPECT_FLOAT_EQ(CharAt(*layer, 2).GetAlpha(), 1.0f);
    UpdateAllTweens(20160);
    EXPECT_TRUE(layer->IsShowTweenDone());
}

TEST(CTextLayerTweens, ContinuingTweensOnlyTheNewCharacters)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 640, 480);
    layer->AddString("あ");
    layer->ShowWithTweens({}, true);  // stands at once
    layer->AddString("い");
    layer->ShowWithTweens({Record(0, 8.0f, 100, 0)}, true);
    // No update has run, so the new character already sits at its record's start value, while the
    // first one, shown with no records, stays at 0.
    EXPECT_FLOAT_EQ(CharAt(*layer, 0).GetLeft(), 0.0f);
    EXPECT_FLOAT_EQ(CharAt(*layer, 1).GetLeft(), 8.0f);
    layer->FinishShowTweens();
}

TEST(CTextLayerTweens, RubyOrdersSpreadOverTheirBodyCharacters)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 640, 480);
    layer->AddString("あ");
    layer->AddWord("漢字", "かんじや");
    std::deque<std::int32_t> chars, blocks;
    std::deque<float> ruby;
    layer->CollectChars(0, chars, ruby, blocks);
    EXPECT_EQ(chars, (std::deque<std::int32_t>{0, 1, 2}));
    // Ruby is ordered against body positions: the word's two body characters are 1 and 2 in the
    // order, and its four ruby characters step 2/4 = 0.5 from 1, giving 1.0 to 2.5.
    EXPECT_EQ(ruby, (std::deque<float>{1.0f, 1.5f, 2.0f, 2.5f}));
    EXPECT_EQ(blocks, (std::deque<std::int32_t>{0, 1}));
    // From the ruby block on: the block list still covers the whole text.
    layer->CollectChars(1, chars, ruby, blocks);
    // From block 1 the body characters count from 0 and the ruby values drop by one; these results
    // replace the first call's rather than extend them.
    EXPECT_EQ(chars, (std::deque<std::int32_t>{0, 1}));
    EXPECT_EQ(ruby, (std::deque<float>{0.0f, 0.5f, 1.0f, 1.5f}));
    EXPECT_EQ(blocks, (std::deque<std::int32_t>{0, 1}));
}

TEST(CTextLayerTweens, RecordsOfOneCallShareTheRandomOrder)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 640, 480);
    layer->AddString("あいうえおかきく");
    Info left = Record(0, 20.0f, 100, 100);
    Info top = Record(1, 20.0f, 100, 100);
    left.randomdelay = top.randomdelay = true;
    layer->ShowWithTweens({left, top}, true);
    UpdateAllTweens(30000);
    for (std::uint32_t t = 30000; t <= 31000; t += 50) {
        UpdateAllTweens(t);
        for (std::size_t i = 0; i < 8; ++i) {
            const auto& c = CharAt(*layer, i);
            // Both records use the same random delay per character, so the left and top offsets
            // stay equal at every sampled time.
            EXPECT_FLOAT_EQ(c.GetLeft() - c.x, c.GetTop() - c.y) << "char " << i << " at " << t;
        }
    }
}

TEST(CTextLayerTweens, ClearFadesTheOldLinesUnderTheNewText)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 640, 480);
    layer->Clear();  // an empty layer: nothing happens
    layer->AddString("あい");
    layer->ShowWithTweens({Record(2, -1.0f, 100, 0)}, true);
    layer->ClearWithTweens({Record(2, -1.0f, 200, 0, true)});
    // The show tweens were finished first; the old characters now fade from 1 to 0.
    ASSERT_EQ(layer->GetFadingLines().size(), 1u);
    const auto& old = *layer->GetFadingLines()[0]->blocks[1]->chars[0];
    EXPECT_FLOAT_EQ(old.GetAlpha(), 1.0f);
    EXPECT_EQ(layer->GetCharCount(), 0);
    layer->AddString("う");
    UpdateAllTweens(40000);
    UpdateAllTweens(40100);
    // Half of the 200 ms has gone, so alpha is 1 - 100/200 = 0.5; text added after the clear
    // leaves the fade running.
    EXPECT_FLOAT_EQ(old.GetAlpha(), 0.5f);
    EXPECT_FALSE(layer->IsClearTweenDone());
    UpdateAllTweens(40200);
    UpdateAllTweens(40201);
    EXPECT_TRUE(layer->IsClearTweenDone());
    EXPECT_EQ(CharAt(*layer, 0).index, 0);
}

TEST(CTextLayerTweens, EntireRecordMovesBlocksAndSkipsMissingGlyphs)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 640, 480);
    layer->AddString("あ");
    layer->ShowWithTweens({}, true);
    layer->AddString("いう");
    Info whole = Record(1, 10.0f, 100, 10);
    whole.entire = true;
    layer->ShowWithTweens({whole}, true);
    const auto& lines = layer->GetLines();
    // The new blocks take the entries of the page's first blocks: delays 0 and 10.
    UpdateAllTweens(50000);
    UpdateAllTweens(50050);
    // Block 1 takes delay 0 and is 50/100 of the way, 10 × (1 - 0.5) = 5; block 2 takes delay 10
    // and is 40/100 of the way, 10 × 0.6 = 6.
    EXPECT_FLOAT_EQ(lines[0]->blocks[1]->GetTop(), 5.0f);
    EXPECT_FLOAT_EQ(lines[0]->blocks[2]->GetTop(), 6.0f);
    layer->FinishShowTweens();

    // A character without a glyph keeps its place in the order.
    layer->AddString("\x7F"
                     "え");
    layer->ShowWithTweens({Record(2, -1.0f, 100, 100)}, true);
    UpdateAllTweens(60000);
    UpdateAllTweens(60150);
    // Block 3 holds the glyphless 0x7F and block 4 the new character, which still takes the second
    // delay of 100 ms: 50/100 = 0.5 at 150 ms.
    EXPECT_FLOAT_EQ(lines[0]->blocks[4]->chars[0]->GetAlpha(), 0.5f);
    layer->FinishShowTweens();
}

}  // namespace
}  // namespace solvane
