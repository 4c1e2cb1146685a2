// The GPU layer against the software layer: the same trees drawn by both renderers give the same
// frames within a small tolerance, and the pass choice follows the layer's settings.
#include "display/CGpuLayer.h"
#include "LayerTestSupport.h"
#include "display/CLayerSet.h"
#include "media/render/CGdiRenderer.h"
#include "media/render/CGpuRenderer.h"
#include "media/render/CGpuSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace solvane {
namespace {

constexpr std::int32_t kWidth = 48;
constexpr std::int32_t kHeight = 32;

using PixelFunction = std::function<std::uint32_t(std::int32_t, std::int32_t)>;

std::shared_ptr<ISurface> MakeImage(IGraphicsRenderer& renderer, std::int32_t width, std::int32_t height,
                                    std::int32_t format, const PixelFunction& pixel)
{
    auto surface = renderer.CreateSurface();
    surface->Create(width, height, format, 0);
    surface->Lock();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = surface->GetRow(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            if (format == Alpha8) {
                row[x] = static_cast<std::uint8_t>(v);
            } else {
                for (int b = 0; b < 4; ++b) {
                    row[x * 4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
                }
            }
        }
    }
    return surface;
}

// What one case sets on the layer under test, drawn over an opaque gradient.
struct Settings {
    std::string what;
    std::int32_t mode = 0;
    float alpha = 1.0f;
    bool mask = false;
    std::int32_t vague = -1;
    std::int32_t step = 0;
    float rotate = 0.0f;
    float scale = 1.0f;
    std::int32_t format = Argb32;
    // Pixels, of the frame's, that may differ by more than the tolerance (edges of resampled
    // images, where the two rasterisers decide coverage differently).
    double edgeShare = 0.0;
};

std::uint32_t ImagePixel(std::int32_t x, std::int32_t y)
{
    const std::uint32_t a = static_cast<std::uint32_t>(std::min(255, 40 + (x + y) * 7));
    // A band of the colour key runs through column 5.
    if (x == 5) {
        return a << 24 | 0x00FF00u;
    }
    return a << 24 | static_cast<std::uint32_t>(x * 15) << 16 | static_cast<std::uint32_t>(y * 15) << 8 | 0x80u;
}

std::uint32_t BackgroundPixel(std::int32_t x, std::int32_t y)
{
    return 0xFF000000u | static_cast<std::uint32_t>(x * 5) << 16 | 0x4000u | static_cast<std::uint32_t>(y * 7);
}

// Draws the case through the renderer and returns the frame.
std::shared_ptr<ISurface> DrawCase(IGraphicsRenderer& renderer, const Settings& s)
{
    renderer.BeginFrame();
    renderer.Clear();
    auto background = renderer.CreateLayer();
    background->SetSurface(MakeImage(renderer, kWidth, kHeight, Xrgb32, BackgroundPixel));
    background->Draw(CMatrix2D(), 1.0f);

    auto layer = renderer.CreateLayer();
    layer->SetSurface(MakeImage(renderer, 16, 16, s.format, ImagePixel));
    layer->SetLeft(10.0f);
    layer->SetTop(6.0f);
    layer->SetLayerMode(s.mode);
    layer->SetAlpha(s.alpha);
    layer->SetColorKey(0x00FF00u);
    layer->SetRotate(s.rotate);
    layer->SetXScale(s.scale);
    layer->SetYScale(s.scale);
    if (s.mask) {
        layer->SetMask(MakeImage(renderer, 16, 16, Alpha8, [](std::int32_t x, std::int32_t y) {
            return static_cast<std::uint32_t>((x * 16 + y * 3) & 0xFF);
        }));
        layer->SetMaskTransition(s.vague, s.step);
    }
    layer->Draw(CMatrix2D(), 1.0f);
    renderer.EndFrame();
    auto frame = std::make_shared<CSurface>();
    renderer.Capture(frame);
    return frame;
}

// The share of pixels whose colour channels differ by more than tolerance.
double MismatchShare(ISurface& a, ISurface& b, int tolerance, std::string& first)
{
    std::int32_t mismatches = 0;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const std::uint32_t p = testing::PixelAt(a, x, y);
            const std::uint32_t q = testing::PixelAt(b, x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) >
                    tolerance) {
                    if (mismatches == 0) {
                        char text[96];
                        std::snprintf(text, sizeof text, "first at (%d, %d): 0x%06X against 0x%06X", x, y,
                                      p & 0xFFFFFFu, q & 0xFFFFFFu);
                        first = text;
                    }
                    ++mismatches;
                    break;
                }
            }
        }
    }
    return static_cast<double>(mismatches) / (kWidth * kHeight);
}

class CGpuLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        software = std::make_shared<CGdiRenderer>();
        software->CSurface::Create(kWidth, kHeight, Xrgb32, 0);
        gpu = std::make_shared<CGpuRenderer>();
        ASSERT_FALSE(gpu->InitializeOffscreen(kWidth, kHeight)) << "no OpenGL 3.3 context through EGL";
    }

    testing::FakeInput input;
    std::shared_ptr<CGdiRenderer> software;
    std::shared_ptr<CGpuRenderer> gpu;
};

// Both renderers round differently (the kernels shift by 8 bits where the GPU divides by 255), so
// channels may differ by 4 of 255.
constexpr int kTolerance = 4;

TEST_F(CGpuLayerTest, DrawsTheSameFramesAsTheSoftwareRenderer)
{
    const Settings cases[] = {
        {"normal", 0},
        {"normal half opacity", 0, 0.5f},
        {"add", 1},
        {"add half opacity", 1, 0.5f},
        {"multiply", 2},
        {"multiply half opacity", 2, 0.5f},
        {"screen", 4},
        {"screen half opacity", 4, 0.5f},
        {"colour key", 3},
        {"colour key half opacity", 3, 0.5f},
        {"opaque image", 0, 0.75f, false, -1, 0, 0.0f, 1.0f, Xrgb32},
        {"mask", 0, 1.0f, true},
        {"mask on an opaque image", 0, 0.5f, true, -1, 0, 0.0f, 1.0f, Xrgb32},
        {"transition", 0, 1.0f, true, 32, 120, 0.0f, 1.0f, Xrgb32},
        {"hard transition", 0, 1.0f, true, 0, 120, 0.0f, 1.0f, Xrgb32},
        {"rotated", 0, 1.0f, false, -1, 0, 30.0f, 1.0f, Argb32, 0.06},
        {"scaled", 0, 1.0f, false, -1, 0, 0.0f, 1.5f, Argb32, 0.06},
    };
    for (const Settings& s : cases) {
        const auto expected = DrawCase(*software, s);
        const auto actual = DrawCase(*gpu, s);
        std::string first;
        const double share = MismatchShare(*actual, *expected, kTolerance, first);
        EXPECT_LE(share, s.edgeShare) << s.what << ", " << first;
    }
}

TEST_F(CGpuLayerTest, PassFollowsModeMaskAndColourSettings)
{
    auto layer = std::dynamic_pointer_cast<CGpuLayer>(gpu->CreateLayer());
    layer->SetSurface(MakeImage(*gpu, 4, 4, Argb32, [](std::int32_t, std::int32_t) { return 0xFFFFFFFFu; }));
    EXPECT_EQ(layer->ChoosePass(false), 0);
    layer->SetLayerMode(4);
    layer->SetMask(MakeImage(*gpu, 4, 4, Alpha8, [](std::int32_t, std::int32_t) { return 0u; }));
    layer->SetMaskTransition(0, 10);
    layer->SetNegative(true);
    layer->SetGrayscale(true);
    layer->SetColorMultiply(0x80FFFF);
    // screen with a transition ramp, negative, gray and multiply: 24 + 16 + 4 + 2 + 1
    EXPECT_EQ(layer->ChoosePass(false), 47);
    EXPECT_EQ(layer->ChoosePass(true), 143);
    layer->SetMaskTransition(-1, 0);
    layer->SetLayerMode(1);
    EXPECT_EQ(layer->ChoosePass(false), 8 + 7);
    EXPECT_EQ(layer->ChoosePass(true), 96 + 8 + 7);
    // A mask of the wrong size is refused; an Argb32 mask is taken.
    layer->SetMask(nullptr);
    layer->SetMask(MakeImage(*gpu, 3, 4, Alpha8, [](std::int32_t, std::int32_t) { return 0u; }));
    EXPECT_EQ(layer->GetMask(), nullptr);
    layer->SetMask(MakeImage(*gpu, 4, 4, Argb32, [](std::int32_t, std::int32_t) { return 0u; }));
    EXPECT_NE(layer->GetMask(), nullptr);
}

TEST_F(CGpuLayerTest, IntermediateRenderIntoATargetWithAlphaMatchesTheSoftwareRenderer)
{
    // A container drawn through an Argb32 intermediate: its children compose with the target's
    // copy (the back-texture passes), then the intermediate is blended onto the screen.
    auto draw = [](IGraphicsRenderer& renderer) {
        renderer.BeginFrame();
        renderer.Clear();
        auto background = renderer.CreateLayer();
        background->SetSurface(MakeImage(renderer, kWidth, kHeight, Xrgb32, BackgroundPixel));
        background->Draw(CMatrix2D(), 1.0f);
        auto target = renderer.CreateSurface();
        target->Create(kWidth, kHeight, Argb32, 1);
        renderer.SetRenderTarget(target);
        renderer.SetClearPending(1);
        auto first = renderer.CreateLayer();
        first->SetSurface(MakeImage(renderer, 16, 16, Argb32, ImagePixel));
        first->SetLeft(4.0f);
        first->SetTop(4.0f);
        first->Draw(CMatrix2D(), 1.0f);
        for (const std::int32_t mode : {0, 1, 2, 4}) {
            auto layer = renderer.CreateLayer();
            layer->SetSurface(MakeImage(renderer, 16, 16, Argb32, ImagePixel));
            layer->SetLayerMode(mode);
            layer->SetLeft(8.0f + static_cast<float>(mode) * 6.0f);
            layer->SetTop(10.0f);
            layer->Draw(CMatrix2D(), 1.0f);
        }
        renderer.SetRenderTarget(nullptr);
        auto intermediate = renderer.CreateLayer();
        intermediate->SetSurface(target);
        intermediate->Draw(CMatrix2D(), 1.0f);
        auto frame = std::make_shared<CSurface>();
        renderer.Capture(frame);
        return frame;
    };
    const auto expected = draw(*software);
    const auto actual = draw(*gpu);
    std::string first;
    // Two compositing stages, and the kernels floor each product where the GPU keeps fractions;
    // dividing by the composed alpha enlarges that, so the software frame is up to 10 levels darker.
    EXPECT_EQ(MismatchShare(*actual, *expected, 10, first), 0.0) << first;
}

TEST_F(CGpuLayerTest, CustomEffectNamedByTheLayerDrawsAndAnUnknownOneDrawsWithTheCurrent)
{
    const std::string red = "#version 330 core\nin vec2 texCoordFore;\nout vec4 result;\nuniform float level[1];\n"
                            "void main() { result = vec4(level[0], 0.0, 0.0, 1.0); }\n";
    ASSERT_EQ(gpu->CompileEffect("red", red), "");
    gpu->BeginFrame();
    gpu->Clear();
    auto layer = gpu->CreateLayer();
    layer->SetSurface(MakeImage(*gpu, 4, 4, Xrgb32, [](std::int32_t, std::int32_t) { return 0x0000FFu; }));
    layer->SetShader("red");
    layer->SetShaderConstants({{"level", {0.5f}}});
    layer->Draw(CMatrix2D(), 1.0f);
    // Never compiled: the effect current at that moment draws it, "red" with the level set last.
    auto other = gpu->CreateLayer();
    other->SetSurface(MakeImage(*gpu, 4, 4, Xrgb32, [](std::int32_t, std::int32_t) { return 0x0000FFu; }));
    other->SetShader("missing");
    other->SetLeft(8.0f);
    other->Draw(CMatrix2D(), 1.0f);
    // A layer without an effect returns to the built-in one.
    auto plain = gpu->CreateLayer();
    plain->SetSurface(MakeImage(*gpu, 4, 4, Xrgb32, [](std::int32_t, std::int32_t) { return 0x0000FFu; }));
    plain->SetLeft(16.0f);
    plain->Draw(CMatrix2D(), 1.0f);
    auto frame = std::make_shared<CSurface>();
    gpu->Capture(frame);
    EXPECT_NEAR(static_cast<int>(testing::RgbAt(*frame, 1, 1) >> 16), 128, 1);
    EXPECT_EQ(testing::RgbAt(*frame, 1, 1) & 0xFFFFu, 0u);
    EXPECT_EQ(testing::RgbAt(*frame, 9, 1) >> 16, testing::RgbAt(*frame, 1, 1) >> 16);
    EXPECT_EQ(testing::RgbAt(*frame, 17, 1), 0x0000FFu);
}

}  // namespace
}  // namespace solvane
