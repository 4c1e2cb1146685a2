#include "engine/TextGame.h"

#include "display/CBackLog.h"
#include "display/CFontProperty.h"
#include "display/CSolvaneLayer.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace solvane {
namespace {

using test::TextGame;
using Tags = std::vector<std::string>;
using Counts = std::vector<int>;

constexpr int kControl = 17;

#define SKIP_WITHOUT_FONT()                                                                                            \
    if (TextGame::FontMissing()) {                                                                                     \
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";                                                       \
    }

TEST(CSolvaneTextTagsTest, TextThatDoesNotFitWaitsPagesAndGoesOnWithTheRest)
{
    SKIP_WITHOUT_FONT();
    struct Case {
        std::string text;
        Counts firstPage;
        std::string rest;  // empty: everything fitted
        Counts secondPage;
    };
    // Two lines of 120 pixels: ten full-width characters, or "Hello " and "world " in ASCII.
    const Case cases[] = {
        {"あいうえおかきくけこ", {5, 5}, "", {}},
        {"あいうえおかきくけこさしす", {5, 5}, "さしす", {3}},
        {"Hello world again", {6, 6}, "again", {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A leading backslash keeps a line that starts with a letter from being a line tag.
        TextGame game("\\" + c.text + "\n[@]\n[exit]\n");
        ASSERT_FALSE(game.Boot());
        game.Step();
        EXPECT_EQ(game.Engine().GetState(), 1);
        EXPECT_EQ(game.LineCounts(), c.firstPage);
        if (c.rest.empty()) {
            EXPECT_EQ(game.Log(), "");
            EXPECT_EQ(game.Variable("s.overflowed"), "");
            EXPECT_EQ(game.PageRecord(), Tags{"[print data=\"" + c.text + "\"]"});
            EXPECT_TRUE(game.Engine().GetCaret().pending.empty());
            continue;
        }
        const std::string shown = c.text.substr(0, c.text.size() - c.rest.size());
        EXPECT_EQ(game.LogLines(), Tags{"first.iet(1): [print data=\"" + c.text +
                                        "\"] メッセージレイヤーがあふれました。(" + c.rest + ")"});
        EXPECT_EQ(game.Variable("s.overflowed"), "1");
        // Only what was shown is kept for a load; the click wait stands before the page break.
        EXPECT_EQ(game.PageRecord(), Tags{"[print data=\"" + shown + "\"]"});
        EXPECT_EQ(TextGame::Tags({game.Engine().GetCaret().pending.begin(), game.Engine().GetCaret().pending.end()}),
                  (Tags{"[rp]", "[print data=\"" + c.rest + "\"]"}));

        game.Click();
        EXPECT_EQ(game.Engine().GetState(), 1);
        EXPECT_EQ(game.LineCounts(), c.secondPage);
        EXPECT_EQ(game.PageRecord(), Tags{"[print data=\"" + c.rest + "\"]"});
        const CBackLog& backLog = *game.Engine().GetBackLog();
        ASSERT_EQ(backLog.pageBlocks.size(), 1u);
        EXPECT_EQ(TextGame::Tags(backLog.pageBlocks[0]), Tags{"[print data=\"" + shown + "\"]"});
    }
}

TEST(CSolvaneTextTagsTest, OverflowWithANonZeroFontValueDropsTheRest)
{
    SKIP_WITHOUT_FONT();
    TextGame game("あいうえおかきくけこさしす\n[@]\n[exit]\n");
    ASSERT_FALSE(game.Boot());
    game.Engine().GetFontStacks()[""].back().overflow = 1;
    game.Step();
    EXPECT_EQ(game.LineCounts(), (Counts{5, 5}));
    EXPECT_EQ(game.LogLines().size(), 1u);
    EXPECT_EQ(game.Variable("s.overflowed"), "1");
    EXPECT_EQ(game.PageRecord(), Tags{"[print data=\"あいうえおかきくけこ\"]"});
    EXPECT_TRUE(game.Engine().GetCaret().pending.empty());
    game.Click();
    EXPECT_EQ(game.Engine().GetState(), 14);
}

TEST(CSolvaneTextTagsTest, AUnitWiderThanALineIsLeftOutAndNotRecorded)
{
    SKIP_WITHOUT_FONT();
    // The word rule joins the eight characters into one unit of 192 pixels.
    TextGame game("[wordparts parts=あい]\nうあいあいあいあい\n[@]\n[exit]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    EXPECT_EQ(game.LogLines(),
              Tags{"first.iet(2): [print data=\"うあいあいあいあい\"] "
                   "このシナリオブロックは単体で一行に収まらないため無視されます。(あいあいあいあい)"});
    // What came before the unit stays on the page.
    EXPECT_EQ(game.LineCounts(), Counts{1});
    EXPECT_EQ(game.PageRecord(), Tags{"[wordparts parts=\"あい\"]"});
    EXPECT_TRUE(game.Engine().GetCaret().pending.empty());
}

TEST(CSolvaneTextTagsTest, UnitsTallerThanTheAreaArePlacedOnceClippedAndTheSkipEnds)
{
    SKIP_WITHOUT_FONT();
    // A line is 32 high, the area 20: no page can hold a line, so each page takes the units of
    // one line, clipped, and the rest moves on; skipping never meets the same page twice.
    TextGame game("あいうえおかきくけこさし\n[exit]\n", 20.0f);
    ASSERT_FALSE(game.Boot());
    game.HoldKey(kControl, true);
    EXPECT_TRUE(game.RunToExit(50));
    EXPECT_EQ(game.LineCounts(), Counts{2});
    const CBackLog& backLog = *game.Engine().GetBackLog();
    ASSERT_EQ(backLog.pageBlocks.size(), 2u);
    EXPECT_EQ(TextGame::Tags(backLog.pageBlocks[1]), Tags{"[print data=\"かきくけこ\"]"});
    const Tags lines = game.LogLines();
    const auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    };
    EXPECT_EQ(count("はみ出した部分は表示されません。"), 3);
    EXPECT_EQ(count("メッセージレイヤーがあふれました。"), 2);
}

TEST(CSolvaneTextTagsTest, LineBreaksAndPageBreakBuildAndCloseThePage)
{
    SKIP_WITHOUT_FONT();
    TextGame game("あい[rt]う[rt omitblankline=1][rt omitblankline=1]え[rt][rt]お\n[@]\n[rp]\n[@]\n[exit]\n", 200.0f);
    ASSERT_FALSE(game.Boot());
    game.Engine().GetVariables().SetString("s.backlog.annotation", "note");
    game.Step();
    // The second omitblankline break finds its line empty; the plain one breaks all the same.
    EXPECT_EQ(game.LineCounts(), (Counts{2, 1, 1, 0, 1}));
    const Tags page{"[print data=\"あい\"]",
                    "[rt]",
                    "[print data=\"う\"]",
                    "[rt omitblankline=\"1\"]",
                    "[rt omitblankline=\"1\"]",
                    "[print data=\"え\"]",
                    "[rt]",
                    "[rt]",
                    "[print data=\"お\"]"};
    EXPECT_EQ(game.PageRecord(), page);
    game.Click();
    EXPECT_EQ(game.LineCounts(), Counts{});
    EXPECT_EQ(game.PageRecord(), Tags{});
    const CBackLog& backLog = *game.Engine().GetBackLog();
    ASSERT_EQ(backLog.pages.size(), 1u);
    EXPECT_EQ(backLog.pages[0].annotation, "note");
    // The page starts from the boot font.
    EXPECT_EQ(backLog.fontStacks[0].size(), 1u);
    EXPECT_EQ(backLog.pageBlocks[0].size(), page.size());
}

TEST(CSolvaneTextTagsTest, PageBreakCommitsTheRulesOfThePage)
{
    SKIP_WITHOUT_FONT();
    TextGame game("[prohibit head=あ foot=い]\n[indent pair=「」（） range=3 nest=1]\nテキスト\n[@]\n"
                  "[wordparts parts=ab]\n[rp]\n[@]\n[prohibit]\n[rp backlog=0]\n[@]\n[exit]\n");
    ASSERT_FALSE(game.Boot());
    CSaveData& records = game.Records();
    game.Step();
    EXPECT_EQ(game.PageRecord(),
              (Tags{"[prohibit foot=\"い\" head=\"あ\"]", "[indent nest=\"1\" pair=\"「」（）\" range=\"3\"]",
                    "[print data=\"テキスト\"]"}));
    EXPECT_EQ(records.pageProhibit[""].ToString(), "[prohibit foot=\"い\" head=\"あ\"]");
    EXPECT_EQ(records.pageTextRule[""].name, "indent");
    EXPECT_TRUE(records.pageStartProhibit.empty());
    EXPECT_TRUE(records.pageStartTextRule.empty());

    game.Click();
    // The later of indent and wordparts is the rule carried into the next page.
    EXPECT_EQ(game.PageRecord(), Tags{});
    EXPECT_EQ(records.pageStartProhibit[""].name, "prohibit");
    EXPECT_EQ(records.pageStartTextRule[""].ToString(), "[wordparts parts=\"ab\"]");
    EXPECT_TRUE(records.pageProhibit.empty());
    EXPECT_TRUE(records.pageTextRule.empty());
    EXPECT_EQ(records.pageFontStacks[""].size(), 1u);
    EXPECT_EQ(game.Engine().GetBackLog()->pages.size(), 1u);

    // No backlog page, but the record is emptied and the pending rule committed all the same.
    game.Click();
    EXPECT_EQ(game.Engine().GetBackLog()->pages.size(), 1u);
    EXPECT_EQ(records.pageStartProhibit[""].ToString(), "[prohibit]");
    EXPECT_EQ(game.PageRecord(), Tags{});
}

TEST(CSolvaneTextTagsTest, IndentPairsOpenAnIndentOnlyForTheirOpeningCharacter)
{
    SKIP_WITHOUT_FONT();
    struct Case {
        const char* pair;
        const char* text;
        float indent;  // 0: the second line starts at the left edge
        Encoding encoding;
    };
    const Case cases[] = {
        {"「」（）", "「あいうえおか", 24.0f, Encoding::Utf8},
        {"「」（）", "あ（いうえおか", 48.0f, Encoding::Utf8},
        // The last character has no partner and is dropped.
        {"「」（", "（あいうえおか", 0.0f, Encoding::Utf8},
        // Two-byte characters whose bytes are no pairs of their own.
        {"「」（）", "あ（いうえおか", 48.0f, Encoding::ShiftJis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextGame game(std::string("[indent pair=") + c.pair + "]\n" + c.text + "\n[@]\n", 200.0f, c.encoding);
        ASSERT_FALSE(game.Boot());
        game.Step();
        const auto& lines = game.Layer().GetLines();
        ASSERT_GE(lines.size(), 2u);
        const auto& first = *lines[1]->blocks.front();
        const float spacer = first.chars.empty() ? first.width : 0.0f;
        EXPECT_FLOAT_EQ(spacer, c.indent);
    }
}

TEST(CSolvaneTextTagsTest, ProhibitReplacesBothRulesOfTheLayer)
{
    SKIP_WITHOUT_FONT();
    struct Case {
        const char* tag;
        Counts counts;
    };
    // Six characters on a five-character line: a head-prohibited sixth hangs on the first line.
    const Case cases[] = {
        {"[prohibit head=か]", {6}},
        {"[prohibit head=。]", {5, 1}},
        // Without attributes the layer goes back to its built-in rules, which do not hold "か".
        {"[prohibit head=か][prohibit]", {5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        TextGame game(std::string(c.tag) + "あいうえおか\n[@]\n", 200.0f);
        ASSERT_FALSE(game.Boot());
        game.Step();
        EXPECT_EQ(game.LineCounts(), c.counts);
    }
}

TEST(CSolvaneTextTagsTest, BacklogKeepsTheNewestPagesWithTheirAnnotation)
{
    SKIP_WITHOUT_FONT();
    std::string script;
    for (int i = 0; i < 105; ++i) {
        script += "\\p" + std::to_string(i) + "[rp]\n";
    }
    // A page without text is not stored.
    script += "[rt][rp]\n[exit]\n";
    TextGame game(script);
    ASSERT_FALSE(game.Boot());
    game.Engine().GetVariables().SetString("s.backlog.annotation", "chapter");
    EXPECT_TRUE(game.RunToExit(3));
    const CBackLog& backLog = *game.Engine().GetBackLog();
    // The limit of 100 is passed by one page before the oldest goes.
    ASSERT_EQ(backLog.pages.size(), 101u);
    EXPECT_EQ(backLog.pageBlocks.front()[0].Get("data"), "p4");
    EXPECT_EQ(backLog.pageBlocks.back()[0].Get("data"), "p104");
    EXPECT_EQ(backLog.pageBlocks.back()[0].Get("annotation"), "chapter");
    EXPECT_EQ(backLog.pages.back().annotation, "chapter");
}

TEST(CSolvaneTextTagsTest, ReplayedBlocksRebuildThePageButLeaveTheRecords)
{
    SKIP_WITHOUT_FONT();
    TextGame game("[@]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    CSolvane& engine = game.Engine();
    engine.DispatchTag(CScriptBlock("prohibit", "head", "か", 1), true);
    engine.DispatchTag(CScriptBlock("indent", "pair", "「」", 1), true);
    engine.DispatchTag(CScriptBlock("print", "data", "あいうえおか", 1), true);
    engine.DispatchTag(CScriptBlock("rt", 1), true);
    engine.DispatchTag(CScriptBlock("scein", 1), true);
    EXPECT_EQ(game.LineCounts(), (Counts{6}));
    EXPECT_EQ(game.PageRecord(), Tags{});
    EXPECT_TRUE(game.Records().pageProhibit.empty());
    EXPECT_TRUE(game.Records().pageTextRule.empty());
    // A replayed page break clears the page without storing it.
    engine.DispatchTag(CScriptBlock("rp", 1), true);
    EXPECT_EQ(game.LineCounts(), Counts{});
    EXPECT_TRUE(engine.GetBackLog()->pages.empty());
}

TEST(CSolvaneTextTagsTest, PrintDuringDebugSkipOnlyRecords)
{
    SKIP_WITHOUT_FONT();
    TextGame game("あい\n[rp]\nう\n[@]\n[exit]\n");
    ASSERT_FALSE(game.Boot());
    game.Engine().SetDebugSkipTarget(4);
    game.Step();
    // The page break still ran: the first page went to the backlog unseen. Where the skip
    // ended, the page on screen was rebuilt from its record alone.
    EXPECT_EQ(game.LineCounts(), Counts{1});
    EXPECT_EQ(game.PageRecord(), Tags{"[print data=\"う\"]"});
    EXPECT_EQ(game.Engine().GetBackLog()->pages.size(), 1u);
}

TEST(CSolvaneTextTagsTest, GlyphKeepsTheWaitGlyphSettingsOfTheLayer)
{
    struct Case {
        const char* tags;
        CSolvane::CGlyphInfo expected;
    };
    const auto info = [](bool homing, bool clickSet, const char* clickPath, int cx, int cy, bool pageSet,
                         const char* pagePath, int px, int py) {
        CSolvane::CGlyphInfo i;
        i.homing = homing;
        i.clickWaitSet = clickSet;
        i.clickWaitPath = clickPath;
        i.clickWaitX = cx;
        i.clickWaitY = cy;
        i.pageWaitSet = pageSet;
        i.pageWaitPath = pagePath;
        i.pageWaitX = px;
        i.pageWaitY = py;
        return i;
    };
    const Case cases[] = {
        // Without "rplayer" the page-wait glyph is the click-wait glyph, position included.
        {"[glyph layer=mark left=3 top=4 homing=1]", info(true, true, "mark", 3, 4, true, "mark", 3, 4)},
        // Without "layer" the click-wait glyph is off; its path and position stay.
        {"[glyph layer=a left=3 top=4][glyph rplayer=b rpleft=7 rptop=8 homing=0]",
         info(false, false, "a", 3, 4, true, "b", 7, 8)},
        {"[glyph layer=a rplayer=b rpleft=5][glyph layer=c rpleft=9]", info(false, true, "c", 0, 0, true, "c", 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        TextGame game(std::string(c.tags) + "\n[@]\n");
        ASSERT_FALSE(game.GameRunner::Boot());  // the message layer keeps its own shape
        const auto& stage = *game.Engine().GetStage();
        auto mark = std::make_shared<CSolvaneLayer>(stage.GetRenderer(), stage.GetRenderer()->CreateLayer(), nullptr);
        stage.GetRootLayer()->SetLayer("mark", mark);
        game.Step();
        // The glyph layer waits hidden until a click wait shows it.
        EXPECT_EQ(mark->GetVisible(), std::string(c.tags).find("=mark") == std::string::npos);
        const CSolvane::CGlyphInfo& got = game.Engine().GetGlyphInfos()[""];
        const CSolvane::CGlyphInfo& want = c.expected;
        EXPECT_EQ(got.homing, want.homing);
        EXPECT_EQ(got.clickWaitSet, want.clickWaitSet);
        EXPECT_EQ(got.clickWaitPath, want.clickWaitPath);
        EXPECT_EQ(got.clickWaitX, want.clickWaitX);
        EXPECT_EQ(got.clickWaitY, want.clickWaitY);
        EXPECT_EQ(got.pageWaitSet, want.pageWaitSet);
        EXPECT_EQ(got.pageWaitPath, want.pageWaitPath);
        EXPECT_EQ(got.pageWaitX, want.pageWaitX);
        EXPECT_EQ(got.pageWaitY, want.pageWaitY);
        // glyph is never recorded.
        EXPECT_EQ(game.PageRecord(), Tags{});
    }
}

TEST(CSolvaneTextTagsTest, CapturedFrameShowsEachGlyphInsideItsLaidOutCell)
{
    SKIP_WITHOUT_FONT();
    TextGame game("■ ■\n[@]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    auto frame = game.CaptureFrame();
    // The area starts at (10, 20); the body row lies below the 8-pixel ruby row. "■" is
    // full-width (24), the blank ASCII (12): the cells are x 10..33 and 46..69, y 28..51.
    const auto lit = [&](int x, int y) {
        return (frame->GetPixel(TPoint<std::int32_t>(x, y)).value_or(0) & 0xFFFFFFu) != 0;
    };
    EXPECT_TRUE(lit(22, 40));
    EXPECT_TRUE(lit(58, 40));
    for (int y = 0; y < frame->GetHeight(); ++y) {
        for (int x = 0; x < frame->GetWidth(); ++x) {
            const bool inCell = y >= 28 && y < 52 && ((x >= 10 && x < 34) || (x >= 46 && x < 70));
            if (!inCell) {
                ASSERT_FALSE(lit(x, y)) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace solvane
