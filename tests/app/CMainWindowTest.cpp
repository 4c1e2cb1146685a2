/*
 * Drives CMainWindow against FakeEngine, which the window gets from the factory lambda passed to
 * its constructor, and feeds it platform events through WindowProc. Each test builds the window
 * with Create, sends events, runs Run until the engine's state becomes 14 or a close or quit ends
 * the loop, and then reads what the fake recorded: buttons, saves, maximise requests and update
 * counts. Video is set up for each test, and pending events are flushed on both sides so events
 * left by one test are not read by the next.
 */
#include "app/CMainWindow.h"
#include "base/CDynamicVariables.h"
#include "platform/Video.h"
#include "window/CInput.h"

#include "FakeEngine.h"
#include "support/FakeInputDevices.h"

#include <gtest/gtest.h>

namespace solvane {
namespace {

constexpr std::uint32_t kStyle = 0x00CA0000u;

struct MainWindowFixture : ::testing::Test {
    std::shared_ptr<test::FakeEngine> engine = std::make_shared<test::FakeEngine>();
    std::unique_ptr<CMainWindow> window;

    void SetUp() override
    {
        // InitVideo, like Create and ReadPresentedFrame below, returns false on success.
        ASSERT_FALSE(platform::InitVideo());
        platform::FlushEvents();
    }
    void TearDown() override
    {
        // The window goes before the variable store, which the screen-saver test fills and the
        // window may still read.
        window.reset();
        CDynamicVariables::DestroyInstance();
        platform::FlushEvents();
    }

    // Returns true on failure. Each call replaces the previous window, but the factory hands back
    // the same fake, so its records add up over several Create calls in one test.
    bool Create(int width = 320, int height = 240)
    {
        window = std::make_unique<CMainWindow>([this](CMainWindow&) { return engine; });
        return window->Create(CWindow::kCentred, CWindow::kCentred, width, height, "Solvane", "", kStyle, 1, nullptr);
    }

    void Send(platform::EventKind kind, int key = 0, bool alt = false)
    {
        platform::Event event;
        event.kind = kind;
        // The handle's id addresses the event to this window; key and alt matter only for key
        // events.
        event.windowId = window->GetHandle()->Id();
        event.virtualKey = key;
        event.alt = alt;
        window->WindowProc(event);
    }
};

// The close button and Alt+F4 both reach OnWindowButton(0). The fake returns false, so the window
// handles both, yet only one save is written. With autoSave 1 the slot is autosave.dat.
TEST_F(MainWindowFixture, CloseSavesOnceAndEndsTheLoop)
{
    engine->autoSave = 1;
    ASSERT_FALSE(Create());
    Send(platform::EventKind::Close);
    Send(platform::EventKind::KeyDown, 0x73, true);  // Alt+F4 as well
    EXPECT_EQ(window->Run(), 0);
    EXPECT_EQ(engine->buttons, (std::vector<int>{0, 0}));
    EXPECT_EQ(engine->saves, (std::vector<std::string>{"autosave.dat"}));
}

// A failed allocation in a frame no longer aborts the program: it is reported and the program ends
// as a closed window does, with the saves of a close.
TEST_F(MainWindowFixture, AFailedAllocationInAFrameEndsAsACloseWithItsSaves)
{
    engine->autoSave = 1;
    // The second Update throws bad_alloc, so updates reads 2, the failure is reported once, and
    // the close saves still follow.
    engine->failAllocationOnUpdate = 2;
    ASSERT_FALSE(Create());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(window->Run(), 0);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine->updates, 2);
    EXPECT_EQ(engine->outOfMemoryReports, 1);
    EXPECT_EQ(engine->saves, (std::vector<std::string>{"autosave.dat"}));
    EXPECT_NE(errors.find("メモリが足りなくなったため終了します。"), std::string::npos) << errors;
}

TEST_F(MainWindowFixture, ConsumedCloseKeepsRunningUntilTheEngineExits)
{
    ASSERT_FALSE(Create());
    // OnWindowButton now returns true, so the close belongs to the engine. The loop keeps
    // rendering until the third Update sets state 14.
    engine->consumeButtons = true;
    engine->exitAfterUpdates = 3;
    Send(platform::EventKind::Close);
    EXPECT_EQ(window->Run(), 0);
    EXPECT_EQ(engine->updates, 3);
    EXPECT_GE(engine->renders.load(), 1);
    EXPECT_TRUE(engine->saves.empty());  // the exit state writes nothing more
}

// The system's request to end (SIGTERM, SIGINT) is no window button a script may keep: it ends
// the loop with the saves of a close, also while the engine waits on its dialog.
TEST_F(MainWindowFixture, QuitRequestEndsTheLoopEvenWhenTheEngineTakesTheButtons)
{
    ASSERT_FALSE(Create());
    engine->consumeButtons = true;
    engine->state = 9;  // the dialog state
    // A quit never reaches OnWindowButton, so buttons stays empty. With autoSave left at 0, the
    // one save has an empty slot name.
    Send(platform::EventKind::Quit);
    EXPECT_EQ(window->Run(), 0);
    EXPECT_TRUE(engine->buttons.empty());
    EXPECT_EQ(engine->saves, (std::vector<std::string>{""}));
}

TEST_F(MainWindowFixture, SkippingEngineFastForwardsThePacer)
{
    ASSERT_FALSE(Create());
    engine->skipping = true;
    // Two updates run before the engine reports state 14, which is enough for the pacer to pick up
    // the skipping flag.
    engine->exitAfterUpdates = 2;
    window->Run();
    EXPECT_TRUE(window->GetFps().IsFastForward());
}

TEST_F(MainWindowFixture, BootFailureAndSoftwareRendererOnAShrunkWindow)
{
    engine->bootFails = true;
    // A failed boot still makes Create return true, but the window exists and is not marked as
    // refused for desktop size.
    EXPECT_TRUE(Create());
    EXPECT_NE(window->GetHandle(), nullptr);
    EXPECT_FALSE(window->IsRefusedForDesktopSize());

    engine->bootFails = false;
    engine->software = true;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(Create(1024, 768));  // had to be shrunk: the software renderer refuses it
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "デスクトップ解像度が不足しているため起動できません。\n");
    EXPECT_TRUE(window->IsRefusedForDesktopSize());
    // A later Create that fits clears the refusal flag again.
    EXPECT_FALSE(Create(320, 240));
    EXPECT_FALSE(window->IsRefusedForDesktopSize());
}

TEST_F(MainWindowFixture, AltEnterAsksForFullScreenUnlessTheEngineTakesIt)
{
    ASSERT_FALSE(Create());
    // Alt+Enter is window button 1. The fake leaves it to the window, which asks the engine for
    // full screen with OnMaximize(false).
    Send(platform::EventKind::KeyDown, 0x0D, true);
    EXPECT_EQ(engine->maximizes, (std::vector<bool>{false}));
    engine->consumeButtons = true;
    Send(platform::EventKind::KeyDown, 0x0D, true);
    EXPECT_EQ(engine->maximizes.size(), 1u);
    EXPECT_EQ(engine->buttons, (std::vector<int>{1, 1}));
    Send(platform::EventKind::KeyDown, 0x0D, false);  // Enter alone is the game's
    EXPECT_EQ(engine->buttons.size(), 2u);
}

TEST_F(MainWindowFixture, WheelTurnsReachTheInputAsNotches)
{
    auto devices = std::make_shared<test::FakeInputDevices>();
    CInput input(1, devices);
    engine->input = &input;
    ASSERT_FALSE(Create());
    platform::Event wheel;
    wheel.kind = platform::EventKind::Wheel;
    // A read of WheelUp is true and then false within one Update, and true again after the next
    // Update. The delta of 240 therefore reaches the input as two notches, one per update.
    wheel.wheelDelta = 240;
    window->WindowProc(wheel);
    input.Update(0);
    EXPECT_TRUE(input.IsDown(InputKey::WheelUp));
    EXPECT_FALSE(input.IsDown(InputKey::WheelUp));
    input.Update(16);
    EXPECT_TRUE(input.IsDown(InputKey::WheelUp));
}

TEST_F(MainWindowFixture, ScreenSaverEndsOnInputAfterTheFirstPointerPosition)
{
    CDynamicVariables::Instance().SetBool("ini.ScreenSaver", true);
    ASSERT_FALSE(Create());
    platform::Event move;
    move.kind = platform::EventKind::MouseMove;
    move.x = 5;
    move.y = 6;
    // The first move only sets the reference position, so repeating the same position does not end
    // the screen saver.
    window->WindowProc(move);
    window->WindowProc(move);
    engine->consumeButtons = true;  // so only a destroy can end the loop
    engine->exitAfterUpdates = 1000000;
    move.x = 7;
    // Moving to x=7 ends it through a destroy, the only way out here, and that writes one save.
    window->WindowProc(move);
    EXPECT_EQ(window->Run(), 0);
    EXPECT_EQ(engine->saves.size(), 1u);
}

TEST_F(MainWindowFixture, PaintWakesPowerSavingAndMouseMoveShowsTheCursor)
{
    ASSERT_FALSE(Create());
    engine->powerSaving = 1;
    // An exposed window with power saving 1 moves the mode to 2.
    Send(platform::EventKind::Exposed);
    EXPECT_EQ(engine->powerSaving, 2);
    engine->cursorHideDelay = 3000;
    // With a nonzero hide delay, a move stores the frame time (the fake always gives 777) as the
    // last mouse move.
    Send(platform::EventKind::MouseMove);
    EXPECT_EQ(engine->lastMouseMove, 777u);
}

TEST_F(MainWindowFixture, ModalLoopFramesRunOnTheirThreadUntilStopped)
{
    ASSERT_FALSE(Create());
    window->StartModalLoop(0x231);
    window->StartModalLoop(0x211);  // ignored while one runs
    EXPECT_EQ(window->GetModalLoopKind(), 0x231);
    window->StopModalLoop(0x212);  // another kind leaves it running
    EXPECT_EQ(window->GetModalLoopKind(), 0x231);
    // Waits until the modal thread has run at least two frames.
    while (engine->modalFrames.load() < 2) {
        std::this_thread::yield();
    }
    window->Update();  // a main-loop frame ends a thread that is still marked
    EXPECT_EQ(window->GetModalLoopKind(), 0);
    const int frames = engine->modalFrames.load();
    EXPECT_EQ(engine->updates, 1);
    // The count no longer changes after Update, which shows the modal thread has stopped.
    EXPECT_EQ(engine->modalFrames.load(), frames);
}

TEST_F(MainWindowFixture, EngineRendersIntoTheWindowAndTheFrameReadsBack)
{
    struct Drawing : test::FakeEngine {
        CMainWindow* window = nullptr;
        void Render() override
        {
            const int w = window->GetHandle()->ClientWidth();
            const int h = window->GetHandle()->ClientHeight();
            // Four bytes per pixel, with the fourth left at 0. The pitch passed to Present is w*4.
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4));
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = 0x30;
                pixels[i + 1] = 0x20;
                pixels[i + 2] = 0x10;
            }
            window->GetHandle()->Present(pixels.data(), w, h, w * 4);
        }
    };
    auto drawing = std::make_shared<Drawing>();
    drawing->exitAfterUpdates = 1;
    // The lambda hands the new window to the engine so that Render can reach its handle.
    window = std::make_unique<CMainWindow>([drawing](CMainWindow& w) {
        drawing->window = &w;
        return drawing;
    });
    ASSERT_FALSE(window->Create(CWindow::kCentred, CWindow::kCentred, 64, 48, "Solvane", "", kStyle, 1, nullptr));
    window->Run();
    std::vector<std::uint8_t> frame;
    int w = 0;
    int h = 0;
    ASSERT_FALSE(window->GetHandle()->ReadPresentedFrame(frame, w, h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    EXPECT_EQ(frame[0], 0x30);
    EXPECT_EQ(frame[1], 0x20);
    EXPECT_EQ(frame[2], 0x10);
    // For 64x48 this is 64*48*4-2 = 12286. The last pixel starts at 12284, so this is its third
    // byte, 0x10.
    EXPECT_EQ(frame[static_cast<std::size_t>(w * h * 4 - 2)], 0x10);
}

}  // namespace
}  // namespace solvane
