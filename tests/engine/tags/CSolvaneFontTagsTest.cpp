#include "engine/TextGame.h"
#include "support/GameRunner.h"
#include "support/ScriptBlocks.h"
#include "support/TestPaths.h"

#include "base/TextConversion.h"
#include "display/CFontProperty.h"
#include "display/CLinkableTextLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "media/font/CSystemFont.h"
#include "save/CSaveData.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace solvane {
namespace {

using test::Attributes;
using test::Block;
using Names = std::vector<std::string>;

// A game that waits at a stop so that tags can be given one by one, on a screen large enough
// for a few characters.
struct FontGame : test::GameRunner {
    explicit FontGame(const std::string& script = "[stop]\n") : GameRunner(Options())
    {
        WriteFile("first.iet", script);
        EXPECT_FALSE(Boot());
        Step();
    }

    static test::GameRunner::Options Options()
    {
        test::GameRunner::Options options;
        options.screenWidth = 320;
        options.screenHeight = 240;
        return options;
    }

    CLinkableTextLayer& Layer() { return *Stage().GetCurrentMessageLayer(); }
    void Run(const CScriptBlock& block) { Engine().DispatchTag(block, false); }
    std::deque<CFontProperty>& Stack(const std::string& name = "") { return Engine().GetFontStacks()[name]; }

    Names Recorded(const std::string& layer = "")
    {
        Names names;
        for (const CScriptBlock& block : Engine().GetSaveData()->pageBlocks[layer]) {
            names.push_back(block.name);
        }
        return names;
    }
};

TEST(CSolvaneFontTagsTest, FontTagsPushReplaceAndPopTheLayersStack)
{
    FontGame game;
    struct Step {
        CScriptBlock block;
        std::int32_t size;
        std::uint32_t color;
        std::size_t depth;
        bool unpaired;
    };
    const std::vector<Step> steps = {
        {Block("font", {{"size", "30"}, {"color", "FF0000"}}), 30, 0xFF0000, 2, false},
        // stack="0" changes the top; the new set starts from the layer's values (the colour).
        {Block("font", {{"size", "40"}, {"stack", "0"}}), 40, 0xFF0000, 2, false},
        {Block("/font"), 24, 0xFFFFFF, 1, false},
        {Block("/font"), 24, 0xFFFFFF, 1, true},
        // On a stack of one, stack="0" changes the only entry, which a later /font keeps.
        {Block("font", {{"size", "50"}, {"stack", "0"}}), 50, 0xFFFFFF, 1, false},
        {Block("/font"), 50, 0xFFFFFF, 1, true},
        // fontdefault changes no layer.
        {Block("fontdefault", {{"size", "12"}, {"color", "00FF00"}}), 50, 0xFFFFFF, 1, false},
        {Block("fontinit"), 12, 0x00FF00, 1, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.block.ToString());
        const std::size_t logLength = game.Log().size();
        game.Run(step.block);
        EXPECT_EQ(game.Layer().GetValues().size, step.size);
        EXPECT_EQ(game.Layer().GetValues().color, step.color);
        ASSERT_EQ(game.Stack().size(), step.depth);
        EXPECT_EQ(game.Stack().back().values.size, step.size);
        const bool unpaired = game.Log().find("対になるfontタグが見つかりません。", logLength) != std::string::npos;
        EXPECT_EQ(unpaired, step.unpaired);
    }
    // Only paired /font tags and no fontdefault reach the page record.
    EXPECT_EQ(game.Recorded(), (Names{"font", "font", "/font", "font", "fontinit"}));
    EXPECT_EQ(game.Engine().GetDefaultFontProperty().values.size, 12);
}

TEST(CSolvaneFontTagsTest, FontOverflowValueGoesOnTheStackAndReplayIsNotRecorded)
{
    FontGame game;
    game.Run(Block("font", {{"overflow", "1"}}));
    EXPECT_EQ(game.Stack().back().overflow, 1);
    // A new set made without the attribute starts from 0, not from the top's value.
    game.Run(Block("font", {{"size", "20"}}));
    EXPECT_EQ(game.Stack().back().overflow, 0);
    game.Engine().DispatchTag(Block("font", {{"size", "22"}}), true);
    EXPECT_EQ(game.Layer().GetValues().size, 22);
    EXPECT_EQ(game.Recorded(), (Names{"font", "font"}));
}

TEST(CSolvaneFontTagsTest, RubyPlacesTheCollectedBaseTextAsOneUnit)
{
    FontGame game;
    game.Run(Block("ruby", {{"text", "かんじ"}}));
    EXPECT_TRUE(game.Engine().IsRubyCollecting());
    // A second ruby keeps the open span and its ruby text; it is recorded all the same.
    game.Run(Block("ruby", {{"text", "べつ"}}));
    EXPECT_TRUE(game.Logged("rubyタグは二重にできません。"));
    // Printed text waits for the end of the span.
    game.Run(Block("print", {{"data", "漢"}}));
    game.Run(Block("print", {{"data", "字"}}));
    EXPECT_EQ(game.Layer().GetCharCount(), 0);
    game.Run(Block("/ruby"));
    EXPECT_FALSE(game.Engine().IsRubyCollecting());

    const auto& lines = game.Layer().GetLines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0]->blocks.size(), 1u);
    EXPECT_EQ(lines[0]->blocks[0]->chars.size(), 2u);
    EXPECT_EQ(lines[0]->blocks[0]->rubyChars.size(), 3u);
    EXPECT_EQ(game.Recorded(), (Names{"ruby", "ruby", "print", "print", "/ruby"}));

    game.Run(Block("/ruby"));
    EXPECT_TRUE(game.Logged("対になるrubyタグが見つかりません。"));
    EXPECT_EQ(game.Recorded().size(), 5u);
}

TEST(CSolvaneFontTagsTest, RubyThatDoesNotFitWarnsAndPagesOrDrops)
{
    struct Case {
        const char* name;
        Attributes font;
        bool fillFirstLine;
        const char* warning;
        bool queued;
        bool recorded;
    };
    const std::vector<Case> cases = {
        // Two lines do not fit: the span waits for the next page behind a click wait and rp.
        {"full layer", {}, true, "メッセージレイヤーがあふれました。(漢字)", true, false},
        {"full layer dropping", {{"overflow", "1"}}, true, "メッセージレイヤーがあふれました。(漢字)", false, true},
        {"wider than a line", {{"width", "30"}}, false, "単体で一行に収まらないため無視されます。(漢字)", false, false},
        // Taller than the empty page: placed once, clipped, so that no page break repeats.
        {"taller than the page",
         {{"height", "10"}},
         false,
         "高さに収まらないため、はみ出した部分は表示されません。(漢字)",
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontGame game;
        const float line = game.Layer().GetValues().LineHeight();
        Attributes font = c.font;
        if (c.fillFirstLine) {
            font.emplace_back("height", std::to_string(line * 1.5f));
        }
        game.Run(Block("font", font));
        if (c.fillFirstLine) {
            game.Layer().AddText("A");
            game.Layer().NewLine(false);
        }
        game.Run(Block("ruby", {{"text", "かんじ"}}));
        game.Run(Block("print", {{"data", "漢字"}}));
        game.Run(Block("/ruby"));

        EXPECT_TRUE(game.Logged(c.warning)) << game.Log();
        auto& pending = game.Engine().GetCaret().pending;
        if (c.queued) {
            ASSERT_EQ(pending.size(), 3u);
            EXPECT_EQ(pending[0].name, "@");
            EXPECT_EQ(pending[1].name, "rp");
            EXPECT_EQ(pending[2].name, "/ruby");
            EXPECT_EQ(pending[2].line, 1);
            EXPECT_TRUE(game.Engine().IsRubyCollecting());
            EXPECT_EQ(game.Variable("s.overflowed"), "1");
        } else {
            EXPECT_TRUE(pending.empty());
            EXPECT_FALSE(game.Engine().IsRubyCollecting());
        }
        const Names recorded = game.Recorded();
        EXPECT_EQ(recorded.back() == "/ruby", c.recorded);
    }
}

TEST(CSolvaneFontTagsTest, RubySpanOnAFullPageWaitsAndGoesWholeOntoTheNextPage)
{
    if (test::TextGame::FontMissing()) {
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    }
    // Two lines of five full-width characters fill the page before the span.
    test::TextGame game("\\あいうえおかきくけこ\n[ruby text=かんじ]\n\\漢字\n[/ruby]\n[@]\n[exit]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), State::ClickWait);
    EXPECT_EQ(game.LogLines(), Names{"first.iet(4): [/ruby] メッセージレイヤーがあふれました。(漢字)"});
    EXPECT_EQ(game.LineCounts(), (std::vector<int>{5, 5}));
    EXPECT_EQ(game.PageRecord(),
              (Names{"[print data=\"あいうえおかきくけこ\"]", "[ruby text=\"かんじ\"]", "[print data=\"漢字\"]"}));

    game.Click();
    EXPECT_EQ(game.Engine().GetState(), State::ClickWait);
    const auto& lines = game.Layer().GetLines();
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0]->blocks.size(), 1u);
    EXPECT_EQ(lines[0]->blocks[0]->chars.size(), 2u);
    EXPECT_EQ(lines[0]->blocks[0]->rubyChars.size(), 3u);
    // The new page records the whole span, so a load or the backlog can build it again.
    EXPECT_EQ(game.PageRecord(), (Names{"[ruby text=\"かんじ\"]", "[print data=\"漢字\"]", "[/ruby]"}));
    EXPECT_FALSE(game.Engine().IsRubyCollecting());
}

// A link over "AB" at the top left of the layer, below the ruby row.
void PutLink(FontGame& game, const Attributes& attributes)
{
    game.Run(Block("link", attributes));
    game.Run(Block("print", {{"data", "AB"}}));
    game.Run(Block("/link"));
    game.Layer().ShowWithTweens({}, false);
}

TEST(CSolvaneFontTagsTest, LinkJumpsOrCallsWhenClickedAndLightsUpUnderThePointer)
{
    const std::string script = "[stop]\n*target\n[debugprint level=1 data=jumped]\n[exit]\n"
                               "*sub\n[debugprint level=1 data=called]\n[return]\n";
    struct Case {
        Attributes link;
        const char* logged;
        EngineState stateAfter;
    };
    const std::vector<Case> cases = {
        {{{"label", "target"}}, "jumped", State::Exit},
        {{{"label", "sub"}, {"call", "1"}}, "called", State::Stopped},
        {{{"label", "target"}, {"type", "1"}, {"color", "FF0000"}}, "jumped", State::Exit},
    };
    for (const Case& c : cases) {
        FontGame game(script);
        SCOPED_TRACE(c.logged);
        PutLink(game, c.link);
        const auto links = game.Layer().GetLinks();
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0]->chars.size(), 2u);

        game.MoveCursor(4, 16);
        game.Step();
        EXPECT_TRUE(links[0]->hovering);
        game.MoveCursor(300, 200);
        game.Step();
        EXPECT_FALSE(links[0]->hovering);

        // An injected click keeps the point where the cursor was in the frame before.
        game.MoveCursor(4, 16);
        game.Step();
        game.ClickAt(game.Frame() + 1);
        game.Step(3);
        EXPECT_TRUE(game.Logged(c.logged)) << game.Log();
        EXPECT_EQ(game.Engine().GetState(), c.stateAfter);
        EXPECT_TRUE(game.Engine().GetCallStack().empty());
        // The recorded link carries the file its event goes to.
        EXPECT_EQ(game.Engine().GetSaveData()->pageBlocks[""].front().Get("file"), "first.iet");
    }
}

TEST(CSolvaneFontTagsTest, DisabledLinksIgnoreClicksUntilEnabledAgain)
{
    for (const char* enable : {"linkenable", "linkreset"}) {
        SCOPED_TRACE(enable);
        FontGame game("[stop]\n*target\n[exit]\n");
        PutLink(game, {{"label", "target"}});
        game.MoveCursor(4, 16);
        game.Step();
        ASSERT_TRUE(game.Layer().GetLinks()[0]->hovering);
        game.Run(Block("linkdisable"));
        game.ClickAt(game.Frame() + 1);
        game.Step(3);
        EXPECT_EQ(game.Engine().GetState(), State::Stopped);

        game.Run(Block(enable));
        game.Step();
        game.ClickAt(game.Frame() + 1);
        game.Step(3);
        EXPECT_EQ(game.Engine().GetState(), State::Exit);
        EXPECT_EQ(game.Recorded(), (Names{"link", "print", "/link"}));
    }
}

TEST(CSolvaneFontTagsTest, LinkOfAnUnknownTypeOpensNothingButIsRecorded)
{
    FontGame game;
    PutLink(game, {{"label", "target"}, {"type", "2"}});
    EXPECT_TRUE(game.Layer().GetLinks().empty());
    EXPECT_EQ(game.Recorded(), (Names{"link", "print", "/link"}));
}

// The built-in face reaches every layer in the game's own encoding, so the alias table finds it:
// after a closing font tag and on a message layer made by chgmsg, the characters get glyphs.
TEST(CSolvaneFontTagsTest, DefaultFaceDrawsInBothEncodings)
{
    for (const Encoding encoding : {Encoding::Utf8, Encoding::ShiftJis}) {
        SCOPED_TRACE(encoding == Encoding::Utf8 ? "UTF-8" : "Shift_JIS");
        const std::string face = encoding == Encoding::Utf8 ? "ＭＳ ゴシック" : Utf8ToShiftJis("ＭＳ ゴシック");
        SystemFontFamilies.clear();  // a process lists the installed faces once, in its own encoding
        test::TempFolder folder;
        test::GameRunner::Options options = FontGame::Options();
        options.encoding = encoding;
        test::GameRunner runner(folder.Path(), options);
        const std::string script = "あ[font size=\"30\"]い[/font]う[chgmsg name=\"other\"]え[stop]\n";
        runner.WriteFile("first.iet", encoding == Encoding::ShiftJis ? Utf8ToShiftJis(script) : script);
        ASSERT_FALSE(runner.Boot());
        runner.Step(3);

        CStage& stage = *runner.Engine().GetStage();
        const auto& other = stage.GetCurrentMessageLayer();
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->GetValues().face, face);
        const auto main = stage.GetMessageLayers()[std::string()].layer;
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->GetValues().face, face);
        EXPECT_EQ(runner.Engine().GetDefaultFontProperty().values.face, face);

        // Every character printed, on both layers, has its glyph.
        std::vector<int> glyphs;
        for (const CLinkableTextLayer* layer : {main.get(), other.get()}) {
            for (const auto& line : layer->GetLines()) {
                for (const auto& block : line->blocks) {
                    for (const auto& c : block->chars) {
                        glyphs.push_back(c->glyph != nullptr ? 1 : 0);
                    }
                }
            }
        }
        EXPECT_EQ(glyphs, (std::vector<int>{1, 1, 1, 1}));
    }
    SystemFontFamilies.clear();
}

}  // namespace
}  // namespace solvane
