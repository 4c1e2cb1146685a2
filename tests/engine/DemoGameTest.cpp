#include "support/GameRunner.h"
#include "support/TestPaths.h"

#include "base/CDynamicVariables.h"
#include "demo-assets/DemoAssets.h"
#include "display/CBackLog.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/render/ISurface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace solvane {
namespace {

namespace fs = std::filesystem;

// The demo's scripts and generated assets in the folder; the asset generator's error, or "".
std::string LayDemo(const test::TempFolder& folder)
{
    fs::copy(fs::path(SOLVANE_SOURCE_DIR) / "examples" / "demo", folder.Path(), fs::copy_options::recursive);
    return demo::WriteDemoAssets(folder.Path());
}

// The demo as "-demo 1" plays it, on its own screen, a tenth of a second a frame.
test::GameRunner::Options DemoOptions()
{
    test::GameRunner::Options options;
    options.bootScript = "main.iet";
    options.screenWidth = demo::ScreenWidth;
    options.screenHeight = demo::ScreenHeight;
    options.frameMilliseconds = 100;
    options.beforeBoot = [](CSolvane&) {
        CDynamicVariables::Instance().SetMap("ApplicationArguments", {{"demo", "1"}});
    };
    return options;
}

// The bundled demo plays itself to its ending ("-demo 1"): every tag it uses runs without a
// script error, and it leaves its screenshots in the save folder.
void PlayDemo(bool gpu)
{
    test::TempFolder folder;
    ASSERT_EQ(LayDemo(folder), "");

    test::GameRunner::Options options = DemoOptions();
    options.debugLevel = 2;
    options.drawEveryFrame = true;
    options.gpu = gpu;
    test::GameRunner game(folder.Path(), options);
    ASSERT_FALSE(game.Boot());
    ASSERT_EQ(game.Engine().GetStage()->IsSoftwareRendering(), !gpu);
    EXPECT_TRUE(game.RunToExit(3000));
    EXPECT_EQ(game.Log(), "");
    for (const char* shot : {"01-title.png", "02-park.png", "03-evening.png"}) {
        EXPECT_TRUE(fs::exists(folder.Path() / "save" / "shots" / shot)) << shot;
    }
}

// The speaker's name plate stands clear of the message text: its lowest row lies above the top of
// the text area, whose first line holds the ruby row above its characters.
TEST(DemoGameTest, NamePlateEndsAboveTheFirstLineOfText)
{
    test::TempFolder folder;
    ASSERT_EQ(LayDemo(folder), "");
    test::GameRunner::Options options = DemoOptions();
    test::GameRunner game(folder.Path(), options);
    ASSERT_FALSE(game.Boot());

    // Play until the first speaker's name and line are on the screen.
    CStage& stage = game.Stage();
    auto shown = [&stage](const char* name) -> std::shared_ptr<CLinkableTextLayer> {
        const auto found = stage.GetMessageLayers().find(name);
        if (found == stage.GetMessageLayers().end() || !found->second.layer ||
            found->second.layer->GetTextWidth() <= 0.0f) {
            return nullptr;
        }
        return found->second.layer;
    };
    std::shared_ptr<CLinkableTextLayer> text;
    std::shared_ptr<CLayerSet> window;
    for (int frame = 0; frame < 300 && !(text && window); ++frame) {
        game.Step();
        window = stage.GetRootLayer()->FindLayer("7window");
        text = window && shown("9name") ? shown("8msg") : nullptr;
    }
    ASSERT_NE(text, nullptr);
    ASSERT_NE(window, nullptr);
    const auto picture = window->GetSurface();
    ASSERT_NE(picture, nullptr);

    // The plate is the blue part of the window picture at the middle of its name area.
    constexpr int kPlateColumn = 142;
    int plateBottom = -1;
    for (int y = 0; y < picture->GetHeight(); ++y) {
        const std::uint32_t argb = picture->GetPixel(TPoint<std::int32_t>(kPlateColumn, y)).value_or(0);
        const std::uint32_t red = (argb >> 16) & 0xFFu;
        const std::uint32_t blue = argb & 0xFFu;
        if ((argb >> 24) != 0 && blue > red + 60) {
            plateBottom = y;
        } else if (plateBottom >= 0) {
            break;
        }
    }
    ASSERT_GE(plateBottom, 0);
    EXPECT_LT(window->GetTop() + static_cast<float>(plateBottom), text->GetTop() + text->GetValues().top);
}

// A player of the demo hides the message window, pages back through what was said, saves with S
// and loads with L; the loaded game then plays on to its end.
TEST(DemoGameTest, APlayerHidesTheWindowPagesBackSavesAndLoads)
{
    test::TempFolder folder;
    ASSERT_EQ(LayDemo(folder), "");
    test::GameRunner::Options options = DemoOptions();
    options.debugLevel = 2;
    test::GameRunner game(folder.Path(), options);
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    CStage& stage = game.Stage();
    const auto pages = [&engine] { return engine.GetBackLog()->pages.size(); };
    const auto alphaOf = [&stage](const char* path) {
        const auto layer = stage.GetRootLayer()->FindLayer(path);
        return layer ? layer->GetAlpha() : -1.0f;
    };
    // Runs frames until the condition holds (at most 100).
    const auto stepUntil = [&game](const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) {
            game.Step();
        }
        return done();
    };
    const auto press = [&game](int code) {
        game.PressKeyAt(game.Frame() + 1, code);
        game.Step(2);
    };
    // A click once the line has fully appeared goes on to the next line.
    const auto nextLine = [&] {
        EXPECT_TRUE(stepUntil([&stage] { return stage.GetCurrentMessageLayer()->IsShowTweenDone(); }));
        game.ClickAt(game.Frame() + 1);
    };

    // The game plays itself up to the park's first line; from there on the player clicks.
    ASSERT_TRUE(stepUntil([&engine] { return engine.IsAutoMode() && engine.GetState() == State::ClickWait; }));
    engine.SetAutoMode(false, false);
    nextLine();
    ASSERT_TRUE(stepUntil([&] { return engine.GetState() == State::ClickWait && pages() == 1; }));
    const std::int32_t secondLine = engine.GetCaret().index;

    // Space hides the window, its name plate and the text; a click brings them back and the same
    // line still waits.
    press(32);
    EXPECT_EQ(engine.GetState(), State::Hide);
    EXPECT_TRUE(stepUntil([&] { return alphaOf("7window") == 0.0f && alphaOf("9name") == 0.0f; }));
    game.ClickAt(game.Frame() + 1);
    EXPECT_TRUE(stepUntil([&] { return engine.GetState() == State::ClickWait && alphaOf("7window") == 1.0f; }));
    // The right button does the same.
    press(InputKey::RightButton);
    EXPECT_EQ(engine.GetState(), State::Hide);
    press(InputKey::RightButton);
    EXPECT_TRUE(stepUntil([&] { return engine.GetState() == State::ClickWait; }));
    EXPECT_EQ(engine.GetCaret().index, secondLine);

    // Up opens the backlog with the first line in its message layer, the name plate fading out;
    // Escape closes it and brings the plate back.
    press(38);
    EXPECT_EQ(engine.GetState(), State::Backlog);
    const auto backlogLayer = stage.GetMessageLayers().at("backlog").layer;
    ASSERT_NE(backlogLayer, nullptr);
    EXPECT_GT(backlogLayer->GetTextWidth(), 0.0f);
    EXPECT_TRUE(stepUntil([&] { return alphaOf("9name") == 0.0f; }));
    EXPECT_EQ(alphaOf("7window"), 1.0f);
    press(27);
    EXPECT_TRUE(stepUntil([&] { return engine.GetState() == State::ClickWait && alphaOf("9name") == 1.0f; }));
    EXPECT_EQ(engine.GetCaret().index, secondLine);

    // L before any save leaves the game where it is.
    press(76);
    EXPECT_TRUE(stepUntil([&] { return engine.GetState() == State::ClickWait; }));
    EXPECT_EQ(engine.GetCaret().index, secondLine);
    EXPECT_EQ(pages(), 1u);

    // S saves at this line; L, one line later, comes back to it.
    press(83);
    EXPECT_TRUE(stepUntil([&] { return fs::exists(folder.Path() / "save" / "quick.dat"); }));
    EXPECT_TRUE(stepUntil([&] { return engine.GetState() == State::ClickWait; }));
    EXPECT_EQ(engine.GetCaret().index, secondLine);
    nextLine();
    ASSERT_TRUE(stepUntil([&] { return engine.GetState() == State::ClickWait && pages() == 2; }));
    press(76);
    EXPECT_TRUE(stepUntil([&] {
        return engine.GetState() == State::ClickWait && engine.GetCaret().index == secondLine && pages() == 1;
    }));

    // The loaded game plays on to its end.
    engine.SetAutoMode(true, false);
    EXPECT_TRUE(game.RunToExit(3000));
    EXPECT_EQ(game.Log(), "");
}

TEST(DemoGameTest, PlaysItselfToTheEnd)
{
    PlayDemo(false);
}

TEST(DemoGameTest, PlaysItselfToTheEndOnTheGpuRenderer)
{
    PlayDemo(true);
}

}  // namespace
}  // namespace solvane
