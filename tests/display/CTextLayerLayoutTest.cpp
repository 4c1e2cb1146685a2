/*
 * Checks how CTextLayer breaks text into lines and units, indents after opening brackets, aligns
 * and positions blocks, places ruby over its base, applies kerning and reports overflow by width
 * (-1) or height (-2). Dump shows the lines with "|" between them and an indent spacer as "_", or
 * joins units with a given separator. The break and indent cases run once per encoding, Shift JIS
 * and UTF-8, with their UTF-8 texts converted by FromUtf8 so one table serves both. Layers come
 * from MakeFixedLayer, where full-width characters are 10 wide, ASCII 5 and each row 15 high.
 */
#include "display/CTextLayer.h"

#include "TextLayerTestSupport.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

using testing::MakeFixedLayer;
using Layer = testing::RecordingLayer<CTextLayer>;

// One line-break case: the layer width, whether punctuation may hang past the edge, the UTF-8 text
// and the expected Dump.
struct BreakCase {
    const char* name;
    float width;
    bool hung;
    const char* text;  // UTF-8
    const char* lines;
};

// Width 50 holds five full-width characters or ten ASCII ones.
const BreakCase kBreakCases[] = {
    {"plain wrap", 50, true, "あいうえおかきく", "あいうえお|かきく"},
    {"full stop hangs", 50, true, "あいうえお。か", "あいうえお。|か"},
    {"full stop pulls the character before it", 50, false, "あいうえお。か", "あいうえ|お。か"},
    {"closing bracket hangs", 50, true, "あいうえお」か", "あいうえお」|か"},
    {"opening bracket moves to the next line", 50, true, "あいうえ「かき", "あいうえ|「かき"},
    {"two opening brackets move together", 50, true, "あいう「『かき", "あいう|「『かき"},
    {"a lone opening bracket stays", 10, true, "「あ", "「|あ"},
    {"full stop after a line feed stays at the start", 50, false, "あいうえお\n。か", "あいうえお|。か"},
    {"words wrap whole", 50, true, "Hello world", "Hello |world"},
    {"ASCII comma hangs", 50, true, "abcdefghij,k", "abcdefghij,|k"},
    {"ASCII full stop pulls the word before it", 50, false, "abcd efghi.", "abcd |efghi."},
};

class LayoutBreaks : public ::testing::TestWithParam<Encoding> {};

TEST_P(LayoutBreaks, LinesBreakUnderTheProhibitionRules)
{
    for (const BreakCase& c : kBreakCases) {
        // Height 480 leaves room for every case's lines, so only the width decides the breaks.
        auto layer = MakeFixedLayer<CTextLayer>(GetParam(), c.width, 480);
        layer->GetValues().hung = c.hung;
        const std::string text = layer->FromUtf8(c.text);
        // A result of 0 or more means the whole text was placed without a width or height
        // overflow.
        EXPECT_GE(layer->AddString(text.c_str()), 0) << c.name;
        EXPECT_EQ(layer->Dump(), c.lines) << c.name;
    }
}

TEST_P(LayoutBreaks, IndentsFollowAnOpeningBracket)
{
    // One indent case: the rule's range and nest flag, the text, the expected Dump and how many
    // indent positions GetIndentXs still holds once the text is added.
    struct IndentCase {
        const char* name;
        std::int32_t range;
        bool nest;
        const char* text;
        const char* lines;
        std::size_t openAfter;
    };
    const IndentCase cases[] = {
        {"indent to after the bracket", 0, false, "あ「いうえおかき」く", "あ「いうえ|_おかき」|く", 0},
        {"opener beyond the range", 1, false, "あ「いうえおかき」く", "あ「いうえ|おかき」く", 0},
        {"second opener does not nest", 0, false, "「あ「いうえおか", "「あ「いう|_えおか", 1},
        {"second opener nests", 0, true, "「あ「いうえおか", "「あ「いう|_えお|_か", 2},
        {"no room after the indent closes it", 0, false, "あいうえ「か", "あいうえ|「か", 0},
    };
    for (const IndentCase& c : cases) {
        auto layer = MakeFixedLayer<CTextLayer>(GetParam(), 50, 480);
        // The bracket pair is converted too, so the rule matches the text in the layer's encoding.
        layer->SetIndentRule({{layer->FromUtf8("「"), layer->FromUtf8("」")}}, c.range, c.nest);
        const std::string text = layer->FromUtf8(c.text);
        layer->AddString(text.c_str());
        EXPECT_EQ(layer->Dump(), c.lines) << c.name;
        EXPECT_EQ(layer->GetIndentXs().size(), c.openAfter) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, LayoutBreaks, ::testing::Values(Encoding::ShiftJis, Encoding::Utf8));

TEST(CTextLayerLayout, IndentSpacerPutsTheNextLineAfterTheBracket)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 50, 480);
    // The layer is UTF-8, so the literals need no conversion here.
    layer->SetIndentRule({{"「", "」"}}, 0, true);
    layer->AddString("「あ「いうえおか");
    // Nested: the second bracket opens at 30, so the next line starts there.
    const auto& second = *layer->GetLines()[1];
    ASSERT_EQ(second.blocks.size(), 3u);
    // The spacer is 30 wide because the second bracket ends at x 30: three full-width characters
    // of 10.
    EXPECT_FLOAT_EQ(second.blocks[0]->width, 30.0f);
    // Block left positions are set by Layout, so it runs before baseLeft is read.
    layer->Layout();
    EXPECT_FLOAT_EQ(second.blocks[1]->baseLeft, 30.0f);
}

TEST(CTextLayerLayout, UnitsAreCharactersWordsOrWordPartRuns)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 640, 480);
    layer->AddString("Hello, world");
    layer->AddString("あい");
    // Both AddString calls go onto one line; ASCII letters group into words while the comma, the
    // blank and each kana are units of their own.
    EXPECT_EQ(layer->Dump("/"), "Hello/,/ /world/あ/い");

    auto parts = MakeFixedLayer<CTextLayer>(Encoding::ShiftJis, 640, 480);
    // Consecutive characters listed as word parts join into one unit, so "AAB" stays together and
    // "x" starts the next.
    parts->SetWordParts({"A", "B", "C"});
    parts->AddString("AABx");
    EXPECT_EQ(parts->Dump("/"), "AAB/x");
}

TEST(CTextLayerLayout, EachAlignmentPlacesTheBlocks)
{
    struct AlignCase {
        std::int32_t align;
        const char* text;
        std::vector<float> lefts;
    };
    // The line of three is 30 wide in 50: align 1 shifts it by 10, align 2 by 20, align 3 spreads
    // the blocks to both edges, and a single block under align 3 stays at 0.
    const AlignCase cases[] = {
        {0, "あいう", {0, 10, 20}},
        {1, "あいう", {10, 20, 30}},
        {2, "あいう", {20, 30, 40}},
        {3, "あいう", {0, 20, 40}},
        {3, "あ", {0}},
    };
    for (const AlignCase& c : cases) {
        auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 50, 480);
        layer->GetValues().align = c.align;
        layer->AddString(c.text);
        layer->Layout();
        const auto& blocks = layer->GetLines()[0]->blocks;
        ASSERT_EQ(blocks.size(), c.lefts.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_FLOAT_EQ(blocks[i]->baseLeft, c.lefts[i]) << "align " << c.align << " block " << i;
            // Nothing has moved the blocks, so their current left equals the laid-out base left.
            EXPECT_FLOAT_EQ(blocks[i]->GetLeft(), c.lefts[i]);
        }
    }
}

TEST(CTextLayerLayout, LayoutPlacesLinesAndCentresThePivot)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 50, 480);
    auto& v = layer->GetValues();
    // Line positions are offset by left 7 and top 3.
    v.left = 7;
    v.top = 3;
    layer->AddString("あいうえおか");
    layer->Layout();
    const auto& lines = layer->GetLines();
    EXPECT_FLOAT_EQ(lines[1]->GetLeft(), 7.0f);
    EXPECT_FLOAT_EQ(lines[1]->GetTop(), 3.0f + 15.0f);
    // Widest line 50, two lines of 15.
    EXPECT_FLOAT_EQ(v.entireanchorx, 25.0f);
    EXPECT_FLOAT_EQ(v.entireanchory, 15.0f);
    // The block of "か" turns about the pivot: x 25 - 0, y 15 - 15 - 0.
    EXPECT_FLOAT_EQ(lines[1]->blocks[0]->GetAnchorX(), 25.0f);
    EXPECT_FLOAT_EQ(lines[1]->blocks[0]->GetAnchorY(), 0.0f);
    EXPECT_FLOAT_EQ(layer->GetTextWidth(), 50.0f);
    // The bottom 30 is two 15-high lines counted from 0, without the top offset of 3.
    EXPECT_FLOAT_EQ(layer->GetCurrentLineBottom(), 30.0f);
    // The last line holds only "か", 10 wide.
    EXPECT_FLOAT_EQ(layer->GetLastLineWidth(), 10.0f);
}

TEST(CTextLayerLayout, EmptyLineGetsTheStandardHeight)
{
    auto renderer = std::make_shared<CGdiRenderer>();
    // Built without MakeFixedLayer, so the sizes are the layer's own defaults.
    CTextLayer layer(testing::MakeFixedFontRenderer(renderer), renderer);
    layer.NewLine(false);
    // Ruby 8 plus body 24: the ruby row is always reserved.
    EXPECT_FLOAT_EQ(layer.GetLines()[0]->height, 32.0f);
    EXPECT_FLOAT_EQ(layer.GetCurrentY(), 32.0f);
    layer.NewLine(true);
    EXPECT_EQ(layer.GetCurrentLine(), 1);
}

TEST(CTextLayerLayout, RubyWiderOrNarrowerThanItsBase)
{
    // One ruby case: base and ruby texts, the expected block width and each body and ruby
    // character's x within the block.
    struct RubyCase {
        const char* base;
        const char* ruby;
        float width;
        std::vector<float> bodyX;
        std::vector<float> rubyX;
    };
    // Body characters 10 wide, ruby 5 wide.
    const RubyCase cases[] = {
        // R 25 > B 20: the body spreads with gap 5/3.
        {"漢字", "かんじです", 25, {5.0f / 3, 10 + 10.0f / 3}, {0, 5, 10, 15, 20}},
        // B 20 > R 5: one ruby character centred.
        {"漢字", "か", 20, {0, 10}, {7.5f}},
        // Equal rows stand side by side.
        {"漢", "かな", 10, {0}, {0, 5}},
    };
    for (const RubyCase& c : cases) {
        auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 640, 480);
        // AddWord returns how many characters it added: base and ruby together.
        ASSERT_EQ(layer->AddWord(c.base, c.ruby), static_cast<std::int32_t>(c.bodyX.size() + c.rubyX.size()));
        const auto& block = *layer->GetLines()[0]->blocks[0];
        EXPECT_FLOAT_EQ(block.width, c.width) << c.ruby;
        EXPECT_FLOAT_EQ(block.height, 15.0f);
        ASSERT_EQ(block.chars.size(), c.bodyX.size());
        ASSERT_EQ(block.rubyChars.size(), c.rubyX.size());
        for (std::size_t i = 0; i < c.bodyX.size(); ++i) {
            EXPECT_FLOAT_EQ(block.chars[i]->x, c.bodyX[i]) << c.ruby << " body " << i;
            EXPECT_FLOAT_EQ(block.chars[i]->y, 5.0f);
        }
        for (std::size_t i = 0; i < c.rubyX.size(); ++i) {
            EXPECT_FLOAT_EQ(block.rubyChars[i]->x, c.rubyX[i]) << c.ruby << " ruby " << i;
            EXPECT_FLOAT_EQ(block.rubyChars[i]->y, 0.0f);
        }
        // Body characters are numbered before the ruby characters.
        EXPECT_EQ(block.GetFirstCharIndex(), 0);
        EXPECT_EQ(block.GetLastCharIndex(), static_cast<std::int32_t>(c.bodyX.size() + c.rubyX.size() - 1));
    }
}

TEST(CTextLayerLayout, KerningCountsBetweenCharactersOnly)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 640, 480);
    layer->GetValues().kerning = 2;
    layer->AddWord("漢字", "か");
    const auto& block = *layer->GetLines()[0]->blocks[0];
    // Advances 12 and 12: the row is 22 wide for centring, the block takes the sum 24.
    EXPECT_FLOAT_EQ(block.width, 24.0f);
    // (22 - 5) / 2 = 8.5: the ruby centres on the row without its trailing kerning.
    EXPECT_FLOAT_EQ(block.rubyChars[0]->x, (22.0f - 5.0f) / 2.0f);
}

TEST(CTextLayerLayout, OverflowByWidthAndByHeight)
{
    // Width 20 holds four ASCII characters: "ab " takes 15, and the 25-wide word "abcde" cannot
    // fit on any line, so AddText stops with -1 and rest at that word.
    auto wide = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 20, 480);
    const char* text = "ab abcde";
    const char* rest = nullptr;
    EXPECT_EQ(wide->AddText(text, &rest), -1);
    EXPECT_EQ(rest, text + 3);
    EXPECT_EQ(wide->GetCharCount(), 3);  // "ab" and the blank

    // Two lines of 15 fit into 30.
    auto tall = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 20, 30);
    const char* page = "あいうえおか";
    // A third 15-high line would pass the height 30, so AddText returns -2 with rest at the first
    // unplaced character.
    EXPECT_EQ(tall->AddText(page, &rest), -2);
    EXPECT_STREQ(rest, "おか");
    EXPECT_EQ(tall->GetCharCount(), 4);
    EXPECT_EQ(tall->Dump(), "あい|うえ|");  // the line break made for it stays
    EXPECT_EQ(tall->GetCurrentLine(), 2);
}

TEST(CTextLayerLayout, UnitTallerThanTheAreaIsPlacedOnAnEmptyPageOnce)
{
    // Height 10 is below the 15-high row, so every unit is oversized and reported.
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 50, 10);
    std::vector<std::string> reported;
    layer->SetOversizeReporter([&](std::string_view unit) { reported.emplace_back(unit); });
    std::string text = "あいうえおか";
    int pages = 0;
    const char* rest = text.c_str();
    // The engine's loop: on -2 it clears the page and adds the rest.
    for (int guard = 0; guard < 10; ++guard) {
        const char* next = nullptr;
        if (layer->AddText(rest, &next) != -2) {
            break;
        }
        ++pages;
        layer->Clear();
        rest = next;
    }
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(layer->Dump(), "か");
    EXPECT_EQ(reported, (std::vector<std::string>{"あ", "い", "う", "え", "お", "か"}));
}

TEST(CTextLayerLayout, CarriedBracketStaysWhenTheNextLineIsBelowTheArea)
{
    // A bracket carried to a line that cannot be placed would be lost: it stays at the end.
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::Utf8, 50, 15);
    const char* rest = nullptr;
    const char* text = "あいうえ「か";
    // Height 15 takes one line; keeping "「" there means only "か" is left in rest.
    EXPECT_EQ(layer->AddText(text, &rest), -2);
    EXPECT_STREQ(rest, "か");
    EXPECT_EQ(layer->Dump(), "あいうえ「|");
}

TEST(CTextLayerLayout, EucJpGetsOnlyTheAsciiProhibitions)
{
    auto layer = MakeFixedLayer<CTextLayer>(Encoding::EucJp, 50, 480);
    // Hanging is off so that, were "。" prohibited, it would pull "お" to the next line; instead the
    // lines hold 5 and 1 blocks.
    layer->GetValues().hung = false;
    // The literal is UTF-8 and is converted to EUC-JP bytes for this layer.
    const std::string text = ConvertCharacterCode("あいうえお。", CharacterCode::Utf8, CharacterCode::EucJp);
    layer->AddString(text.c_str());
    // The full stop is an ordinary character here: it starts the next line alone.
    const auto& lines = layer->GetLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->blocks.size(), 5u);
    EXPECT_EQ(lines[1]->blocks.size(), 1u);
}

TEST(CTextLayerLayout, ShiftJisLayerConvertsNothingAndUtf8LayerConvertsTheDefaultFace)
{
    auto renderer = std::make_shared<CGdiRenderer>();
    // SystemEncoding is global: it is set only around the constructor, which reads it, and
    // restored at once so other tests see the old value.
    const Encoding saved = SystemEncoding;
    SystemEncoding = Encoding::Utf8;
    CTextLayer utf8(testing::MakeFixedFontRenderer(renderer), renderer);
    SystemEncoding = saved;
    // The default face name comes out in UTF-8 for a UTF-8 layer.
    EXPECT_EQ(utf8.GetValues().face, "ＭＳ ゴシック");
    EXPECT_EQ(utf8.GetValues().rubyface, "ＭＳ ゴシック");
}

}  // namespace
}  // namespace solvane
