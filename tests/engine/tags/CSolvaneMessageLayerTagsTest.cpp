/*
 * Checks the message layer and backlog tags: chgmsg and /chgmsg, how a new layer takes its font,
 * layered placement, a homing click-wait glyph, writebacklog and backloglayer. Each test builds a
 * LayerGame, dispatches tag blocks straight to the engine and reads the result back from the
 * stage, the engine flags, the save data or the backlog. The fixture's script only stops, so
 * nothing the script does changes the state between tags.
 */
#include "support/GameRunner.h"
#include "support/ScriptBlocks.h"
#include "support/TestPaths.h"

#include "display/CBackLog.h"
#include "display/CFontProperty.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "media/render/CSurface.h"
#include "media/render/IGraphicsRenderer.h"
#include "save/CSaveData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace solvane {
namespace {

using test::Attributes;
using test::Block;

// Boots a game whose single line is a stop; after one step the engine is waiting, so tags given by
// Run act on a quiet engine.
struct LayerGame : test::GameRunner {
    LayerGame()
    {
        WriteFile("first.iet", "[stop]\n");
        EXPECT_FALSE(Boot());
        Step();
    }

    CBackLog& BackLog() { return *Engine().GetBackLog(); }
    // Passes false as the second flag, the same call the font tests use for tags that reach the
    // page record.
    void Run(const CScriptBlock& block) { Engine().DispatchTag(block, false); }
    // The main message layer's name is the empty string, so this reads "" while no chgmsg is
    // active.
    std::string Current() { return Variable("s.current_message_layer"); }

    // Adds one backlog page holding a single print of "hello", drawn from the current layer with a
    // one-entry default font stack, so the backloglayer queries have pages without the script
    // paging.
    void AddPage(const std::string& annotation)
    {
        const CBackLog::BlockList blocks{CScriptBlock("print", "data", "hello", 1)};
        BackLog().AddPage(*Stage().GetCurrentMessageLayer(), CBackLog::FontStack{CFontProperty()}, blocks, true,
                          annotation);
    }
};

TEST(CSolvaneMessageLayerTagsTest, ChgmsgPushesAndEndTagReturnsThroughTheStack)
{
    LayerGame game;
    struct Step {
        CScriptBlock block;
        const char* current;
    };
    // Trace of the layer stack: main, then a, a again, then stack="0" replaces the top a with b;
    // each /chgmsg pops once, to a and then to main, and a third finds no partner and leaves main
    // current.
    const std::vector<Step> steps = {
        {Block("chgmsg", {{"id", "a"}}), "a"},
        // The same id again pushes a second time.
        {Block("chgmsg", {{"id", "a"}}), "a"},
        {Block("chgmsg", {{"id", "b"}, {"stack", "0"}}), "b"},
        {Block("/chgmsg"), "a"},
        {Block("/chgmsg"), ""},
        {Block("/chgmsg"), ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.block.ToString());
        game.Run(step.block);
        EXPECT_EQ(game.Current(), step.current);
        // The current layer must be the very object stored under the expected name, not just share
        // its name; at("") looks up the main layer.
        EXPECT_EQ(game.Stage().GetCurrentMessageLayer(), game.Stage().GetMessageLayers().at(step.current).layer);
    }
    EXPECT_TRUE(game.Logged("メッセージレイヤーが b に変更されました。"));
    // The doubled space comes from the empty name of the main layer.
    EXPECT_TRUE(game.Logged("対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは  です。"));
    // Message layer tags record nothing.
    EXPECT_TRUE(game.Engine().GetSaveData()->pageBlocks.empty());
}

TEST(CSolvaneMessageLayerTagsTest, NewLayerTakesTheDefaultFontOnceAndStartsItsPageFontStack)
{
    LayerGame game;
    game.Run(Block("fontdefault", {{"size", "12"}}));
    game.Run(Block("chgmsg", {{"id", "c"}}));
    EXPECT_EQ(game.Stage().GetCurrentMessageLayer()->GetValues().size, 12);
    // A layer made by chgmsg starts a stack of one entry, taken from the default font set just
    // before.
    ASSERT_EQ(game.Engine().GetFontStacks()["c"].size(), 1u);
    const auto& pageStacks = game.Engine().GetSaveData()->pageFontStacks;
    ASSERT_EQ(pageStacks.count("c"), 1u);
    EXPECT_EQ(pageStacks.at("c").back().values.size, 12);

    // A layer that has a stack keeps its font through later defaults and selections.
    game.Run(Block("font", {{"size", "20"}}));
    game.Run(Block("fontdefault", {{"size", "16"}}));
    game.Run(Block("/chgmsg"));
    // Coming back to c keeps size 20 from its own stack, not the later default of 16; the live
    // stack keeps both entries while the page font stack stays at the single entry saved when c
    // was made.
    game.Run(Block("chgmsg", {{"id", "c"}}));
    EXPECT_EQ(game.Stage().GetCurrentMessageLayer()->GetValues().size, 20);
    EXPECT_EQ(game.Engine().GetFontStacks()["c"].size(), 2u);
    EXPECT_EQ(game.Engine().GetSaveData()->pageFontStacks.at("c").size(), 1u);
}

TEST(CSolvaneMessageLayerTagsTest, ChgmsgWithoutIdDrawsANumberedLayer)
{
    LayerGame game;
    game.Run(Block("chgmsg"));
    const std::string name = game.Current();
    ASSERT_FALSE(name.empty());
    // The generated name is digits only and, read as a number, no more than 65535.
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_LE(std::atoi(name.c_str()), 65535);
    EXPECT_EQ(game.Stage().GetMessageLayers().count(name), 1u);
}

TEST(CSolvaneMessageLayerTagsTest, LayeredPlacesTheLayerInTheTreeAndZeroTakesItOutWithItsRecord)
{
    LayerGame game;
    game.Run(Block("chgmsg", {{"id", "w"}, {"layered", "1"}}));
    EXPECT_TRUE(game.Stage().GetMessageLayers().at("w").inTree);
    EXPECT_NE(game.Stage().GetRootLayer()->FindLayer("w"), nullptr);

    // Layer records under two names let the next steps show that removing w erases only w's
    // record.
    game.Engine().GetSaveData()->layerBlocks["w"].push_back(Block("lyprop", {{"id", "w"}}));
    game.Engine().GetSaveData()->layerBlocks["other"].push_back(Block("lyprop", {{"id", "other"}}));
    // Without "layered" the place stays.
    game.Run(Block("chgmsg", {{"id", "w"}}));
    EXPECT_TRUE(game.Stage().GetMessageLayers().at("w").inTree);
    // layered="0" takes w out of the root tree and erases its layerBlocks entry; the entry for
    // "other" remains.
    game.Run(Block("chgmsg", {{"id", "w"}, {"layered", "0"}}));
    EXPECT_FALSE(game.Stage().GetMessageLayers().at("w").inTree);
    EXPECT_EQ(game.Stage().GetRootLayer()->FindLayer("w"), nullptr);
    EXPECT_EQ(game.Engine().GetSaveData()->layerBlocks.count("w"), 0u);
    EXPECT_EQ(game.Engine().GetSaveData()->layerBlocks.count("other"), 1u);
}

TEST(CSolvaneMessageLayerTagsTest, SwitchingLayersPutsAHomingGlyphBackByTheOldLayersSettings)
{
    LayerGame game;
    const auto& renderer = game.Stage().GetRenderer();
    auto glyph = std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), nullptr);
    auto surface = std::make_shared<CSurface>();
    // A small surface gives the glyph layer something to draw, as the homing step below moves it.
    surface->Create(2, 2, Xrgb32, 0);
    glyph->SetSurface(surface);
    const auto& root = game.Stage().GetRootLayer();
    root->SetLayer("glyph", glyph);
    CSolvane::CGlyphInfo info;
    info.homing = true;
    info.clickWaitSet = true;
    info.clickWaitPath = "glyph";
    // Glyph settings for the main layer only: homing, with the click-wait glyph at the root path
    // "glyph".
    game.Engine().GetGlyphInfos()[""] = info;
    game.Engine().ShowClickWaitGlyph();
    // Showing a homing glyph moves it away from its root path, so it is no longer found there.
    ASSERT_EQ(root->FindLayer("glyph"), nullptr);

    // The new layer has no glyph settings of its own; the glyph must not be lost on the way.
    game.Run(Block("chgmsg", {{"id", "a"}}));
    // After the switch no layer is marked as showing the glyph, and the glyph is back at its root
    // path, hidden.
    EXPECT_TRUE(game.Engine().GetShownGlyphLayer().empty());
    EXPECT_EQ(root->FindLayer("glyph"), glyph);
    EXPECT_FALSE(glyph->GetVisible());
}

TEST(CSolvaneMessageLayerTagsTest, WriteBacklogFlagsFollowTheirAttributes)
{
    LayerGame game;
    struct Step {
        CScriptBlock block;
        bool write;
        bool includeFont;
    };
    // The table fixes how each value reads: writebacklog with no mode turns writing off and with
    // an empty mode on; backloglayer reads an empty write as off and "yes" as on for includefont.
    const std::vector<Step> steps = {
        {Block("writebacklog"), false, true},
        {Block("writebacklog", {{"mode", ""}}), true, true},
        {Block("writebacklog", {{"mode", "0"}}), false, true},
        {Block("backloglayer", {{"write", "1"}, {"includefont", "0"}}), true, false},
        {Block("backloglayer", {{"write", ""}, {"includefont", "yes"}}), false, true},
        // Absent flags stay.
        {Block("backloglayer"), false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.block.ToString());
        game.Run(step.block);
        EXPECT_EQ(game.Engine().IsWriteBacklog(), step.write);
        EXPECT_EQ(game.Engine().IsBacklogIncludeFont(), step.includeFont);
    }
    // The page break reads the flag.
    game.Run(Block("print", {{"data", "A"}}));
    // With writing off, a page break adds no backlog page; after mode="1" the next break adds
    // exactly one.
    game.Run(Block("rp"));
    EXPECT_TRUE(game.BackLog().pages.empty());
    game.Run(Block("writebacklog", {{"mode", "1"}}));
    game.Run(Block("print", {{"data", "B"}}));
    game.Run(Block("rp"));
    EXPECT_EQ(game.BackLog().pages.size(), 1u);
}

TEST(CSolvaneMessageLayerTagsTest, BacklogLayerBindsAnswersQueriesAndClearsOnlyWhenNothingShows)
{
    LayerGame game;
    const auto& root = game.Stage().GetRootLayer();
    game.Run(Block("backloglayer", {{"id", "logs"}, {"bind", "1"}}));
    EXPECT_EQ(root->FindLayer("logs"), nullptr) << "nothing to show without pages";

    game.AddPage("first");
    game.AddPage("second");
    // Shown range and scroll limit are set to non-default values so the bind below can be seen to
    // reset them to -1, -1 and 0.
    game.BackLog().firstShownPage = game.BackLog().lastShownPage = 1;
    game.BackLog().scrollMax = -50.0f;
    game.BackLog().pages[1].offset = 42.5f;
    game.Run(Block("backloglayer", {{"bind", "1"}}));
    ASSERT_NE(root->FindLayer("logs"), nullptr);
    EXPECT_EQ(game.BackLog().firstShownPage, -1);
    EXPECT_EQ(game.BackLog().lastShownPage, -1);
    EXPECT_EQ(game.BackLog().scrollMax, 0.0f);

    game.BackLog().firstShownPage = 0;
    game.BackLog().lastShownPage = 1;
    game.BackLog().scrollMax = -7.9f;
    // A clear given while pages are shown keeps them. The getters give whole numbers cut toward
    // zero: -7.9 reads "-7" and 42.5 reads "42". page="1" selects the second page, "second", for
    // the annotation and offset queries.
    game.Run(Block("backloglayer", {{"clear", ""},
                                    {"get_page_size", "size"},
                                    {"get_displayed_page_min", "low"},
                                    {"get_displayed_page_max", "high"},
                                    {"get_scroll_max", "scroll"},
                                    {"page", "1"},
                                    {"get_page_annotation", "note"},
                                    {"get_page_offset", "offset"},
                                    {"set_margin_top", "1.5"},
                                    {"set_margin_bottom", "3"}}));
    // Shown pages are kept.
    EXPECT_EQ(game.Variable("size"), "2");
    EXPECT_EQ(game.Variable("low"), "0");
    EXPECT_EQ(game.Variable("high"), "1");
    EXPECT_EQ(game.Variable("scroll"), "-7");
    EXPECT_EQ(game.Variable("note"), "second");
    EXPECT_EQ(game.Variable("offset"), "42");
    EXPECT_EQ(game.BackLog().marginTop, 1.5f);
    EXPECT_EQ(game.BackLog().marginMiddle, 0.0f);
    // Only the named margins change; the middle margin keeps 0.
    EXPECT_EQ(game.BackLog().marginBottom, 3.0f);

    // Page 2 is past the last of two pages, and its annotation reads as an empty string.
    game.Run(Block("backloglayer", {{"page", "2"}, {"get_page_annotation", "missing"}}));
    EXPECT_EQ(game.Variable("missing"), "");

    // Unbinding takes the layer out and ends the display; then clear forgets every page.
    game.Run(Block("backloglayer", {{"bind", "0"}}));
    EXPECT_EQ(root->FindLayer("logs"), nullptr);
    EXPECT_EQ(game.BackLog().firstShownPage, -1);
    // Once unbound nothing shows, so clear now drops every page along with the backlog's font
    // stacks and page blocks.
    game.Run(Block("backloglayer", {{"clear", "0"}, {"get_page_size", "size"}}));
    EXPECT_EQ(game.Variable("size"), "0");
    EXPECT_TRUE(game.BackLog().fontStacks.empty());
    EXPECT_TRUE(game.BackLog().pageBlocks.empty());
}

}  // namespace
}  // namespace solvane
