// A game drawn by the GPU renderer shows the frames the software renderer shows.
#include "engine/TextGame.h"

#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "media/font/CFontRenderer.h"
#include "media/render/IGraphicsRenderer.h"
#include "media/render/ISurface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace solvane {
namespace {

using test::GameRunner;
using test::TempFolder;

// Boots a 160 x 120 game that prints a line over a gradient with a half-transparent panel and
// returns the frame once the text is out.
std::shared_ptr<ISurface> DrawTextScene(bool gpu)
{
    // The glyph atlases are the process's; a game has one renderer, whose surfaces they hold.
    GlyphTable.clear();
    AtlasTable.clear();
    TempFolder folder;
    GameRunner::Options options = test::TextGame::MakeOptions(Encoding::Utf8);
    options.gpu = gpu;
    GameRunner runner(folder.Path(), options);
    runner.WriteFile("first.iet", "吾輩は猫である。\n[@]\n[exit]\n");
    EXPECT_FALSE(runner.Boot());
    CStage& stage = *runner.Engine().GetStage();
    EXPECT_EQ(stage.IsSoftwareRendering(), !gpu);
    const auto& renderer = stage.GetRenderer();
    auto addLayer = [&](const std::string& id, std::int32_t width, std::int32_t height, std::int32_t format, float left,
                        float top, std::uint32_t (*pixel)(std::int32_t, std::int32_t)) {
        auto surface = renderer->CreateSurface();
        surface->Create(width, height, format, 0);
        surface->Lock();
        for (std::int32_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(surface->GetRow(y));
            for (std::int32_t x = 0; x < width; ++x) {
                row[x] = pixel(x, y);
            }
        }
        auto content = renderer->CreateLayer();
        content->SetSurface(surface);
        auto layer = std::make_shared<CSolvaneLayer>(renderer, content, stage.GetSurfaceManager());
        layer->SetLeft(left);
        layer->SetTop(top);
        stage.GetRootLayer()->SetLayer(id, layer);
    };
    addLayer("0", 160, 120, Xrgb32, 0, 0, [](std::int32_t x, std::int32_t y) {
        return 0xFF000000u | static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y * 2) << 8 | 0x60u;
    });
    addLayer("1", 140, 60, Argb32, 5, 15, [](std::int32_t, std::int32_t) { return 0xA0101030u; });
    stage.Flip();
    auto& values = stage.GetCurrentMessageLayer()->GetValues();
    values.face = values.rubyface = test::kIpaGothic;
    values.left = 10.0f;
    values.top = 20.0f;
    values.width = 120.0f;
    values.height = 64.0f;
    runner.Step(3);
    EXPECT_EQ(runner.Log(), "");
    return runner.CaptureFrame();
}

TEST(GpuRendererGameTest, TextOverLayersMatchesTheSoftwareRenderer)
{
    if (test::TextGame::FontMissing()) {
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    }
    const auto expected = DrawTextScene(false);
    const auto actual = DrawTextScene(true);
    ASSERT_EQ(actual->GetWidth(), 160);
    ASSERT_EQ(actual->GetHeight(), 120);
    int textPixels = 0;
    int mismatches = 0;
    for (std::int32_t y = 0; y < 120; ++y) {
        for (std::int32_t x = 0; x < 160; ++x) {
            const std::uint32_t a = actual->GetPixel({x, y}).value_or(0);
            const std::uint32_t e = expected->GetPixel({x, y}).value_or(0);
            for (int shift = 0; shift < 24; shift += 8) {
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((e >> shift) & 0xFF)) > 4) {
                    ++mismatches;
                    break;
                }
            }
            // The scene has nothing this light but the glyphs.
            if ((e & 0xFFu) > 0xC0 && ((e >> 8) & 0xFFu) > 0xC0 && ((e >> 16) & 0xFFu) > 0xC0) {
                ++textPixels;
            }
        }
    }
    EXPECT_GT(textPixels, 50) << "the text was not drawn";
    // Each colour channel within 4 of 255 everywhere (the kernels floor where the GPU rounds).
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace solvane
