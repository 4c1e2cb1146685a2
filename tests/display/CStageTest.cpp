#include "display/CStage.h"

#include "LayerTestSupport.h"
#include "base/CDynamicVariables.h"
#include "base/TTween.h"
#include "base/TweenTable.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "media/render/IGraphicsRenderer.h"
#include "platform/Clock.h"
#include "support/FakeWindow.h"
#include "window/CWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace solvane {
namespace {

using testing::FakeInput;
using testing::MakeFilled;
using testing::MakeSurface;
using testing::PixelAt;

// A game window whose client area is a fake of the given size.
class TestWindow : public CWindow {
public:
    TestWindow(int width, int height) : fake(width, height) {}
    platform::Window* GetHandle() const override { return &fake; }
    mutable test::FakeWindow fake;
};

class CStageTest : public ::testing::Test {
protected:
    void SetUp() override { Configure(8, 4, false); }
    void TearDown() override
    {
        ClearTweenTable();
        CDynamicVariables::DestroyInstance();
    }

    static void Configure(int width, int height, bool sideCut)
    {
        CDynamicVariables& values = CDynamicVariables::Instance();
        values.SetInt("ini.Width", width);
        values.SetInt("ini.Height", height);
        values.SetBool("ini.SideCut", sideCut);
    }

    // An opaque image layer of one colour covering the logical screen.
    static std::shared_ptr<CSolvaneLayer> Plate(CStage& stage, std::uint32_t rgb)
    {
        auto layer = std::make_shared<CSolvaneLayer>(stage.GetRenderer(), stage.GetRenderer()->CreateLayer(), nullptr);
        layer->SetSurface(MakeFilled(stage.GetLogicalWidth(), stage.GetLogicalHeight(), Xrgb32, 0xFF000000u | rgb));
        return layer;
    }

    FakeInput input;
};

TEST_F(CStageTest, ViewportFitsTheLogicalScreenIntoTheWindow)
{
    struct Case {
        int windowW, windowH;
        bool sideCut;
        float scale, offsetX, offsetY;
        bool bars;
        int barW, barH;
        float secondBarX, secondBarY;
    };
    const Case cases[] = {
        // 1280 / 800 = 1.6 > 720 / 600 = 1.2: bars left and right, (1280 - 960) / 2 = 160 wide.
        {1280, 720, false, 1.2f, 160.0f, 0.0f, true, 160, 720, 1120.0f, 0.0f},
        // Side cut scales by 1.6 and cuts (960 - 720) / 2 = 120 off the top and bottom.
        {1280, 720, true, 1.6f, 0.0f, -120.0f, false, 0, 0, 0.0f, 0.0f},
        // 2.4 > 1.8: bars of (1920 - 1440) / 2 = 240.
        {1920, 1080, false, 1.8f, 240.0f, 0.0f, true, 240, 1080, 1680.0f, 0.0f},
        {1920, 1080, true, 2.4f, 0.0f, -180.0f, false, 0, 0, 0.0f, 0.0f},
        {1000, 600, false, 1.0f, 100.0f, 0.0f, true, 100, 600, 900.0f, 0.0f},
        {1000, 600, true, 1.25f, 0.0f, -75.0f, false, 0, 0, 0.0f, 0.0f},
        // Taller than wide: bars above and below.
        {800, 800, false, 1.0f, 0.0f, 100.0f, true, 800, 100, 0.0f, 700.0f},
        {800, 600, false, 1.0f, 0.0f, 0.0f, false, 0, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH) + (c.sideCut ? " cut" : ""));
        Configure(800, 600, c.sideCut);
        input.SetMouseScale(7.0f);
        input.SetMouseOffset(7.0f, 7.0f);
        TestWindow window(c.windowW, c.windowH);
        CStage stage(&window);
        EXPECT_FLOAT_EQ(stage.GetViewScale(), c.scale);
        EXPECT_FLOAT_EQ(stage.GetViewOffsetX(), c.offsetX);
        EXPECT_FLOAT_EQ(stage.GetViewOffsetY(), c.offsetY);
        // A logical point p lands at offset + scale * p.
        float x = 0.0f;
        float y = 0.0f;
        stage.GetStageMatrix().Transform(800.0f, 600.0f, x, y);
        EXPECT_NEAR(x, c.offsetX + 800.0f * c.scale, 1e-3f);
        EXPECT_NEAR(y, c.offsetY + 600.0f * c.scale, 1e-3f);
        // The pointer maps back: window x -> (x - offset) / scale.
        EXPECT_NEAR(input.GetMouseScale(), 1.0f / c.scale, 1e-6f);
        EXPECT_FLOAT_EQ(input.GetMouseOffsetX(), c.offsetX);
        EXPECT_FLOAT_EQ(input.GetMouseOffsetY(), c.offsetY);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(stage.GetSideLayer(i)->GetVisible(), c.bars);
        }
        if (c.bars) {
            EXPECT_EQ(stage.GetSideSurface()->GetWidth(), c.barW);
            EXPECT_EQ(stage.GetSideSurface()->GetHeight(), c.barH);
            EXPECT_FLOAT_EQ(stage.GetSideLayer(1)->GetLeft(), c.secondBarX);
            EXPECT_FLOAT_EQ(stage.GetSideLayer(1)->GetTop(), c.secondBarY);
        }
    }
}

TEST_F(CStageTest, LetterboxedFrameShowsBlackBarsBesideTheScaledScreen)
{
    Configure(800, 600, false);
    TestWindow window(1280, 720);
    CStage stage(&window);
    stage.GetRootLayer()->SetLayer("bg", Plate(stage, 0x336699));
    stage.Flip();
    stage.Update();
    stage.Render();
    ASSERT_EQ(window.fake.Presented(), 1);
    for (int x : {0, 159, 1120, 1279}) {
        EXPECT_EQ(window.fake.Rgb(x, 360), 0x000000u) << x;
    }
    // A flat colour keeps its exact value through the scaling.
    for (int x : {200, 640, 1000}) {
        EXPECT_EQ(window.fake.Rgb(x, 360), 0x336699u) << x;
    }

    // The screenshot leaves the bars out: every pixel is the screen's colour.
    EXPECT_EQ(stage.GetScreenshot(800, 600), nullptr) << "no snapshot taken yet";
    stage.GetRenderer()->Capture(stage.GetSnapshot());
    stage.SetSnapshotMargins(stage.GetViewOffsetX(), stage.GetViewOffsetY());
    const auto shot = stage.GetScreenshot(400, 300);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->GetWidth(), 400);
    for (auto [x, y] : {std::pair{10, 10}, {390, 290}, {200, 150}}) {
        EXPECT_EQ(PixelAt(*shot, x, y) & 0xFFFFFFu, 0x336699u) << x << "," << y;
    }
    // At the size of the capture without its bars the pixels are copied as they are, the edges
    // beside the bars included.
    ISurface& snapshot = *stage.GetSnapshot();
    // The bars are 160 pixels wide, as the float division of the offset gives them.
    const auto left = static_cast<int>(std::lround(stage.GetViewOffsetX()));
    const auto top = static_cast<int>(std::lround(stage.GetViewOffsetY()));
    ASSERT_EQ(left, 160);
    const int width = snapshot.GetWidth() - 2 * left;
    const int height = snapshot.GetHeight() - 2 * top;
    const auto exact = stage.GetScreenshot(width, height);
    ASSERT_NE(exact, nullptr);
    for (auto [x, y] : {std::pair{0, 0}, {width - 1, height - 1}, {width / 2, 0}, {0, height / 2}}) {
        EXPECT_EQ(PixelAt(*exact, x, y) & 0xFFFFFFu, PixelAt(snapshot, left + x, top + y) & 0xFFFFFFu) << x << "," << y;
    }
}

TEST_F(CStageTest, ConfiguredSizeZeroTakesTheWindowsSize)
{
    Configure(0, 0, false);
    CDynamicVariables::Instance().SetMap("ApplicationArguments", {{"fsr", ""}});
    TestWindow window(320, 200);
    CStage stage(&window);
    EXPECT_TRUE(stage.IsSoftwareRendering());
    EXPECT_EQ(stage.GetLogicalWidth(), 320);
    EXPECT_EQ(stage.GetLogicalHeight(), 200);
    EXPECT_FLOAT_EQ(stage.GetViewScale(), 1.0f);
}

TEST_F(CStageTest, RendererChoiceFallsBackToSoftwareWhenNoOpenGlContextCanBeMade)
{
    // The fake window carries no OpenGL, as windows of SDL's dummy driver.
    TestWindow window(8, 4);
    CStage withWindow(&window);
    EXPECT_TRUE(withWindow.IsSoftwareRendering());
    // Without a window the software renderer is kept unless the GPU is asked for.
    CStage headless(nullptr);
    EXPECT_TRUE(headless.IsSoftwareRendering());
    CStage headlessGpu(nullptr, true);
    EXPECT_FALSE(headlessGpu.IsSoftwareRendering());
    EXPECT_EQ(headlessGpu.GetRenderer()->GetWidth(), 8);
    EXPECT_EQ(headlessGpu.GetRenderer()->GetHeight(), 4);
    // "fsr" forces the software renderer even when asked.
    CDynamicVariables::Instance().SetMap("ApplicationArguments", {{"fsr", ""}});
    CStage forced(nullptr, true);
    EXPECT_TRUE(forced.IsSoftwareRendering());
}

class StageTransitionTest : public CStageTest {
protected:
    void SetUp() override
    {
        CStageTest::SetUp();
        platform::SetMillisecondsSource([this] { return now; });
        stage = std::make_unique<CStage>(&window);
        stage->GetRootLayer()->SetLayer("bg", Plate(*stage, 0xFF0000));
        stage->Flip();
        stage->Render();
        // The tags write the next screen to the back page.
        stage->GetRootLayer()->SetLayer("bg", Plate(*stage, 0x0000FF));
    }
    void TearDown() override
    {
        stage.reset();
        platform::SetMillisecondsSource({});
        CStageTest::TearDown();
    }

    std::uint32_t Frame(std::uint32_t time, int x = 0)
    {
        now = time;
        UpdateAllTweens(now);
        stage->Update();
        stage->Render();
        return window.fake.Rgb(x, 0);
    }

    std::uint32_t now = 1000;
    TestWindow window{8, 4};
    std::unique_ptr<CStage> stage;
};

TEST_F(StageTransitionTest, CrossFadeBlendsTheBackPageOverTheForePage)
{
    const auto layer = stage->GetTransitionLayer();
    stage->SetTransitionState(CStage::kFadeTransition);
    auto tween = std::make_unique<TTween<float>>([layer](float a) { layer->SetAlpha(a); }, 0.0f, 1.0f, 100, 0);
    tween->SetOnFinished([this] { stage->Flip(); });
    RegisterTween(std::move(tween));
    UpdateAllTweens(now);  // registered during no pass: the tween is active at once

    EXPECT_EQ(Frame(1000), 0xFF0000u) << "opacity 0 shows the fore page";
    // Opacity 0.5: F = 128; red 255 + ((0 - 255) * 128 >> 8) = 127, blue 0 + (255 * 128 >> 8) = 127.
    EXPECT_EQ(Frame(1050), 0x7F007Fu);
    EXPECT_EQ(stage->GetRootLayer()->FindLayer("bg")->GetSurface()->GetPixel({0, 0}).value() & 0xFFFFFF, 0x0000FFu);
    // The tween ends, the stage flips, and the blue page is the tree's fore page.
    EXPECT_EQ(Frame(1100), 0x0000FFu);
    EXPECT_EQ(stage->GetTransitionState(), CStage::kNoTransition);
    EXPECT_EQ(Frame(1200), 0x0000FFu);
}

TEST_F(StageTransitionTest, RuleTransitionRevealsTheBackPageWhereTheRuleIsDark)
{
    // Columns of the rule: 0, 32, 64, ..., 224.
    auto rule = MakeSurface(8, 4, Alpha8, {});
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            rule->GetRow(y)[x] = static_cast<std::uint8_t>(x * 32);
        }
    }
    stage->SetRuleMask(rule);
    stage->SetTransitionState(CStage::kRuleTransition);
    struct Case {
        std::int32_t vague, step;
        std::vector<std::uint32_t> columns;  // colour shown per column, 0 where a ramp blends
    };
    const std::uint32_t red = 0xFF0000u;
    // The masked back page is drawn with alpha 255 onto the opaque target: each byte becomes
    // D + floor((S - D) * 255 / 256), so blue 255 over 0 gives 254 and red 0 over 255 gives 0.
    const std::uint32_t blue = 0x0000FEu;
    const Case cases[] = {
        {0, -1, {red, red, red, red, red, red, red, red}},
        // Vague 0: bytes up to the step show the back page.
        {0, 100, {blue, blue, blue, blue, red, red, red, red}},
        {0, 128, {blue, blue, blue, blue, blue, red, red, red}},
        // Vague 16, step 100: fully shown up to 84, hidden from 116.
        {16, 100, {blue, blue, blue, 0, red, red, red, red}},
        {0, 255, {blue, blue, blue, blue, blue, blue, blue, blue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("vague " + std::to_string(c.vague) + " step " + std::to_string(c.step));
        stage->SetRuleVague(c.vague);
        stage->SetRuleStep(c.step);
        Frame(now + 16);
        for (int x = 0; x < 8; ++x) {
            if (c.columns[x] != 0) {
                EXPECT_EQ(window.fake.Rgb(x, 2), c.columns[x]) << "column " << x;
            }
        }
    }
    stage->Flip();
    std::int32_t vague = 0;
    std::int32_t step = 1;
    stage->GetTransitionLayer()->GetMaskTransition(vague, step);
    EXPECT_EQ(vague, -1);
    EXPECT_EQ(step, 0);
    EXPECT_EQ(stage->GetTransitionLayer()->GetMask(), nullptr);
    EXPECT_EQ(Frame(now + 16, 7), 0x0000FFu) << "after the flip the tree shows the blue page itself";
}

TEST_F(StageTransitionTest, TreeStandsStillDuringATransition)
{
    auto holder = stage->GetRootLayer()->GetBackProperties();
    stage->SetTransitionState(CStage::kFadeTransition);
    stage->GetRootLayer()->SetLeft(3.0f);
    stage->Update();
    EXPECT_NE(holder->GetChangeFlags() & ChangeGeometry, 0u) << "the update pass did not run";
}

TEST_F(StageTransitionTest, PowerSavingDrawsOnlyFramesWithChanges)
{
    stage->Flip();
    stage->SetPowerSaving(1);
    Frame(now);
    Frame(now);
    const int presented = window.fake.Presented();
    Frame(now);
    EXPECT_EQ(window.fake.Presented(), presented) << "nothing changed: nothing presented";

    stage->Flip();
    EXPECT_EQ(stage->GetPowerSaving(), 2);
    Frame(now);
    EXPECT_EQ(window.fake.Presented(), presented + 1) << "a flip draws the next frame";
    EXPECT_EQ(stage->GetPowerSaving(), 1);
    Frame(now);
    EXPECT_EQ(window.fake.Presented(), presented + 1);

    stage->GetRootLayer()->FindLayer("bg")->SetSurface(MakeFilled(8, 4, Xrgb32, 0xFF00FF00u));
    EXPECT_EQ(Frame(now), 0x00FF00u);
    EXPECT_EQ(window.fake.Presented(), presented + 2);

    // A control over the screen (the text field) that changes or goes is drawn by the next frame.
    window.fake.SetOverlay(1, 1, 2, 2, std::vector<std::uint8_t>(16, 0xFF));
    Frame(now);
    EXPECT_EQ(window.fake.Presented(), presented + 3) << "overlay set";
    Frame(now);
    EXPECT_EQ(window.fake.Presented(), presented + 3);
    window.fake.ClearOverlay();
    Frame(now);
    EXPECT_EQ(window.fake.Presented(), presented + 4) << "overlay cleared";
}

TEST_F(CStageTest, MessageLayersMoveInAndOutOfTheTree)
{
    TestWindow window(8, 4);
    CStage stage(&window);
    const auto defaultLayer = stage.GetCurrentMessageLayer();
    ASSERT_NE(defaultLayer, nullptr);
    EXPECT_FALSE(stage.GetMessageLayers().at("").inTree);

    stage.SelectMessageLayer("msg", 1);
    const auto message = stage.GetCurrentMessageLayer();
    EXPECT_NE(message, defaultLayer);
    auto node = std::dynamic_pointer_cast<CSolvaneLayer>(stage.GetRootLayer()->FindLayer("msg"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetKind(), LayerSetWrapper);
    EXPECT_TRUE(node->IsSinglePage());
    EXPECT_TRUE(stage.GetMessageLayers().at("msg").inTree);

    stage.SelectMessageLayer("", 0);
    EXPECT_EQ(stage.GetCurrentMessageLayer(), defaultLayer);
    stage.SelectMessageLayer("msg", 0);
    EXPECT_EQ(stage.GetCurrentMessageLayer(), message);

    // Taken out: the entry goes on with a copy; the fore page keeps the old one until a flip.
    stage.SelectMessageLayer("msg", -1);
    EXPECT_EQ(stage.GetRootLayer()->FindLayer("msg"), nullptr);
    EXPECT_FALSE(stage.GetMessageLayers().at("msg").inTree);
    EXPECT_NE(stage.GetCurrentMessageLayer(), message);
    EXPECT_EQ(stage.GetRootLayer()->GetForeChildren().size(), 0u);
}

TEST_F(CStageTest, RemovingALayerReportsItAndItsDescendants)
{
    TestWindow window(8, 4);
    CStage stage(&window);
    stage.GetRootLayer()->SetLayer("a.b", Plate(stage, 1));
    stage.GetRootLayer()->SetLayer("a.c.d", Plate(stage, 2));
    stage.GetRootLayer()->SetLayer("e", Plate(stage, 3));
    std::vector<std::string> removed;
    stage.RemoveLayers("a", &removed);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "a.b", "a.c", "a.c.d"}));
    EXPECT_EQ(stage.GetRootLayer()->FindLayer("a"), nullptr);
    EXPECT_NE(stage.GetRootLayer()->FindLayer("e"), nullptr);
}

}  // namespace
}  // namespace solvane
