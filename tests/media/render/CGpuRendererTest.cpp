// The GPU renderer on Mesa's software rasteriser through a window-less EGL context.
#include "media/render/CGpuRenderer.h"
#include "media/render/CGpuSurface.h"

#include "support/FakeWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace solvane {
namespace {

constexpr std::int32_t kWidth = 8;
constexpr std::int32_t kHeight = 6;

std::shared_ptr<CGpuSurface> MakeGpuSurface(const std::shared_ptr<CGpuRenderer>& renderer, std::int32_t width,
                                            std::int32_t height, std::int32_t format, std::uint32_t value)
{
    auto surface = std::static_pointer_cast<CGpuSurface>(renderer->CreateSurface());
    EXPECT_FALSE(surface->Create(width, height, format, 0));
    surface->Lock();
    surface->Fill(static_cast<std::int32_t>(value));
    return surface;
}

// A quad covering (x, y, width, height) of the target with the whole image.
CGpuRenderer::LayerDraw QuadDraw(CGpuSurface* fore, float x, float y, float width, float height,
                                 float targetWidth = kWidth, float targetHeight = kHeight)
{
    CGpuRenderer::LayerDraw draw;
    draw.fore = fore;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        auto& v = draw.vertices[i];
        v.x = x + corners[i][0] * width;
        v.y = y + corners[i][1] * height;
        v.foreU = corners[i][0];
        v.foreV = corners[i][1];
        v.backU = v.x / targetWidth;
        v.backV = v.y / targetHeight;
    }
    return draw;
}

std::uint32_t Pixel(ISurface& surface, std::int32_t x, std::int32_t y)
{
    return surface.GetPixel(TPoint<std::int32_t>(x, y)).value_or(0xDEADBEEFu);
}

// Channels of two 0xAARRGGBB colours differ by at most tolerance (alpha only when checked).
::testing::AssertionResult Near(std::uint32_t actual, std::uint32_t expected, int tolerance, bool alpha)
{
    for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%08X is not near 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

class CGpuRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        renderer = std::make_shared<CGpuRenderer>();
        ASSERT_FALSE(renderer->InitializeOffscreen(kWidth, kHeight)) << "no OpenGL 3.3 context through EGL";
        renderer->BeginFrame();
        renderer->Clear();
    }

    // The back buffer read back as 0xAARRGGBB words.
    std::shared_ptr<ISurface> Frame()
    {
        auto frame = renderer->CreateSurface();
        renderer->Capture(frame);
        return frame;
    }

    // The back buffer painted one opaque colour.
    void PaintBackground(std::uint32_t rgb)
    {
        auto background = MakeGpuSurface(renderer, 1, 1, Xrgb32, rgb);
        renderer->DrawLayer(QuadDraw(background.get(), 0, 0, kWidth, kHeight));
    }

    std::shared_ptr<CGpuRenderer> renderer;
};

TEST_F(CGpuRendererTest, OffscreenBackBufferStartsBlackAndCapturesAsXrgb32)
{
    EXPECT_EQ(renderer->GetWidth(), kWidth);
    EXPECT_EQ(renderer->GetHeight(), kHeight);
    EXPECT_EQ(renderer->GetRenderTarget(), nullptr);
    const auto frame = Frame();
    EXPECT_EQ(frame->GetFormat(), Xrgb32);
    EXPECT_EQ(frame->GetWidth(), kWidth);
    EXPECT_EQ(frame->GetHeight(), kHeight);
    EXPECT_EQ(Pixel(*frame, 0, 0) & 0xFFFFFFu, 0u);
}

TEST_F(CGpuRendererTest, InitializeFailsWithoutWindowOrOpenGlAndLeavesNoContext)
{
    auto other = std::make_shared<CGpuRenderer>();
    EXPECT_TRUE(other->Initialize(nullptr));
    // A window that cannot carry OpenGL (SDL's dummy driver, or this fake).
    test::FakeWindow window(64, 48);
    EXPECT_TRUE(other->Initialize(&window));
    EXPECT_TRUE(other->InitializeOffscreen(0, 10));
    EXPECT_EQ(other->GetWidth(), 0);
    // Capture of a renderer without a back buffer leaves an empty target.
    auto target = renderer->CreateSurface();
    target->Create(4, 4, Argb32, 0);
    other->Capture(target);
    EXPECT_EQ(target->GetWidth(), 0);
}

TEST_F(CGpuRendererTest, PlacesImageRowsTopDownAndSamplesEachFormat)
{
    // 2 x 2 image: red, green / blue, white, drawn at (1, 2).
    auto image = std::static_pointer_cast<CGpuSurface>(renderer->CreateSurface());
    ASSERT_FALSE(image->Create(2, 2, Argb32, 0));
    const std::uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            std::uint8_t* p = image->GetRow(y) + x * 4;
            for (int b = 0; b < 4; ++b) {
                p[b] = static_cast<std::uint8_t>(pixels[y * 2 + x] >> (8 * b));
            }
        }
    }
    renderer->DrawLayer(QuadDraw(image.get(), 1, 2, 2, 2));
    // An opaque image whose fourth byte is 0 still covers: its alpha samples as 1.
    auto opaque = MakeGpuSurface(renderer, 1, 1, Xrgb32, 0x00123456u);
    renderer->DrawLayer(QuadDraw(opaque.get(), 5, 0, 1, 1));
    // A one-byte image is alpha over black: 50% black over the red pixel gives half red.
    renderer->DrawLayer(QuadDraw(MakeGpuSurface(renderer, 1, 1, Alpha8, 0x80).get(), 1, 2, 1, 1));
    const auto frame = Frame();
    EXPECT_TRUE(Near(Pixel(*frame, 1, 2), 0x7F0000u, 1, false));
    EXPECT_EQ(Pixel(*frame, 2, 2) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(Pixel(*frame, 1, 3) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(Pixel(*frame, 2, 3) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(Pixel(*frame, 5, 0) & 0xFFFFFFu, 0x123456u);
    EXPECT_EQ(Pixel(*frame, 0, 0) & 0xFFFFFFu, 0u);
}

// The built-in effect's colour steps and blend slots, against values worked by hand.
TEST_F(CGpuRendererTest, BuiltInEffectPassesGiveHandComputedColours)
{
    struct Case {
        const char* what;
        std::uint32_t background;  // opaque
        std::uint32_t image;  // 0xAARRGGBB
        std::int32_t mode;
        std::int32_t pass;
        float alpha;
        std::uint32_t multiply;
        std::uint32_t expected;
    };
    const Case cases[] = {
        // normal, straight alpha: 0.5 x 200 + 0.5 x 100 = 150
        {"normal half", 0x646464u, 0x80C8C8C8u, 0, 0, 1.0f, 0xFFFFFF, 0x969696u},
        // opacity 0.25 on an opaque image: 0.25 x 200 + 0.75 x 100 = 125
        {"opacity", 0x646464u, 0xFFC8C8C8u, 0, 0, 0.25f, 0xFFFFFF, 0x7D7D7Du},
        // negative: 255 - 200 = 55
        {"negative", 0x000000u, 0xFFC8C8C8u, 0, 4, 1.0f, 0xFFFFFF, 0x373737u},
        // gray of (255, 0, 0) = 0.298912 x 255 = 76.2
        {"gray", 0x000000u, 0xFFFF0000u, 0, 2, 1.0f, 0xFFFFFF, 0x4C4C4Cu},
        // gray of the negative: 1 - red = (0, 255, 255) -> (0.586611 + 0.114478) x 255 = 178.8
        {"negative gray", 0x000000u, 0xFFFF0000u, 0, 6, 1.0f, 0xFFFFFF, 0xB3B3B3u},
        // multiply by (128, 255, 0)/255 on white: (128, 255, 0)
        {"colour multiply", 0x000000u, 0xFFFFFFFFu, 0, 1, 1.0f, 0x80FF00, 0x80FF00u},
        // add: 100 + 0.5 x 100 = 150
        {"add", 0x646464u, 0x80646464u, 1, 0, 1.0f, 0xFFFFFF, 0x969696u},
        // multiply slot 2: 200 x (0.5 x 128/255 + 0.5) = 150.2
        {"multiply", 0xC8C8C8u, 0x80808080u, 2, 48, 1.0f, 0xFFFFFF, 0x969696u},
        // screen slot 1: 100 + (1 - 100/255) x 0.5 x 200 = 160.8
        {"screen", 0x646464u, 0x80C8C8C8u, 4, 24, 1.0f, 0xFFFFFF, 0xA1A1A1u},
    };
    for (const Case& c : cases) {
        renderer->Clear();
        PaintBackground(c.background);
        auto image = MakeGpuSurface(renderer, 2, 2, Argb32, c.image);
        auto draw = QuadDraw(image.get(), 2, 2, 2, 2);
        draw.layerMode = c.mode;
        draw.pass = c.pass;
        draw.alpha = c.alpha;
        draw.colorMultiply[0] = static_cast<float>((c.multiply >> 16) & 0xFF) / 255.0f;
        draw.colorMultiply[1] = static_cast<float>((c.multiply >> 8) & 0xFF) / 255.0f;
        draw.colorMultiply[2] = static_cast<float>(c.multiply & 0xFF) / 255.0f;
        renderer->DrawLayer(draw);
        const auto frame = Frame();
        EXPECT_TRUE(Near(Pixel(*frame, 3, 3), c.expected, 1, false)) << c.what;
        EXPECT_TRUE(Near(Pixel(*frame, 0, 0), c.background, 0, false)) << c.what << ": outside the quad";
    }
}

TEST_F(CGpuRendererTest, MaskAndTransitionRampScaleAlpha)
{
    struct Case {
        const char* what;
        std::int32_t pass;
        std::uint32_t maskValue;
        float vague;  // /255 units
        float step;
        std::uint32_t expected;
    };
    const Case cases[] = {
        // mask 64: 200 x 64/255 = 50.2
        {"mask", 8, 64, 0.0f, 0.0f, 0x323232u},
        // ramp: (step + vague - m) / (2 vague) = (100 + 20 - 110) / 40 = 0.25 -> 50
        {"ramp", 16, 110, 20.0f, 100.0f, 0x323232u},
        {"ramp below", 16, 50, 20.0f, 100.0f, 0xC8C8C8u},
        {"ramp above", 16, 200, 20.0f, 100.0f, 0x000000u},
        // no softness: a step, pixels at the threshold show
        {"hard at step", 16, 100, 0.0f, 100.0f, 0xC8C8C8u},
        {"hard above", 16, 101, 0.0f, 100.0f, 0x000000u},
    };
    for (const Case& c : cases) {
        renderer->Clear();
        auto image = MakeGpuSurface(renderer, 2, 2, Xrgb32, 0xC8C8C8u);
        auto mask = MakeGpuSurface(renderer, 2, 2, Alpha8, c.maskValue);
        auto draw = QuadDraw(image.get(), 0, 0, 2, 2);
        draw.mask = mask.get();
        draw.pass = c.pass;
        draw.maskTransitionVague = c.vague / 255.0f;
        draw.maskTransitionStep = c.step / 255.0f;
        renderer->DrawLayer(draw);
        EXPECT_TRUE(Near(Pixel(*Frame(), 1, 1), c.expected, 1, false)) << c.what;
    }
}

TEST_F(CGpuRendererTest, ColourKeyHidesKeyedPixelsWithoutTouchingTheImage)
{
    PaintBackground(0x0000FFu);
    auto image = std::static_pointer_cast<CGpuSurface>(renderer->CreateSurface());
    ASSERT_FALSE(image->Create(2, 1, Argb32, 0));
    // A keyed pixel and a pixel whose own alpha is 0, which the key makes opaque.
    reinterpret_cast<std::uint32_t*>(image->GetRow(0))[0] = 0xFF00FF00u;
    reinterpret_cast<std::uint32_t*>(image->GetRow(0))[1] = 0x00FF0000u;
    auto draw = QuadDraw(image.get(), 0, 0, 2, 1);
    draw.layerMode = 3;
    draw.colorKeyEnabled = true;
    draw.colorKey = 0x00FF00u;
    renderer->DrawLayer(draw);
    const auto frame = Frame();
    EXPECT_EQ(Pixel(*frame, 0, 0) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(Pixel(*frame, 1, 0) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(Pixel(*image, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(*image, 1, 0), 0x00FF0000u);
}

// Slots 3..6 compose with a copy of a target that has alpha; where nothing covers, transparent.
TEST_F(CGpuRendererTest, BackTexturePassesComposeIntoTargetsWithAlpha)
{
    auto target = std::static_pointer_cast<CGpuSurface>(renderer->CreateSurface());
    ASSERT_FALSE(target->Create(4, 1, Argb32, 1));
    EXPECT_EQ(target->GetRow(0), nullptr);
    renderer->SetRenderTarget(target);
    EXPECT_EQ(renderer->GetRenderTarget(), target.get());
    target->Fill(0);
    // Pixels 0..2 become 50% gray 100 (composed over nothing); pixel 3 stays transparent.
    {
        auto gray = MakeGpuSurface(renderer, 1, 1, Argb32, 0x80646464u);
        auto draw = QuadDraw(gray.get(), 0, 0, 3, 1, 4, 1);
        draw.backTexture = true;
        draw.pass = 72;
        renderer->DrawLayer(draw);
    }
    struct Case {
        const char* what;
        std::int32_t x;
        std::int32_t pass;
        std::uint32_t image;
        std::uint32_t expected;
    };
    // K = (100, a 0.5), F = (200, a 0.5): a = 0.5 x 0.5 + 0.5 = 0.75
    const Case cases[] = {
        // normal: (100 x 0.5 x 0.5 + 200 x 0.5) / 0.75 = 166.7
        {"normal", 0, 72, 0x80C8C8C8u, 0xBFA7A7A7u},
        // add: (255 x 0.25 + 100 x 0.25 + 200 x 0.25) / 0.75 = 185
        {"add", 1, 96, 0x80C8C8C8u, 0xBFB9B9B9u},
        // multiply: (100 x 0.5 x 200 x 0.5 / 255 + 25 + 50) / 0.75 = 126.1
        {"multiply", 2, 144, 0x80C8C8C8u, 0xBF7E7E7Eu},
        // over nothing at all with nothing: stays transparent black, not NaN
        {"nothing on nothing", 3, 72, 0x00C8C8C8u, 0x00000000u},
    };
    for (const Case& c : cases) {
        auto image = MakeGpuSurface(renderer, 1, 1, Argb32, c.image);
        auto draw = QuadDraw(image.get(), static_cast<float>(c.x), 0, 1, 1, 4, 1);
        draw.backTexture = true;
        draw.pass = c.pass;
        renderer->DrawLayer(draw);
    }
    // Read the target through a layer drawn into the back buffer with no blending of colour.
    renderer->SetRenderTarget(nullptr);
    EXPECT_EQ(renderer->GetRenderTarget(), nullptr);
    auto readback = std::make_shared<CGpuSurface>(renderer);
    for (const Case& c : cases) {
        renderer->Clear();
        PaintBackground(0xFFFFFFu);
        renderer->DrawLayer(QuadDraw(target.get(), 0, 0, 4, 1));
        // Over white: rgb x a + 255 x (1 - a)
        const std::uint32_t a = c.expected >> 24;
        std::uint32_t over = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t ch = (c.expected >> shift) & 0xFF;
            over |= static_cast<std::uint32_t>(std::lround((ch * a + 255.0 * (255 - a)) / 255.0)) << shift;
        }
        EXPECT_TRUE(Near(Pixel(*Frame(), c.x, 0), over, 2, false)) << c.what;
    }
    EXPECT_EQ(renderer->GetStatistics().snapshotCopies, 5u);
}

TEST_F(CGpuRendererTest, UnchangedSurfacesUploadOnceAndWritesUploadAgain)
{
    auto image = MakeGpuSurface(renderer, 4, 2, Argb32, 0xFF102030u);
    const auto before = renderer->GetStatistics().uploadedBytes;
    renderer->DrawLayer(QuadDraw(image.get(), 0, 0, 4, 2));
    EXPECT_EQ(renderer->GetStatistics().uploadedBytes, before + 32u);
    renderer->DrawLayer(QuadDraw(image.get(), 0, 0, 4, 2));
    // Reading a pixel is no write.
    EXPECT_EQ(Pixel(*image, 0, 0), 0xFF102030u);
    renderer->DrawLayer(QuadDraw(image.get(), 0, 0, 4, 2));
    EXPECT_EQ(renderer->GetStatistics().uploadedBytes, before + 32u);
    reinterpret_cast<std::uint32_t*>(image->GetRow(1))[3] = 0xFFFFFFFFu;
    renderer->DrawLayer(QuadDraw(image.get(), 0, 0, 4, 2));
    EXPECT_EQ(renderer->GetStatistics().uploadedBytes, before + 64u);
    EXPECT_EQ(Pixel(*Frame(), 3, 1) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(CGpuRendererTest, LoaderThreadFillsAndDropsSurfacesTheMainThreadDraws)
{
    std::shared_ptr<ISurface> loaded;
    std::shared_ptr<ISurface> withdrawn = renderer->CreateSurface();
    withdrawn->Create(2, 2, Argb32, 0);
    std::static_pointer_cast<CGpuSurface>(withdrawn)->GetTexture();  // the texture lives on the GPU
    std::thread loader([&] {
        loaded = renderer->CreateSurface();
        loaded->Create(2, 2, Xrgb32, 0);
        loaded->Lock();
        loaded->Fill(0x00ABCDEF);
        // The last reference goes on this thread; its texture waits for the drawing thread.
        withdrawn.reset();
    });
    loader.join();
    renderer->BeginFrame();
    renderer->DrawLayer(QuadDraw(static_cast<CGpuSurface*>(loaded.get()), 0, 0, 2, 2));
    EXPECT_EQ(Pixel(*Frame(), 1, 1) & 0xFFFFFFu, 0xABCDEFu);
}

TEST_F(CGpuRendererTest, RenderTargetsClearThroughTheGpuAndSurviveABackBufferResize)
{
    auto target = std::static_pointer_cast<CGpuSurface>(renderer->CreateSurface());
    ASSERT_FALSE(target->Create(2, 2, Xrgb32, 1));
    target->Fill(static_cast<std::int32_t>(0xFF336699u));
    test::FakeWindow window(16, 12);
    EXPECT_FALSE(renderer->ResetForWindow(&window));
    EXPECT_EQ(renderer->GetWidth(), 16);
    EXPECT_EQ(renderer->GetHeight(), 12);
    const auto uploaded = renderer->GetStatistics().uploadedBytes;
    renderer->BeginFrame();
    renderer->DrawLayer(QuadDraw(target.get(), 10, 10, 2, 2, 16, 12));
    const auto frame = Frame();
    EXPECT_EQ(frame->GetWidth(), 16);
    EXPECT_EQ(Pixel(*frame, 11, 11) & 0xFFFFFFu, 0x336699u);
    EXPECT_EQ(renderer->GetStatistics().uploadedBytes, uploaded);
    // A target never drawn into is made when first sampled, and the draw still lands in the
    // current target: a new opaque target shows black.
    renderer->DrawLayer(QuadDraw(target.get(), 0, 0, 16, 12, 16, 12));
    auto fresh = std::static_pointer_cast<CGpuSurface>(renderer->CreateSurface());
    ASSERT_FALSE(fresh->Create(2, 2, Xrgb32, 1));
    renderer->DrawLayer(QuadDraw(fresh.get(), 0, 0, 2, 2, 16, 12));
    const auto covered = Frame();
    EXPECT_EQ(Pixel(*covered, 1, 1) & 0xFFFFFFu, 0u);
    EXPECT_EQ(Pixel(*covered, 3, 3) & 0xFFFFFFu, 0x336699u);
    // An empty client area keeps the old buffer.
    window.Minimize();
    test::FakeWindow empty(0, 0);
    EXPECT_TRUE(renderer->ResetForWindow(&empty));
    EXPECT_EQ(renderer->GetWidth(), 16);
}

TEST_F(CGpuRendererTest, CustomEffectsTakeNamedFloatArraysAndReportCompileErrors)
{
    const std::string tint = R"(#version 330 core
in vec2 texCoordBack;
in vec2 texCoordFore;
out vec4 result;
uniform sampler2D textureFore;
uniform float alpha;
uniform vec3 tint;
uniform float weights[2];
void main()
{
    vec4 fore = texture(textureFore, texCoordFore);
    result = vec4(fore.rgb * tint * (weights[0] + weights[1]), fore.a * alpha);
}
)";
    EXPECT_EQ(renderer->CompileEffect("tint", tint), "");
    const auto compiles = renderer->GetStatistics().shaderCompiles;
    const std::string error = renderer->CompileEffect("tint", "#version 330 core\nvoid main() { oops }\n");
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, "Shader compile failed. But, no error message.");
    EXPECT_TRUE(renderer->HasEffect("tint"));
    EXPECT_FALSE(renderer->HasEffect("missing"));

    renderer->UseEffect("missing");
    EXPECT_EQ(renderer->GetCurrentEffectName(), "");
    renderer->UseEffect("tint");
    EXPECT_EQ(renderer->GetCurrentEffectName(), "tint");
    renderer->SetEffectConstant("tint", {1.0f, 0.5f, 0.0f});
    renderer->SetEffectConstant("weights", {0.25f, 0.5f});
    auto image = MakeGpuSurface(renderer, 2, 2, Xrgb32, 0xC8C8C8u);
    renderer->DrawLayer(QuadDraw(image.get(), 0, 0, 2, 2));
    // 200 x (1, 0.5, 0) x 0.75 = (150, 75, 0)
    EXPECT_TRUE(Near(Pixel(*Frame(), 1, 1), 0x964B00u, 1, false));
    // A frame of the same effect compiles nothing more.
    renderer->BeginFrame();
    renderer->UseEffect("tint");
    renderer->DrawLayer(QuadDraw(image.get(), 0, 0, 2, 2));
    EXPECT_EQ(renderer->GetStatistics().shaderCompiles, compiles + 1);
}

}  // namespace
}  // namespace solvane
