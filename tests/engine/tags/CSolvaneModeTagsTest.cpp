#include "engine/TextGame.h"
#include "support/GameRunner.h"
#include "support/TestPaths.h"

#include "display/CBackLog.h"
#include "display/CFontProperty.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "media/render/CSurface.h"
#include "media/render/IGraphicsRenderer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Lines = std::vector<std::string>;

constexpr int kShift = 16;  // command skip on
constexpr int kEscape = 27;  // leaves hide and backlog mode
constexpr int kSpace = 32;  // hide mode; ends auto mode by either stop role
constexpr int kUp = 38;  // backlog mode
constexpr int kKeyA = 65;  // auto mode on

// A one-script game that logs errors only, so debugprint at level 1 shows what ran.
struct ModeTagGame : test::GameRunner {
    explicit ModeTagGame(const std::string& script) : GameRunner(Options::ErrorsOnly())
    {
        WriteFile("first.iet", script);
        EXPECT_FALSE(Boot());
    }

    // A small opaque layer at the root, on screen at once.
    std::shared_ptr<CSolvaneLayer> AddLayer(const std::string& path, bool visible)
    {
        const auto& renderer = Stage().GetRenderer();
        auto layer = std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), nullptr);
        auto surface = std::make_shared<CSurface>();
        surface->Create(4, 4, Xrgb32, 0);
        surface->Fill(static_cast<std::int32_t>(0xFFFFFFFFu));
        layer->SetSurface(surface);
        layer->SetVisible(visible);
        Stage().GetRootLayer()->SetLayer(path, layer);
        Stage().Flip();
        return layer;
    }
};

TEST(CSolvaneModeTagsTest, AutoModeTagAllowsTheModeWhoseIndicatorAndPageTurnFollowIt)
{
    ModeTagGame game("[setonautomodein handler=debugprint level=1 data=in]\n"
                     "[setonautomodeout handler=debugprint level=1 data=out]\n"
                     "[automode layer=auto syncse=bell,bell]\n"
                     "[@]\n"
                     "[debugprint level=1 data=turned]\n"
                     "[@]\n"
                     "[automode allow=0 layer=auto]\n"
                     "[stop]\n");
    CSolvane& engine = game.Engine();
    const auto indicator = game.AddLayer("auto", false);
    engine.GetVariables().SetInt("s.automodewait", 100);

    game.PressKeyAt(2, kKeyA);
    game.Step(3);
    EXPECT_TRUE(engine.IsAutoMode());
    EXPECT_EQ(game.Variable("s.status.automode"), "1");
    EXPECT_TRUE(indicator->GetVisible());
    EXPECT_EQ(engine.GetAutoModeSyncList(), (std::vector<std::string>{"bell", "bell"}));

    // Frame 3 runs the in event, which leaves the wait for that frame; frame 4 (1064) starts the
    // page wait: 1164 has passed at 1176, frame 11.
    game.Step(8);
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): in"}));
    game.Step();
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): in", "first.iet(5): turned"}));
    // Frame 12 (1192) starts the next wait: 1292 has passed at 1304, frame 19.
    game.Step(7);
    EXPECT_EQ(engine.GetState(), 1);
    game.Step();
    EXPECT_EQ(engine.GetState(), 3);
    EXPECT_FALSE(engine.IsAutoMode());
    EXPECT_FALSE(engine.IsAutoModeAllowed());
    EXPECT_EQ(game.Variable("s.status.automode"), "0");
    EXPECT_FALSE(indicator->GetVisible());
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): in", "first.iet(5): turned", "  (0): out"}));

    // Forbidden again: the key does nothing.
    game.PressKeyAt(game.Frame() + 1, kKeyA);
    game.Step(3);
    EXPECT_FALSE(engine.IsAutoMode());
}

TEST(CSolvaneModeTagsTest, StopByClickAndStopByStopChooseWhatEndsAutoMode)
{
    struct Case {
        const char* script;
        bool onBeforeRun;  // auto mode forced on before the first frame
        int key;  // pressed in frame 2 with auto mode on; 0: none
        bool onAfter;
    };
    const Case cases[] = {
        {"[automode]\n[stop]\n", false, InputKey::LeftButton, false},
        {"[automode stopbyclick=0]\n[stop]\n", false, InputKey::LeftButton, true},
        {"[automode stopbyclick=0]\n[stop]\n", false, kSpace, false},
        {"[automode stopbyclick=0]\n[automode]\n[stop]\n", false, InputKey::LeftButton, true},
        {"[automode]\n[stop]\n", true, 0, false},
        {"[automode stopbystop=0]\n[stop]\n", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ModeTagGame game(c.script);
        CSolvane& engine = game.Engine();
        if (c.onBeforeRun) {
            engine.SetAutoMode(true, true);
        }
        game.Step();
        if (c.key != 0) {
            engine.SetAutoMode(true, false);
            ASSERT_TRUE(engine.IsAutoMode());
            game.PressKeyAt(2, c.key);
            game.Step(2);
        }
        EXPECT_EQ(engine.IsAutoMode(), c.onAfter);
        EXPECT_EQ(engine.GetState(), 3);
    }
}

TEST(CSolvaneModeTagsTest, SkipAndAlreadyReadDecideWhereCommandSkipStops)
{
    struct Case {
        const char* setting;
        std::int32_t index;  // of the caret when the skip has ended
    };
    // Unread blocks stop the skip at the second click wait; otherwise it runs on until the
    // skip tag forbids it.
    const Case cases[] = {
        {"[skip unread=1]", 7},      {"[skip]", 5},        {"[skip unread=0]", 5},
        {"[alreadyread mode=0]", 7}, {"[alreadyread]", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ModeTagGame game(std::string("[setoncommandskipin handler=debugprint level=1 data=in]\n"
                                     "[setoncommandskipout handler=debugprint level=1 data=out]\n") +
                         c.setting + "\n[@]\n[@]\n[skip allow=0]\n[@]\n[exit]\n");
        CSolvane& engine = game.Engine();
        game.PressKeyAt(2, kShift);
        game.Step(8);
        EXPECT_EQ(engine.GetState(), 1);
        EXPECT_EQ(engine.GetCaret().index, c.index);
        EXPECT_FALSE(engine.IsCommandSkip());
        EXPECT_EQ(engine.IsSkipAllowed(), c.index != 7);
        EXPECT_EQ(game.Variable("s.status.commandskip"), "0");
        EXPECT_EQ(game.LogLines(), (Lines{"  (0): in", "  (0): out"}));
    }
}

TEST(CSolvaneModeTagsTest, AlreadyReadRecordsOnlyTheBlocksRunWhileTracking)
{
    ModeTagGame game("[alreadyread mode=0]\n[debugprint level=2 data=x]\n[alreadyread]\n[@]\n[exit]\n");
    CSolvane& engine = game.Engine();
    game.ClickAt(2);
    ASSERT_TRUE(game.RunToExit(10));
    // The tags themselves are never recorded; the print ran while tracking was off.
    EXPECT_EQ(engine.GetAlreadyReadRecord()["first.iet"], (std::unordered_set<std::int32_t>{3, 4}));
    EXPECT_EQ(game.Variable("s.status.alreadyread"), "0");

    // A second run reaches the click wait already read.
    ASSERT_FALSE(engine.Boot(true));
    game.Step(2);
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_EQ(game.Variable("s.status.alreadyread"), "1");
}

TEST(CSolvaneModeTagsTest, HideTagSetsWhetherAndWhatHideModeHides)
{
    ModeTagGame game("[setonhidein handler=debugprint level=1 data=in]\n"
                     "[setonhideout handler=debugprint level=1 data=out]\n"
                     "[hide window=win,box,win]\n"
                     "[@]\n"
                     "[hide allow=0]\n"
                     "[@]\n"
                     "[exit]\n");
    CSolvane& engine = game.Engine();
    const auto window = game.AddLayer("win", true);
    game.Step();
    EXPECT_EQ(engine.GetHideLayerSet(), (std::set<std::string>{"box", "win"}));

    // The in event runs as a subroutine in the frame after the key; then the mode holds.
    game.PressKeyAt(2, kSpace);
    game.Step(3);
    EXPECT_EQ(engine.GetState(), 5);
    game.Step(10);
    EXPECT_LT(window->GetAlpha(), 1.0f);
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): in"}));

    game.PressKeyAt(game.Frame() + 1, kEscape);
    game.Step(3);
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): in", "  (0): out"}));

    // The hide tag without a window keeps the set; forbidden, the key is ignored.
    game.ClickAt(game.Frame() + 1);
    game.Step(2);
    ASSERT_EQ(engine.GetCaret().index, 6);
    game.PressKeyAt(game.Frame() + 1, kSpace);
    game.Step(3);
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_EQ(engine.GetHideLayerSet(), (std::set<std::string>{"box", "win"}));
}

TEST(CSolvaneModeTagsTest, BacklogTagSetsTheBacklogsLayersAndClearsIt)
{
    ModeTagGame game("[setonbacklogin handler=debugprint level=1 data=in]\n"
                     "[backlog messagelayer=log layer=icon hide=win]\n"
                     "[@]\n"
                     "[backlog clear=0]\n"
                     "[@]\n"
                     "[backlog clear=1]\n"
                     "[@]\n"
                     "[exit]\n");
    CSolvane& engine = game.Engine();
    CStage& stage = game.Stage();
    const auto icon = game.AddLayer("icon", false);
    game.AddLayer("win", true);
    const CBackLog::BlockList blocks{CScriptBlock("print", "data", "hello", 1)};
    engine.GetBackLog()->AddPage(*stage.GetCurrentMessageLayer(), CBackLog::FontStack{CFontProperty()}, blocks, true,
                                 std::string());
    game.Step();
    // The new message layer is made without becoming current.
    ASSERT_EQ(stage.GetMessageLayers().count("log"), 1u);
    EXPECT_EQ(stage.GetCurrentMessageLayer(), stage.GetMessageLayers().at("").layer);
    EXPECT_EQ(engine.GetBacklogLayerName(), "log");
    EXPECT_TRUE(engine.GetBacklogLayers()[""].shown);
    EXPECT_EQ(engine.GetBacklogLayers()[""].path, "icon");
    EXPECT_EQ(engine.GetBacklogHideLayerSet(), (std::set<std::string>{"win"}));

    game.PressKeyAt(2, kUp);
    game.Step(3);
    ASSERT_EQ(engine.GetState(), 6);
    EXPECT_EQ(engine.GetBackLog()->boundLayer, stage.GetMessageLayers().at("log").layer);
    EXPECT_TRUE(icon->GetVisible());
    game.PressKeyAt(game.Frame() + 1, kEscape);
    game.Step(2);
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): in"}));

    // "clear" "0" keeps the page; without "layer" the icon is switched off but kept.
    game.ClickAt(game.Frame() + 1);
    game.Step(2);
    ASSERT_EQ(engine.GetCaret().index, 5);
    EXPECT_EQ(engine.GetBackLog()->pages.size(), 1u);
    EXPECT_FALSE(engine.GetBacklogLayers()[""].shown);
    EXPECT_EQ(engine.GetBacklogLayers()[""].path, "icon");
    EXPECT_EQ(engine.GetBacklogHideLayerSet(), (std::set<std::string>{"win"}));

    game.ClickAt(game.Frame() + 1);
    game.Step(2);
    ASSERT_EQ(engine.GetCaret().index, 7);
    EXPECT_TRUE(engine.GetBackLog()->pages.empty());
    EXPECT_TRUE(engine.GetBackLog()->fontStacks.empty());
    EXPECT_TRUE(engine.GetBackLog()->pageBlocks.empty());
    // Nothing to show: the key is used up and the wait goes on.
    game.PressKeyAt(game.Frame() + 1, kUp);
    game.Step(2);
    EXPECT_EQ(engine.GetState(), 1);
}

TEST(CSolvaneModeTagsTest, BacklogIncludeFontDecidesWhetherStoredPagesKeepTheirFont)
{
    if (test::TextGame::FontMissing()) {
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    }
    struct Case {
        const char* setting;
        std::size_t fontStates;  // kept with the stored page
    };
    const Case cases[] = {
        {"[backlog]", 1},
        {"[backlog includefont=0]", 0},
        {"[backlog includefont=0]\n[backlog]", 0},
        {"[backlog includefont=0]\n[backlog includefont=1]", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        test::TextGame game(std::string(c.setting) + "\nあ\n[rp]\n[@]\n[exit]\n");
        ASSERT_FALSE(game.Boot());
        game.Step(3);
        const CBackLog& backLog = *game.Engine().GetBackLog();
        ASSERT_EQ(backLog.pages.size(), 1u);
        EXPECT_EQ(backLog.fontStacks[0].size(), c.fontStates);
    }
}

}  // namespace
}  // namespace solvane
