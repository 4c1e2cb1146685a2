/*
 * Checks CWindow and CGameWindow against the dummy video driver's 1024 by 768 desktop. It covers
 * placement and sizing at creation, fitting an oversized game window, aspect correction of
 * resizes, the full-screen round trip, and the order in which message handlers run. Create and the
 * platform calls return false on success, so ASSERT_FALSE marks the expected path. The fixture
 * initialises video before each test and checks the desktop size that every worked number below
 * depends on.
 */
#include "platform/Video.h"
#include "window/CGameWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace solvane {
namespace {

constexpr std::uint32_t kFixedStyle = 0x00CA0000u;  // caption, system menu, minimise box

// The dummy video driver's desktop is 1024 by 768.
struct WindowFixture : ::testing::Test {
    void SetUp() override
    {
        // Video is initialised for every test. A wrong desktop size stops the test here, because
        // every expected position and fitted size is derived from 1024 by 768.
        ASSERT_FALSE(platform::InitVideo());
        int w = 0;
        int h = 0;
        ASSERT_FALSE(platform::DesktopSize(w, h));
        ASSERT_EQ(w, 1024);
        ASSERT_EQ(h, 768);
    }
};

TEST_F(WindowFixture, CreateCentresByTheOuterSizeAndJoinsTheStack)
{
    {
        // The inner block destroys the window before the last check, which expects the main-window
        // slot to be empty again.
        CWindow window;
        ASSERT_FALSE(
            window.Create(CWindow::kCentred, CWindow::kCentred, 640, 480, "Solvane", "t", kFixedStyle, 1, nullptr));
        // Frame 6 by 29: outer 646 by 509.
        EXPECT_EQ(window.GetX(), (1024 - 646) / 2);
        // Integer division gives (768 - 509) / 2 = 129 here, and (1024 - 646) / 2 = 189 for x
        // above.
        EXPECT_EQ(window.GetY(), (768 - 509) / 2);
        EXPECT_EQ(window.GetHandle()->ClientWidth(), 640);
        EXPECT_EQ(window.GetHandle()->ClientHeight(), 480);
        EXPECT_FLOAT_EQ(window.GetAspectRatio(), 640.0f / 480.0f);
        // Create ORs an extra bit into the given style, and the test pins that exact result.
        EXPECT_EQ(window.GetStyle(), kFixedStyle | 0x02000000u);
        // A created window is reported as the main window, and its destructor clears that slot.
        EXPECT_EQ(GetMainWindow(), &window);
    }
    EXPECT_EQ(GetMainWindow(), nullptr);
}

TEST_F(WindowFixture, ScreenSizedWindows)
{
    CWindow popup;
    // With this style, a client exactly as large as the desktop is accepted.
    EXPECT_FALSE(popup.Create(0, 0, 1024, 768, "A", "", 0x80000000u, 1, nullptr));  // equal sizes fit
    CWindow zero;
    // Zero sizes are accepted with the framed style. The test expects a frame width of 0 and a
    // client that takes the full desktop width.
    EXPECT_FALSE(zero.Create(0, 0, 0, 0, "B", "", kFixedStyle, 1, nullptr));
    EXPECT_EQ(zero.GetFrameWidth(), 0);
    EXPECT_EQ(zero.GetHandle()->ClientWidth(), 1024);
    CWindow tooLarge;
    // With the 6 by 29 frame, a 1024 by 768 client cannot fit, so plain CWindow::Create reports
    // failure and leaves no handle.
    EXPECT_TRUE(tooLarge.Create(0, 0, 1024, 768, "C", "", kFixedStyle, 1, nullptr));
    EXPECT_EQ(tooLarge.GetHandle(), nullptr);
}

TEST_F(WindowFixture, GameWindowRetriesWithTheLargestFittingClient)
{
    struct Case {
        int width;
        int height;
        int x;
        int y;
        int fittedWidth;
        int fittedHeight;
    };
    // Available client area 1018 by 739 for the fixed frame.
    const Case cases[] = {
        {1024, 768, 19, 0, 985, 739},  // 739 * 4/3 = 985.3
        {2048, 768, 0, 193, 1018, 382},  // 1018 / (8/3) = 381.75
    };
    // Each case creates a fresh centred CGameWindow whose requested client is too large, and the
    // fitted size keeps the requested ratio. The first case is limited by the 739 height and the
    // second by the 1018 width, with the fractional side rounded to the nearest pixel.
    for (const Case& c : cases) {
        CGameWindow window;
        ASSERT_FALSE(
            window.Create(CWindow::kCentred, CWindow::kCentred, c.width, c.height, "G", "", kFixedStyle, 1, nullptr));
        EXPECT_EQ(window.GetWidth(), c.fittedWidth);
        EXPECT_EQ(window.GetHeight(), c.fittedHeight);
        EXPECT_EQ(window.GetX(), c.x);
        EXPECT_EQ(window.GetY(), c.y);
    }
}

TEST_F(WindowFixture, AspectCorrectionFollowsTheDrivingSide)
{
    struct Case {
        const char* name;
        bool lastHeightDriven;
        int width;
        int height;
        int expectedWidth;
        int expectedHeight;
        bool nowHeightDriven;
    };
    // Previous client 800 by 600, ratio 4:3.
    const Case cases[] = {
        {"right edge drives the height", false, 900, 600, 900, 675, false},
        {"bottom edge drives the width", false, 800, 700, 933, 700, true},
        {"corner after width-driven", false, 900, 700, 900, 675, false},
        {"corner after height-driven", true, 900, 700, 933, 700, true},
        {"right edge after height-driven", true, 900, 600, 900, 675, false},
    };
    // CorrectToAspect is static and works on plain numbers. A side that changed alone drives the
    // other side; when both changed, the flag from the previous call chooses. The flag is then set
    // to the side that drove. For example, 800 by 700 after 800 by 600 changes only the height, so
    // the width becomes 700 * 4/3 = 933.3, stored as 933.
    for (const Case& c : cases) {
        int w = c.width;
        int h = c.height;
        bool heightDriven = c.lastHeightDriven;
        CGameWindow::CorrectToAspect(w, h, 800, 600, 4.0f / 3.0f, heightDriven);
        EXPECT_EQ(w, c.expectedWidth) << c.name;
        EXPECT_EQ(h, c.expectedHeight) << c.name;
        EXPECT_EQ(heightDriven, c.nowHeightDriven) << c.name;
    }
}

TEST_F(WindowFixture, FixedAspectWindowCorrectsAUserResize)
{
    CGameWindow window;
    ASSERT_FALSE(window.Create(0, 0, 400, 300, "F", "", 0x00CF0000u, 1, nullptr));
    window.SetFixedAspectRatio(true);
    // The client is resized directly first, as a user drag would do, and the Resized event carries
    // the new size in x and y. WindowProc then corrects the height to 500 * 3/4 = 375.
    window.GetHandle()->SetClientSize(500, 300);
    platform::Event resized;
    resized.kind = platform::EventKind::Resized;
    resized.x = 500;
    resized.y = 300;
    window.WindowProc(resized);
    EXPECT_EQ(window.GetHandle()->ClientWidth(), 500);
    EXPECT_EQ(window.GetHandle()->ClientHeight(), 375);
}

TEST_F(WindowFixture, FullScreenToggleReturnsToTheCreatedPlace)
{
    CGameWindow window;
    ASSERT_FALSE(window.Create(100, 50, 320, 240, "F", "", kFixedStyle, 1, nullptr));
    // Full screen moves the window to the desktop origin with a desktop-sized client. Toggling
    // back restores the position and client size given to Create.
    window.ToggleFullScreen();
    EXPECT_TRUE(window.IsFullScreen());
    EXPECT_EQ(window.GetX(), 0);
    EXPECT_EQ(window.GetHandle()->ClientWidth(), 1024);
    window.ToggleFullScreen();
    EXPECT_FALSE(window.IsFullScreen());
    EXPECT_EQ(window.GetX(), 100);
    EXPECT_EQ(window.GetHandle()->ClientWidth(), 320);
    EXPECT_EQ(window.GetHandle()->ClientHeight(), 240);
}

TEST_F(WindowFixture, HandlersRunInKeyOrderUntilOneConsumes)
{
    // OnMessage logs 0 and returns true, which shows whether WindowProc reached the window's own
    // handler after the keyed handlers.
    struct Recorder : CWindow {
        std::vector<int>* calls;
        bool OnMessage(const platform::Event&) override
        {
            calls->push_back(0);
            return true;
        }
    };
    std::vector<int> calls;
    Recorder window;
    window.calls = &calls;
    // Each handler logs its id and returns goOn. A false result stops the chain, and WindowProc
    // then returns false without calling OnMessage.
    auto handler = [&calls](int id, bool goOn) {
        return [&calls, id, goOn](CWindow&, const platform::Event&) {
            calls.push_back(id);
            return goOn;
        };
    };
    // Handlers run in ascending key order whatever order they were added in. Adding under an
    // existing key replaces the earlier handler, so id 99 never runs.
    window.AddMessageHandler(30, handler(3, true));
    window.AddMessageHandler(10, handler(1, true));
    window.AddMessageHandler(20, handler(99, true));
    window.AddMessageHandler(20, handler(2, true));  // replaces
    EXPECT_TRUE(window.WindowProc(platform::Event{}));
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 0}));

    calls.clear();
    // Replacing key 20 with a handler that returns false cuts the chain after ids 1 and 2.
    window.AddMessageHandler(20, handler(2, false));
    EXPECT_FALSE(window.WindowProc(platform::Event{}));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    calls.clear();
    // After key 20 is removed, handlers 10 and 30 run and the chain reaches OnMessage again.
    window.RemoveMessageHandler(20);
    window.WindowProc(platform::Event{});
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 0}));
}

}  // namespace
}  // namespace solvane
