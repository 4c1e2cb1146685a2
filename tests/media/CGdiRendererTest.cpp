/*
 * Tests CGdiRenderer against FakeWindow, a window that records each presented frame instead of
 * showing it. On Initialize the renderer sizes its back buffer from the window's client area.
 * Drawing happens between BeginFrame and EndFrame, and EndFrame hands the buffer to Present, where
 * the test reads it back. Further cases cover render target switching, the clear-pending flag, the
 * effect call and Capture.
 */
#include "media/CGdiRenderer.h"

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "media/PixelKernels.h"
#include "platform/Window.h"

namespace solvane {
namespace {

// A window that keeps what it was shown.
class FakeWindow : public platform::Window {
public:
    FakeWindow(int width, int height) : m_width(width), m_height(height) {}
    int ClientWidth() const override { return m_width; }
    int ClientHeight() const override { return m_height; }
    // Copies only width * 4 bytes of each row and drops any padding the pitch adds, so the stored
    // frame is tightly packed. Returns false for success.
    bool Present(const std::uint8_t* pixels, int width, int height, int pitch) override
    {
        m_frame.clear();
        for (int y = 0; y < height; ++y) {
            m_frame.insert(m_frame.end(), pixels + y * pitch, pixels + y * pitch + width * 4);
        }
        m_frameWidth = width;
        m_frameHeight = height;
        ++m_presented;
        return false;
    }
    bool ReadPresentedFrame(std::vector<std::uint8_t>& pixels, int& width, int& height) const override
    {
        pixels = m_frame;
        width = m_frameWidth;
        height = m_frameHeight;
        // Reports failure (true) until a frame has been presented.
        return m_presented == 0;
    }
    int presented() const { return m_presented; }

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_frame;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_presented = 0;
};

TEST(CGdiRendererTest, InitializeMakesAnOpaqueBackBufferOfTheClientSize)
{
    FakeWindow window(800, 600);
    auto renderer = std::make_shared<CGdiRenderer>();
    // The format is Xrgb32 even before Initialize.
    EXPECT_EQ(renderer->GetFormat(), Xrgb32);
    ASSERT_FALSE(renderer->Initialize(&window));
    EXPECT_EQ(renderer->GetWidth(), 800);
    EXPECT_EQ(renderer->GetHeight(), 600);
    EXPECT_EQ(renderer->GetFormat(), Xrgb32);
    // 800 pixels * 4 bytes = 3200 bytes a row, with no padding.
    EXPECT_EQ(renderer->GetPitch(), 3200);
    EXPECT_EQ(renderer->GetRow(1) - renderer->GetRow(0), 3200);
    EXPECT_FALSE(renderer->BeginFrame());
}

TEST(CGdiRendererTest, EmptyClientAreaOrNoWindowFails)
{
    FakeWindow empty(0, 600);
    auto renderer = std::make_shared<CGdiRenderer>();
    // A zero client width fails, and so does a null window; afterwards there is no back buffer row
    // to return.
    EXPECT_TRUE(renderer->Initialize(&empty));
    EXPECT_TRUE(renderer->Initialize(nullptr));
    EXPECT_EQ(renderer->GetRow(0), nullptr);
    renderer->EndFrame();  // nothing to show, nothing happens
    EXPECT_EQ(empty.presented(), 0);
}

TEST(CGdiRendererTest, FrameWithClearAndOneSurfaceIsPresentedPixelForPixel)
{
    FakeWindow window(4, 3);
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->Initialize(&window));
    // Filling before BeginFrame makes the later Clear observable: a pixel left at 0x55 would show
    // that Clear did not run.
    renderer->Fill(0x55555555);

    CSurface sprite;
    ASSERT_FALSE(sprite.Create(2, 2, Argb32, 0));
    sprite.Fill(static_cast<std::int32_t>(0x80C86432u));  // B 0x32, G 0x64, R 0xC8, A 128

    ASSERT_FALSE(renderer->BeginFrame());
    renderer->Clear();
    // The expected pattern below, covered only at x 1–2 and y 1–2, places the 2×2 sprite at (1,1).
    CBlitArea area{0, 0, 1, 1, 2, 2, true};
    BlitAlphaOntoOpaque(*renderer->GetRenderTarget(), sprite, area);
    renderer->EndFrame();

    std::vector<std::uint8_t> frame;
    int width = 0, height = 0;
    ASSERT_FALSE(window.ReadPresentedFrame(frame, width, height));
    ASSERT_EQ(width, 4);
    ASSERT_EQ(height, 3);
    // Over black at alpha 128: floor(S * 128 / 256), so (25, 50, 100); the fourth byte stays 0.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool covered = x >= 1 && x <= 2 && y >= 1;
            const std::uint8_t* p = &frame[(y * 4 + x) * 4];
            const std::array<int, 4> expected = covered ? std::array<int, 4>{25, 50, 100, 0} : std::array<int, 4>{0, 0, 0, 0};
            EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), expected) << x << "," << y;
        }
    }
}

TEST(CGdiRendererTest, RenderTargetAndClear)
{
    FakeWindow window(2, 2);
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->Initialize(&window));
    // With no target set, the renderer itself is the render target.
    EXPECT_EQ(renderer->GetRenderTarget(), static_cast<ISurface*>(renderer.get()));

    auto target = renderer->CreateSurface();
    ASSERT_FALSE(target->Create(2, 2, Argb32, 0));
    target->Fill(7);
    renderer->Fill(9);
    renderer->SetRenderTarget(target);
    EXPECT_EQ(renderer->GetRenderTarget(), target.get());
    // Clearing always clears the back buffer, not the target.
    renderer->Clear();
    EXPECT_EQ(renderer->GetPixel({1, 1}), 0u);
    EXPECT_EQ(target->GetPixel({1, 1}), 7u);

    // Passing null reverts to the back buffer.
    renderer->SetRenderTarget(nullptr);
    EXPECT_EQ(renderer->GetRenderTarget(), static_cast<ISurface*>(renderer.get()));

    EXPECT_EQ(renderer->GetClearPending(), 0);
    renderer->SetClearPending(1);
    EXPECT_EQ(renderer->GetClearPending(), 1);
    // CompileEffect returns an empty string here for this input.
    EXPECT_EQ(renderer->CompileEffect("any", "technique t { }"), "");
}

TEST(CGdiRendererTest, CaptureCopiesTheBackBufferIntoAnOpaqueSurface)
{
    FakeWindow window(3, 2);
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->Initialize(&window));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // The low bits hold the pixel index y * 3 + x. The top byte 0xA0 checks that Capture
            // keeps the fourth byte even though the result has an opaque format.
            const std::uint32_t word = 0xA0000000u | static_cast<std::uint32_t>(y * 3 + x);
            std::memcpy(renderer->GetRow(y) + x * 4, &word, 4);
        }
    }
    auto capture = std::make_shared<CSurface>();
    // The capture surface starts as 9×9 Argb32, so the test shows that Capture resizes and
    // reformats it.
    ASSERT_FALSE(capture->Create(9, 9, Argb32, 0));
    renderer->Capture(capture);
    // The capture takes the back buffer's 3×2 size and its Xrgb32 format. Pixel (2,1) below holds
    // index 1 * 3 + 2 = 5.
    EXPECT_EQ(capture->GetFormat(), Xrgb32);
    EXPECT_EQ(capture->GetWidth(), 3);
    EXPECT_EQ(capture->GetHeight(), 2);
    // All four bytes are copied.
    EXPECT_EQ(capture->GetPixel({2, 1}), 0xA0000005u);
    EXPECT_EQ(capture->GetPixel({0, 0}), 0xA0000000u);
}

}  // namespace
}  // namespace solvane
