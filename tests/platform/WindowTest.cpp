/*
 * Drives a real window, the event queue, input devices and the single-instance lock. Present takes
 * a BGRA frame with its own row pitch and ReadPresentedFrame returns it tightly packed;
 * Window::FindOwner maps a window id to the pointer given to SetOwner. Calls report failure with
 * true and success with false.
 */
#include "platform/Window.h"
#include "platform/Events.h"
#include "platform/InputDevices.h"
#include "platform/InstanceLock.h"
#include "platform/Video.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace solvane::platform {
namespace {

std::unique_ptr<Window> MakeWindow(int width, int height)
{
    Window::Options options;
    options.title = "test";
    options.width = width;
    options.height = height;
    return Window::Create(options);
}

TEST(WindowTest, PresentedFrameReadsBackInBgraOrder)
{
    auto window = MakeWindow(4, 3);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ClientWidth(), 4);
    EXPECT_EQ(window->ClientHeight(), 3);

    // Each pixel's bytes name it: B = x, G = y, R = 0x80; a pitch wider than the row.
    const int pitch = 4 * 4 + 8;
    // Rows are 24 bytes, 16 of pixels and 8 of padding filled with 0xEE, so a reader that ignored
    // the pitch would pick up padding bytes.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(pitch) * 3, 0xEE);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = &frame[static_cast<std::size_t>(y * pitch + x * 4)];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 0x80;
            p[3] = 0x11;
        }
    }
    ASSERT_FALSE(window->Present(frame.data(), 4, 3, pitch));

    std::vector<std::uint8_t> back;
    int w = 0;
    int h = 0;
    ASSERT_FALSE(window->ReadPresentedFrame(back, w, h));
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Read-back rows have no padding: pixel (x, y) starts at byte (y * 4 + x) * 4.
            const std::uint8_t* p = &back[static_cast<std::size_t>((y * 4 + x) * 4)];
            EXPECT_EQ(p[0], x);
            EXPECT_EQ(p[1], y);
            EXPECT_EQ(p[2], 0x80);
        }
    }
    // Null pixels are refused, and so is a pitch of 8, smaller than the 16 bytes one row needs.
    EXPECT_TRUE(window->Present(nullptr, 4, 3, 16));
    EXPECT_TRUE(window->Present(frame.data(), 4, 3, 8));
}

TEST(WindowTest, ResizeFullScreenAndOwnerLookup)
{
    auto window = MakeWindow(320, 200);
    ASSERT_NE(window, nullptr);
    int owner = 0;
    window->SetOwner(&owner);
    EXPECT_EQ(Window::FindOwner(window->Id()), &owner);

    window->SetClientSize(400, 300);
    EXPECT_EQ(window->ClientWidth(), 400);
    EXPECT_EQ(window->ClientHeight(), 300);

    int desktopW = 0;
    int desktopH = 0;
    ASSERT_FALSE(DesktopSize(desktopW, desktopH));
    window->SetFullScreen(true);
    EXPECT_TRUE(window->IsFullScreen());
    EXPECT_EQ(window->ClientWidth(), desktopW);
    window->SetFullScreen(false);
    EXPECT_FALSE(window->IsFullScreen());
    // Leaving full screen restores the 400-pixel client width set before.
    EXPECT_EQ(window->ClientWidth(), 400);

    window.reset();
    EXPECT_EQ(Window::FindOwner(12345), nullptr);
}

TEST(WindowTest, TitleReadsBackAndTheCursorMovesInClientPixels)
{
    auto window = MakeWindow(320, 200);
    ASSERT_NE(window, nullptr);
    window->SetTitle("公園の午後");
    EXPECT_EQ(window->Title(), "公園の午後");

    // The moved cursor reports itself as a mouse move over the window.
    const auto devices = CreateSystemInputDevices();
    FlushEvents();
    ASSERT_FALSE(devices->MoveCursor(window->Id(), 30, 40));
    Event event;
    bool moved = false;
    // Other queued events are skipped until the first mouse move.
    while (!moved && PollEvent(event)) {
        moved = event.kind == EventKind::MouseMove;
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(event.x, 30);
    EXPECT_EQ(event.y, 40);
    // An id that names no window makes MoveCursor fail.
    EXPECT_TRUE(devices->MoveCursor(window->Id() + 1000, 1, 1)) << "no such window";
}

TEST(WindowTest, PostedEventsArriveInOrder)
{
    ASSERT_FALSE(InitVideo());
    FlushEvents();
    // Two posted events must come back in order and then leave the queue empty.
    EXPECT_FALSE(PostEvent(7, 1));
    EXPECT_FALSE(PostEvent(7, 2));
    Event event;
    ASSERT_TRUE(PollEvent(event));
    EXPECT_EQ(event.kind, EventKind::Posted);
    EXPECT_EQ(event.windowId, 7u);
    EXPECT_EQ(event.code, 1);
    ASSERT_TRUE(PollEvent(event));
    EXPECT_EQ(event.code, 2);
    EXPECT_FALSE(PollEvent(event));
}

TEST(InstanceLockTest, SecondHolderOfTheSameNameIsRefused)
{
    // The process id keeps the name apart from those of other test runs.
    const std::string name = "test/" + std::to_string(::getpid()) + "/../lock";
    EXPECT_FALSE(LockSingleInstance(name));
    // The same process asking again is refused, while a different name is granted.
    EXPECT_TRUE(LockSingleInstance(name));
    EXPECT_FALSE(LockSingleInstance(name + "-other"));
}

}  // namespace
}  // namespace solvane::platform
