/*
 * Runs the engine on a software-rendered 32x24 stage and checks what the stage and the script
 * engine do together: captured frames, the reset done by Boot, hide mode's fades and glyph, homing
 * glyphs, requests served from a timed wait, backlog mode, debug reload, window buttons, resize
 * and skipping a transition. Game writes the script files, then adds one-colour plates to the back
 * page, which show only after Flip and a Step. Tests advance with Step, queue key presses and
 * clicks for given frames, and read engine state numbers.
 */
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

#include <functional>
#include <map>
#include <string>

namespace solvane {
namespace {

using Files = std::map<std::string, std::string>;

constexpr int kSpace = 32;  // the hide key
constexpr int kEscape = 27;  // a key of the leave-hide role (any input)
constexpr int kDown = 40;  // the next-page role of backlog mode

// Writes every given file at construction, before each test calls Boot.
struct Game : test::GameRunner {
    explicit Game(const Files& files)
    {
        for (const auto& [name, text] : files) {
            WriteFile(name, text);
        }
    }

    // An opaque image layer of one colour at (left, top), put into the back page at path.
    std::shared_ptr<CSolvaneLayer> AddPlate(const std::string& path, int left, int top, int width, int height,
                                            std::uint32_t rgb)
    {
        const auto& renderer = Stage().GetRenderer();
        auto layer = std::make_shared<CSolvaneLayer>(renderer, renderer->CreateLayer(), nullptr);
        auto surface = std::make_shared<CSurface>();
        surface->Create(width, height, Xrgb32, 0);
        // Fill takes a signed 32-bit colour, hence the cast; the top byte is set to 0xFF and the
        // low 24 bits carry rgb.
        surface->Fill(static_cast<std::int32_t>(0xFF000000u | rgb));
        layer->SetSurface(surface);
        layer->SetLeft(static_cast<float>(left));
        layer->SetTop(static_cast<float>(top));
        // Placed through the root at path, the plate sits in the back page, so it stays off screen
        // until Flip.
        Stage().GetRootLayer()->SetLayer(path, layer);
        return layer;
    }
};

std::uint32_t Rgb(ISurface& frame, int x, int y)
{
    // Only the low 24 bits are compared; a missing pixel reads 0xDEADBEEF, which masks to 0xADBEEF
    // and matches none of the expected colours.
    return frame.GetPixel(TPoint<std::int32_t>(x, y)).value_or(0xDEADBEEFu) & 0xFFFFFFu;
}

TEST(CSolvaneStageTest, CapturedFrameShowsTheClearColourAndAFlippedLayer)
{
    Game game(Files{{"first.iet", "[@]\n"}});
    ASSERT_FALSE(game.Boot());
    game.Step();
    EXPECT_TRUE(game.Engine().IsSoftwareRenderer());

    auto empty = game.CaptureFrame();
    ASSERT_EQ(empty->GetWidth(), 32);
    ASSERT_EQ(empty->GetHeight(), 24);
    // With no layers, both corners show the black clear colour.
    EXPECT_EQ(Rgb(*empty, 0, 0), 0x000000u);
    EXPECT_EQ(Rgb(*empty, 31, 23), 0x000000u);

    // A 10x4 plate at (20, 8): it covers x 20..29 and y 8..11 once the back page is flipped.
    game.AddPlate("bg", 20, 8, 10, 4, 0x336699);
    // Before Flip the plate is only in the back page, so the frame stays black.
    EXPECT_EQ(Rgb(*game.CaptureFrame(), 20, 8), 0x000000u);
    game.Stage().Flip();
    game.Step();
    auto frame = game.CaptureFrame();
    struct Case {
        int x, y;
        std::uint32_t rgb;
    };
    // The pixels just outside each edge (x 19 and 30, y 7 and 12) stay black, pinning the plate to
    // exactly 10x4.
    for (const Case& c : {Case{20, 8, 0x336699}, Case{29, 11, 0x336699}, Case{19, 8, 0}, Case{30, 8, 0}, Case{20, 7, 0},
                          Case{20, 12, 0}, Case{0, 0, 0}}) {
        EXPECT_EQ(Rgb(*frame, c.x, c.y), c.rgb) << c.x << "," << c.y;
    }
}

TEST(CSolvaneStageTest, BootLeavesAnEmptyTreeAndTheTwoMessageLayers)
{
    Game game(Files{{"first.iet", "[@]\n"}});
    ASSERT_FALSE(game.Boot());
    game.AddPlate("bg", 0, 0, 4, 4, 0xFFFFFF);
    game.Stage().Flip();
    game.Stage().SelectMessageLayer("extra", 1);
    const auto oldRoot = game.Stage().GetRootLayer();
    CSolvane& engine = game.Engine();
    engine.GetHideLayerSet() = {"bg"};
    engine.GetFontStacks()["extra"].emplace_back();
    engine.GetFontStacks()[""].emplace_back();
    engine.GetShowTweens()["extra"].emplace_back();

    // Boot(true) rebuilds the stage: the hide set and show tweens are emptied, and the font stacks
    // shrink to one fresh entry each for the default and backlog layers. The new root has no
    // children, only the default and backlog message layers remain, and the default one is current
    // but not in the tree.
    ASSERT_FALSE(engine.Boot(true));
    EXPECT_TRUE(engine.GetHideLayerSet().empty());
    EXPECT_TRUE(engine.GetShowTweens().empty());
    ASSERT_EQ(engine.GetFontStacks().size(), 2u);
    EXPECT_EQ(engine.GetFontStacks()[""].size(), 1u);
    EXPECT_EQ(engine.GetFontStacks()["backlog"].size(), 1u);
    CStage& stage = game.Stage();
    EXPECT_NE(stage.GetRootLayer(), oldRoot);
    EXPECT_TRUE(stage.GetRootLayer()->GetForeChildren().empty());
    EXPECT_TRUE(stage.GetRootLayer()->GetBackChildren().empty());
    ASSERT_EQ(stage.GetMessageLayers().size(), 2u);
    EXPECT_EQ(stage.GetMessageLayers().count("backlog"), 1u);
    EXPECT_EQ(stage.GetCurrentMessageLayer(), stage.GetMessageLayers().at("").layer);
    EXPECT_FALSE(stage.GetMessageLayers().at("").inTree);
}

TEST(CSolvaneStageTest, HideModeFadesItsLayersAndHidesTheGlyphUntilAKeyBringsThemBack)
{
    Game game(Files{{"first.iet", "[@]\n[exit]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    auto window = game.AddPlate("win", 0, 0, 4, 4, 0xFFFFFF);
    auto glyph = game.AddPlate("glyph", 0, 0, 2, 2, 0xFF0000);
    // Hidden before the wait, so showing it in the second frame proves the wait turned it on.
    glyph->SetVisible(false);
    game.Stage().Flip();
    engine.SetHideAllowed(true);
    engine.GetHideLayerSet() = {"win"};
    CSolvane::CGlyphInfo info;
    info.clickWaitSet = true;
    info.clickWaitPath = "glyph";
    engine.GetGlyphInfos()[""] = info;

    // The click wait begins in the first frame and shows its glyph from the second.
    game.Step();
    EXPECT_FALSE(glyph->GetVisible());
    game.Step();
    ASSERT_EQ(engine.GetState(), 1);
    EXPECT_TRUE(glyph->GetVisible());

    // Space in the frame after the wait enters hide mode (state 5) by the second step, and the
    // glyph hides with the text.
    game.PressKeyAt(game.Frame() + 1, kSpace);
    game.Step(2);
    EXPECT_EQ(engine.GetState(), 5);
    EXPECT_FALSE(glyph->GetVisible());
    // A fade takes its start time in the first frame after it was made and lasts 1000 ms: 62
    // frames on, 61 * 16 = 976 ms have passed (alpha 0.024); 64 frames on, all of it.
    game.Step(62);
    EXPECT_FLOAT_EQ(window->GetAlpha(), 0.024f);
    game.Step(2);
    EXPECT_FLOAT_EQ(window->GetAlpha(), 0.0f);
    EXPECT_EQ(engine.GetState(), 5);

    // Any key leaves hide mode: the engine returns to the wait (state 1), and the window becomes
    // visible at alpha 0, then fades back to 1 over 64 frames.
    game.PressKeyAt(game.Frame() + 1, kEscape);
    game.Step(2);
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_TRUE(window->GetVisible());
    EXPECT_FLOAT_EQ(window->GetAlpha(), 0.0f);
    game.Step(64);
    EXPECT_FLOAT_EQ(window->GetAlpha(), 1.0f);
    // The text is all there again, so the wait shows its glyph.
    EXPECT_TRUE(glyph->GetVisible());
    // The caret still stands at 1, where the wait held it, so the key that ended hide mode did not
    // also end the wait.
    EXPECT_EQ(engine.GetCaret().index, 1);
}

TEST(CSolvaneStageTest, HomingGlyphFollowsTheTextDuringTheWaitAndReturnsToTheTree)
{
    Game game(Files{{"first.iet", "[@]\n[rp]\n[@]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    auto glyph = game.AddPlate("glyph", 0, 0, 2, 2, 0xFF0000);
    auto page = game.AddPlate("page", 0, 0, 2, 2, 0x00FF00);
    game.Stage().Flip();
    CSolvane::CGlyphInfo info;
    info.homing = true;
    info.clickWaitSet = info.pageWaitSet = true;
    info.clickWaitPath = "glyph";
    info.pageWaitPath = "page";
    info.clickWaitX = 5;
    info.clickWaitY = 6;
    info.pageWaitX = 7;
    info.pageWaitY = 8;
    engine.GetGlyphInfos()[""] = info;
    // While homing, the shown glyph moves out of the root into the holder under the message
    // layer's name "" and sits at its configured x and y. After the wait it returns under its own
    // path, hidden.
    const auto& root = game.Stage().GetRootLayer();
    const auto& holder = engine.GetGlyphHolderLayer();

    struct Step {
        std::shared_ptr<CSolvaneLayer> layer;
        const char* path;
        float left, top;
    };
    // The first wait stands before "rp": the page glyph shows; the second, the click glyph.
    for (const Step& step : {Step{page, "page", 7.0f, 8.0f}, Step{glyph, "glyph", 5.0f, 6.0f}}) {
        SCOPED_TRACE(step.path);
        game.Step(2);
        ASSERT_EQ(engine.GetState(), 1);
        EXPECT_EQ(engine.GetShownGlyphLayer(), step.path);
        EXPECT_EQ(holder->GetForeChildren().at(""), step.layer);
        EXPECT_EQ(root->FindLayer(step.path), nullptr);
        EXPECT_FLOAT_EQ(step.layer->GetLeft(), step.left);
        EXPECT_FLOAT_EQ(step.layer->GetTop(), step.top);
        EXPECT_TRUE(step.layer->GetVisible());

        // The click ends the wait: the glyph goes back before the next wait begins.
        game.ClickAt(game.Frame() + 1);
        game.Step(2);
        EXPECT_TRUE(engine.GetShownGlyphLayer().empty());
        EXPECT_TRUE(holder->GetForeChildren().empty());
        EXPECT_EQ(root->FindLayer(step.path), step.layer);
        EXPECT_FALSE(step.layer->GetVisible());
    }
}

// SetState(4) leaves a timed wait; each request is noted then and served at the next Step.
TEST(CSolvaneStageTest, RequestPendingInATimedWaitIsServedOnTheNextFrame)
{
    struct Case {
        const char* name;
        std::function<void(CSolvane&)> request;
        EngineState stateAfter;
    };
    const Case cases[] = {
        {"hide", [](CSolvane& e) { e.RequestHide(); }, 5},
        // Without a stored page backlog mode does not begin: the wait is over all the same, and
        // the script goes on in the next frame.
        {"backlog", [](CSolvane& e) { e.RequestBacklog(); }, 0},
        {"rclick", [](CSolvane& e) { e.RequestRightClick(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game(Files{{"first.iet", "[@]\n[exit]\n"}, {"rclick.iet", "[@]\n*leave\n[return]\n"}});
        ASSERT_FALSE(game.Boot());
        CSolvane& engine = game.Engine();
        game.Step();
        // As a script command leaves it: a wait with neither deadline nor condition.
        engine.SetState(4);
        c.request(engine);
        game.Step();
        EXPECT_EQ(engine.GetState(), c.stateAfter);
        // Leaving the mode or the routine goes on with the script.
        game.PressKeyAt(game.Frame() + 1, kEscape);
        EXPECT_TRUE(game.RunToExit(10));
    }
}

TEST(CSolvaneStageTest, BacklogModeShowsTheNewestPageAndEndsPastIt)
{
    struct Case {
        const char* name;
        bool page;
        bool layer;
        EngineState stateAfter;
    };
    const Case cases[] = {
        {"a page in the backlog layer", true, true, 6},
        {"no page", false, true, 1},
        {"no backlog layer", true, false, 1},
    };
    // Backlog mode (state 6) needs both a stored page and the backlog message layer; without
    // either, the engine stays in its wait (state 1).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game(Files{{"first.iet", "[@]\n[exit]\n"}});
        ASSERT_FALSE(game.Boot());
        CSolvane& engine = game.Engine();
        if (c.page) {
            // Stores one page built from the current message layer, a default font and a single
            // print block.
            const CBackLog::BlockList blocks{CScriptBlock("print", "data", "hello", 1)};
            engine.GetBackLog()->AddPage(*game.Stage().GetCurrentMessageLayer(), CBackLog::FontStack{CFontProperty()},
                                         blocks, true, std::string());
        }
        if (!c.layer) {
            game.Stage().GetMessageLayers().erase("backlog");
        }
        game.Step();
        engine.RequestBacklog();
        game.Step();
        // The request is used up whether or not the mode began.
        EXPECT_EQ(engine.GetState(), c.stateAfter);
        game.Step();
        EXPECT_EQ(engine.GetState(), c.stateAfter);
        if (c.stateAfter != 6) {
            continue;
        }
        // The newest (only) page shows in the backlog's message layer.
        EXPECT_EQ(engine.GetBackLog()->boundLayer, game.Stage().GetMessageLayers().at("backlog").layer);
        EXPECT_EQ(engine.GetBackLog()->firstShownPage, 0);
        // Only one page: the next-page key scrolls past the newest and ends the mode.
        game.PressKeyAt(game.Frame() + 1, kDown);
        game.Step(2);
        EXPECT_EQ(engine.GetState(), 1);
        EXPECT_EQ(engine.GetBackLog()->firstShownPage, -1);
        EXPECT_FALSE(engine.GetBackLog()->boundLayer);
    }
}

TEST(CSolvaneStageTest, DebugReloadReadsEditedScriptsAndKeepsTheCaretIndex)
{
    // F5 (code 116) reloads the edited file while the caret stays at 1, so the next block is the
    // new [stop], which leaves state 3.
    constexpr int kF5 = 116;
    Game game(Files{{"first.iet", "[@]\n[exit]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    game.Step();
    game.WriteFile("first.iet", "[@]\n[stop]\n");
    game.PressKeyAt(game.Frame() + 1, kF5);
    game.Step(2);
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_EQ(engine.GetCaret().index, 1);
    // The block after the wait is now the edited one.
    game.ClickAt(game.Frame() + 1);
    game.Step(2);
    EXPECT_EQ(engine.GetState(), 3);
}

TEST(CSolvaneStageTest, WindowButtonsRunTheirEventOrAreLeftToTheWindow)
{
    struct Case {
        const char* name;
        int button;
        bool handlerForButton;
        bool defaultBlock;
        EngineState stateBefore;
        bool taken;
    };
    // Each case gives the button, whether it has its own handler, whether the default WindowButton
    // block is set, the state before, and whether OnWindowButton reports it taken.
    const Case cases[] = {
        {"close without handler", 0, false, false, 1, false},
        {"close with its handler", 0, true, false, 1, true},
        {"minimise through the default block", 2, false, true, 1, true},
        {"maximise ends hide mode first", 1, true, false, 5, true},
        {"close ends a transition first", 0, true, false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // *closing names block index 2, the jump target checked below.
        Game game(Files{{"first.iet", "[@]\n[exit]\n*closing\n[@]\n"}});
        ASSERT_FALSE(game.Boot());
        CSolvane& engine = game.Engine();
        game.Step();
        const CScriptBlock event("windowbutton", "label", "closing", 0);
        if (c.handlerForButton) {
            engine.SetWindowButtonHandler(c.button, event);
        }
        if (c.defaultBlock) {
            engine.GetEngineEventBlock(EngineEvent::WindowButton) = event;
        }
        // A plate in the back page and a fade transition set up the running transition of state 2.
        if (c.stateBefore == 2) {
            game.AddPlate("bg", 0, 0, 4, 4, 0x00FF00);
            game.Stage().SetTransitionState(CStage::kFadeTransition);
        }
        if (c.stateBefore != 1) {
            engine.SetState(c.stateBefore);
        }

        // When taken, s.status.windowbutton holds the button number and the engine jumps to index
        // 2 in state 0; otherwise it stays in the wait at 1.
        EXPECT_EQ(engine.OnWindowButton(c.button), c.taken);
        EXPECT_EQ(game.Variable("s.status.windowbutton"), c.taken ? std::to_string(c.button) : "0");
        // The mode is left and the event jumps: the run goes on at the label.
        EXPECT_EQ(engine.GetState(), c.taken ? 0 : 1);
        EXPECT_EQ(engine.GetCaret().index, c.taken ? 2 : 1);
        if (c.stateBefore == 2) {
            // The transition is finished rather than dropped: the plate reached the fore page.
            EXPECT_EQ(game.Stage().GetTransitionState(), CStage::kNoTransition);
            EXPECT_EQ(game.Stage().GetRootLayer()->GetForeChildren().count("bg"), 1u);
        }
    }
}

TEST(CSolvaneStageTest, ResizeAndMaximiseLeaveTheSoftwareRenderersScreenAlone)
{
    Game game(Files{{"first.iet", "[@]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    // With the software renderer, these events keep the view scale at 1 and the size at 32x24.
    engine.OnResize();
    engine.OnMaximize(true);
    engine.OnMaximize(false);
    EXPECT_FLOAT_EQ(game.Stage().GetViewScale(), 1.0f);
    EXPECT_EQ(game.Stage().GetRenderer()->GetWidth(), 32);
    EXPECT_EQ(game.Stage().GetRenderer()->GetHeight(), 24);
}

TEST(CSolvaneStageTest, DecideKeyInATransitionFlipsTheBackPageAndReturns)
{
    Game game(Files{{"first.iet", "[@]\n[exit]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    game.Step();
    game.AddPlate("bg", 0, 0, 32, 24, 0x0000FF);
    game.Stage().SetTransitionState(CStage::kFadeTransition);
    engine.SetState(2);
    // A click in the transition ends it at once: s.clickskip becomes 1, the blue plate is flipped
    // to the front, and the engine returns to the wait in state 1.
    game.ClickAt(game.Frame() + 1);
    game.Step(2);
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_EQ(game.Variable("s.clickskip"), "1");
    EXPECT_EQ(game.Stage().GetTransitionState(), CStage::kNoTransition);
    EXPECT_EQ(Rgb(*game.CaptureFrame(), 5, 5), 0x0000FFu);
}

}  // namespace
}  // namespace solvane
