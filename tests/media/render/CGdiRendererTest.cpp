/*
 * Tests a software renderer whose back buffer is itself a 32-bit surface. Initialize sizes that
 * buffer from a fake window's client area, restoring a minimised window first, while Create sizes
 * it directly. BeginFrame, Clear, the blits and EndFrame then draw a frame and present it to the
 * window, and Capture copies the buffer into another surface. The setup calls return false on
 * success, so ASSERT_FALSE guards each step. Pixels are checked byte by byte against what the fake
 * window received and what Capture produced.
 */
#include "media/render/CGdiRenderer.h"

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "media/kernels/PixelKernels.h"
#include "support/FakeWindow.h"

namespace solvane {
namespace {

using test::FakeWindow;

TEST(CGdiRendererTest, InitializeMakesAnOpaqueBackBufferOfTheClientSize)
{
    FakeWindow window(800, 600);
    auto renderer = std::make_shared<CGdiRenderer>();
    EXPECT_EQ(renderer->GetFormat(), Xrgb32);
    ASSERT_FALSE(renderer->Initialize(&window));
    EXPECT_EQ(renderer->GetWidth(), 800);
    EXPECT_EQ(renderer->GetHeight(), 600);
    EXPECT_EQ(renderer->GetFormat(), Xrgb32);
    // Four bytes a pixel, so a row of 800 is 3200 bytes, and consecutive rows sit exactly one
    // pitch apart with no padding.
    EXPECT_EQ(renderer->GetPitch(), 3200);
    EXPECT_EQ(renderer->GetRow(1) - renderer->GetRow(0), 3200);
    EXPECT_FALSE(renderer->BeginFrame());
}

TEST(CGdiRendererTest, MinimisedWindowIsRestoredOnce)
{
    FakeWindow window(320, 200);
    // Minimised first, so Initialize must restore it exactly once before it can read the 320x200
    // client size.
    window.Minimize();
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->Initialize(&window));
    EXPECT_EQ(window.Restores(), 1);
    EXPECT_EQ(renderer->GetWidth(), 320);
    EXPECT_EQ(renderer->GetHeight(), 200);
}

TEST(CGdiRendererTest, EmptyClientAreaOrNoWindowFails)
{
    FakeWindow empty(0, 600);
    auto renderer = std::make_shared<CGdiRenderer>();
    // A zero-width client area fails (true) without restoring the window, since that window was
    // never minimised.
    EXPECT_TRUE(renderer->Initialize(&empty));
    EXPECT_EQ(empty.Restores(), 0) << "only a minimised window is restored";
    EXPECT_TRUE(renderer->Initialize(nullptr));
    // After a failed Initialize there is no back buffer, so rows are null and EndFrame has nothing
    // to present.
    EXPECT_EQ(renderer->GetRow(0), nullptr);
    renderer->EndFrame();  // nothing to show, nothing happens
    EXPECT_EQ(empty.Presented(), 0);
}

TEST(CGdiRendererTest, FrameWithClearAndOneSurfaceIsPresentedPixelForPixel)
{
    FakeWindow window(4, 3);
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->Initialize(&window));
    // Filled with grey, so black pixels in the result show that Clear inside the frame took
    // effect.
    renderer->Fill(0x55555555);

    CSurface sprite;
    ASSERT_FALSE(sprite.Create(2, 2, Argb32, 0));
    sprite.Fill(static_cast<std::int32_t>(0x80C86432u));  // B 0x32, G 0x64, R 0xC8, A 128

    ASSERT_FALSE(renderer->BeginFrame());
    renderer->Clear();
    // The 2x2 sprite lands on columns 1–2 and rows 1–2 of the 4x3 buffer, which is what covered
    // tests below.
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
            // Presented pixels are four bytes each, blue, green, red, then the fourth, so
            // 0x32/0x64/0xC8 halve to 25/50/100 in that order.
            const std::uint8_t* p = &frame[(y * 4 + x) * 4];
            const std::array<int, 4> expected =
                covered ? std::array<int, 4>{25, 50, 100, 0} : std::array<int, 4>{0, 0, 0, 0};
            EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), expected) << x << "," << y;
        }
    }
    // The captured back buffer holds the same bytes as the presented frame.
    auto capture = renderer->CreateSurface();
    renderer->Capture(capture);
    for (int y = 0; y < 3; ++y) {
        // Row y of the presented frame starts at byte y*16: four pixels of four bytes.
        EXPECT_EQ(std::memcmp(capture->GetRow(y), &frame[y * 16], 16), 0) << "row " << y;
    }
}

TEST(CGdiRendererTest, DrawsAndCapturesWithoutAWindow)
{
    // The renderer is its own back buffer: sized directly, it draws with no window to show it.
    auto renderer = std::make_shared<CGdiRenderer>();
    // Create gives a 2x1 Xrgb32 back buffer with no window, and the blit below puts the sprite at
    // pixel (1,0), leaving (0,0) black.
    ASSERT_FALSE(renderer->Create(2, 1, Xrgb32, 0));
    ASSERT_FALSE(renderer->BeginFrame());
    renderer->Clear();
    CSurface sprite;
    ASSERT_FALSE(sprite.Create(1, 1, Argb32, 0));
    sprite.Fill(static_cast<std::int32_t>(0xFF102030u));
    BlitAlphaOntoOpaque(*renderer->GetRenderTarget(), sprite, CBlitArea{0, 0, 1, 0, 1, 1, true});
    renderer->EndFrame();
    auto capture = renderer->CreateSurface();
    renderer->Capture(capture);
    // Alpha 255 over black: floor(S * 255 / 256) gives 0x0F, 0x1F, 0x2F; the fourth byte stays 0.
    EXPECT_EQ(capture->GetPixel({0, 0}), 0u);
    EXPECT_EQ(capture->GetPixel({1, 0}), 0x000F1F2Fu);
}

TEST(CGdiRendererTest, RenderTargetAndClear)
{
    FakeWindow window(2, 2);
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->Initialize(&window));
    // With no target set, drawing goes to the renderer's own back buffer.
    EXPECT_EQ(renderer->GetRenderTarget(), static_cast<ISurface*>(renderer.get()));

    auto target = renderer->CreateSurface();
    ASSERT_FALSE(target->Create(2, 2, Argb32, 0));
    target->Fill(7);
    // Different fills (7 on the target, 9 on the back buffer) show which of the two Clear touched.
    renderer->Fill(9);
    renderer->SetRenderTarget(target);
    EXPECT_EQ(renderer->GetRenderTarget(), target.get());
    // Clearing always clears the back buffer, not the target.
    renderer->Clear();
    EXPECT_EQ(renderer->GetPixel({1, 1}), 0u);
    EXPECT_EQ(target->GetPixel({1, 1}), 7u);

    renderer->SetRenderTarget(nullptr);
    // A null target falls back to the back buffer again.
    EXPECT_EQ(renderer->GetRenderTarget(), static_cast<ISurface*>(renderer.get()));

    EXPECT_EQ(renderer->GetClearPending(), 0);
    renderer->SetClearPending(1);
    EXPECT_EQ(renderer->GetClearPending(), 1);
    // This renderer compiles no effects: any source yields an empty string.
    EXPECT_EQ(renderer->CompileEffect("any", "technique t { }"), "");
}

TEST(CGdiRendererTest, CaptureCopiesTheBackBufferIntoAnOpaqueSurface)
{
    FakeWindow window(3, 2);
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->Initialize(&window));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // The high byte 0xA0 checks that the fourth byte survives the copy, and the low bits
            // hold the index y*3+x, so pixel (2,1) holds 5.
            const std::uint32_t word = 0xA0000000u | static_cast<std::uint32_t>(y * 3 + x);
            std::memcpy(renderer->GetRow(y) + x * 4, &word, 4);
        }
    }
    auto capture = std::make_shared<CSurface>();
    // A 9x9 Argb32 surface, so the checks below show that Capture resizes and reformats it to
    // match the 3x2 Xrgb32 back buffer.
    ASSERT_FALSE(capture->Create(9, 9, Argb32, 0));
    renderer->Capture(capture);
    EXPECT_EQ(capture->GetFormat(), Xrgb32);
    EXPECT_EQ(capture->GetWidth(), 3);
    EXPECT_EQ(capture->GetHeight(), 2);
    // All four bytes are copied.
    EXPECT_EQ(capture->GetPixel({2, 1}), 0xA0000005u);
    EXPECT_EQ(capture->GetPixel({0, 0}), 0xA0000000u);
}

}  // namespace
}  // namespace solvane
