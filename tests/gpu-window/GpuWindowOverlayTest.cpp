// The GPU renderer on a real OpenGL window: SDL's off-screen driver gives the window an EGL
// surface of its own, so what the window shows can be read back without a display.
#include "media/render/CGpuRenderer.h"
#include "media/render/ISurface.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <SDL.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace solvane {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The colour 0xRRGGBB the window shows at the client point (x, y).
std::uint32_t Shown(CGpuRenderer& renderer, int x, int y)
{
    renderer.MakeContextCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::uint8_t bgra[4] = {};
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    return std::uint32_t{bgra[0]} | (std::uint32_t{bgra[1]} << 8) | (std::uint32_t{bgra[2]} << 16);
}

void DrawBlackFrame(CGpuRenderer& renderer)
{
    renderer.BeginFrame();
    renderer.Clear();
    renderer.EndFrame();
}

// The text field lies over the game screen as the window's overlay; under OpenGL the renderer
// draws it over each shown frame, upright, where the field is, and never into its back buffer.
TEST(GpuWindowOverlayTest, OverlayIsDrawnOverTheShownFrameOnly)
{
    platform::Window::Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.hidden = true;
    options.openGl = true;
    const auto window = platform::Window::Create(options);
    ASSERT_NE(window, nullptr);
    // Keeps the GL driver loaded after the window is gone, so that the leak check can name the
    // driver's own allocations.
    SDL_GL_LoadLibrary(nullptr);
    const auto renderer = std::make_shared<CGpuRenderer>();
    ASSERT_FALSE(renderer->Initialize(window.get())) << "no OpenGL context on the window";

    // A 4 x 3 field at (10, 20): a red top row over two green rows.
    constexpr std::uint32_t red = 0xFF0000u;
    constexpr std::uint32_t green = 0x00FF00u;
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const std::uint32_t rgb = y == 0 ? red : green;
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
                                         static_cast<std::uint8_t>(rgb >> 16), 0xFF});
        }
    }
    window->SetOverlay(10, 20, 4, 3, pixels);
    DrawBlackFrame(*renderer);

    struct Point {
        int x, y;
        std::uint32_t rgb;
    };
    const Point shown[] = {
        {10, 20, red}, {13, 20, red}, {10, 21, green}, {13, 22, green},
        {9, 20, 0},    {14, 21, 0},   {11, 19, 0},     {11, 23, 0},
    };
    for (const Point& p : shown) {
        EXPECT_EQ(Shown(*renderer, p.x, p.y), p.rgb) << p.x << "," << p.y;
    }
    auto back = renderer->CreateSurface();
    renderer->Capture(back);
    EXPECT_EQ(back->GetPixel(TPoint<std::int32_t>(10, 20)).value_or(1) & 0xFFFFFFu, 0u) << "in the back buffer";

    window->ClearOverlay();
    DrawBlackFrame(*renderer);
    EXPECT_EQ(Shown(*renderer, 10, 20), 0u) << "after the overlay was cleared";
}

}  // namespace
}  // namespace solvane
