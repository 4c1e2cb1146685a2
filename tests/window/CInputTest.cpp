/*
 * Tests CInput, which turns polled device state and injected keys into one KeyState per code each
 * frame. The fake devices stand in for the platform: tests set their keys, cursor, foreground flag
 * and joystick before calling Update(now). GetState, IsPush, IsDown, IsDecide and the edge queries
 * then answer for that frame. Times are in milliseconds, and a frame is 16 ms apart in these
 * tests.
 */
#include "window/CInput.h"

#include "support/FakeInputDevices.h"

#include <gtest/gtest.h>

#include <vector>

namespace solvane {
namespace {

struct InputFixture : ::testing::Test {
    // Shared with the CInput, so tests can change the fake after the CInput already holds it.
    std::shared_ptr<test::FakeInputDevices> devices = std::make_shared<test::FakeInputDevices>();
    // Declared after devices, so members initialise in that order and the fake exists when the
    // CInput is built.
    CInput input{1, devices};

    std::vector<KeyState> Frames(int code, int count, std::uint32_t start = 0)
    {
        std::vector<KeyState> states;
        for (int i = 0; i < count; ++i) {
            // One Update per reading, 16 ms apart from start.
            input.Update(start + static_cast<std::uint32_t>(i) * 16u);
            states.push_back(input.GetState(code));
        }
        return states;
    }
};

TEST_F(InputFixture, FirstInputBecomesCurrent)
{
    // The first CInput made becomes CurrentInput; a later one leaves it unchanged.
    EXPECT_EQ(CurrentInput, &input);
    CInput second(2, devices);
    EXPECT_EQ(CurrentInput, &input);
}

TEST_F(InputFixture, HeldKeyRepeatsAfterTheDelayAndReleases)
{
    struct Step {
        std::uint32_t now;
        bool down;
        KeyState state;
        bool push;
    };
    // Pressed at 1000; 1500 is exactly the delay (not past it), 1501 is past it.
    const Step steps[] = {{1000, true, KeyPressed, true},   {1016, true, KeyHeld, false},
                          {1500, true, KeyHeld, false},     {1501, true, KeyRepeating, true},
                          {1517, true, KeyRepeating, true}, {1533, false, KeyReleased, false},
                          {1549, false, KeyUp, false}};
    // IsPush is true on the press and on every repeat frame, and IsUpEdge only on the KeyReleased
    // frame.
    for (const Step& step : steps) {
        devices->keys['A'] = step.down;
        input.Update(step.now);
        EXPECT_EQ(input.GetState('A'), step.state) << step.now;
        EXPECT_EQ(input.IsPush('A'), step.push) << step.now;
        EXPECT_EQ(input.IsUpEdge('A'), step.state == KeyReleased) << step.now;
    }
}

TEST_F(InputFixture, InjectedKeysFollowTheirQueues)
{
    input.SetKey(InputKey::LeftButton, true);
    input.SetKey(InputKey::LeftButton, false);  // press and release in one frame still give both edges
    input.Update(0);
    // On the first frame the button reads as down, but IsDecide waits for the release frame that
    // follows.
    EXPECT_TRUE(input.IsDown(InputKey::LeftButton));
    EXPECT_FALSE(input.IsDecide(InputKey::LeftButton));
    input.Update(16);
    EXPECT_EQ(input.GetState(InputKey::LeftButton), KeyReleased);
    EXPECT_TRUE(input.IsDecide(InputKey::LeftButton));
    // With the queue empty and no device press, the button reads KeyUp.
    EXPECT_EQ(Frames(InputKey::LeftButton, 1, 32), (std::vector<KeyState>{KeyUp}));

    input.SetKey(InputKey::TwoFingerTouch, true);
    // A lone SetKey(true) keeps the key held across frames until it is released.
    EXPECT_EQ(Frames(InputKey::TwoFingerTouch, 4), (std::vector<KeyState>{KeyPressed, KeyHeld, KeyHeld, KeyHeld}));
    input.ReleaseKey(InputKey::TwoFingerTouch);
    // ReleaseKey goes straight to KeyUp, with no KeyReleased frame.
    EXPECT_EQ(Frames(InputKey::TwoFingerTouch, 2), (std::vector<KeyState>{KeyUp, KeyUp}));

    input.PulseKey(InputKey::LongPress);
    // PulseKey gives one pressed frame, then one released frame.
    EXPECT_EQ(Frames(InputKey::LongPress, 4), (std::vector<KeyState>{KeyPressed, KeyReleased, KeyUp, KeyUp}));

    // A physically held key is not polled while injected states are queued; once the queue
    // has run out, polling takes over again.
    devices->keys[200] = true;
    input.SetKey(200, true);
    input.SetKey(200, false);
    // The two queued states play out first; then polling sees the held key as a fresh press, then
    // held.
    EXPECT_EQ(Frames(200, 4), (std::vector<KeyState>{KeyPressed, KeyReleased, KeyPressed, KeyHeld}));
}

TEST_F(InputFixture, WheelNotchesAreCountedAndTakenOnePerQuery)
{
    // 120 is one notch.
    input.AddWheelDelta(120);
    input.Update(0);
    input.Update(16);  // unqueried, the notch stays pending
    EXPECT_TRUE(input.IsDown(InputKey::WheelUp));
    // The first query consumed the notch, so a second query in the same frame finds none.
    EXPECT_FALSE(input.IsDown(InputKey::WheelUp));

    // A touchpad's fractions add up to one notch; a turn back starts counting afresh.
    input.AddWheelDelta(50);
    input.AddWheelDelta(50);
    input.Update(32);
    // 50 + 50 = 100, still short of 120.
    EXPECT_FALSE(input.IsDown(InputKey::WheelUp));
    // The turn back to -30 discards the 100, and the following +40 starts again at 40.
    input.AddWheelDelta(-30);
    input.AddWheelDelta(40);
    input.Update(48);
    EXPECT_FALSE(input.IsDown(InputKey::WheelUp));
    input.AddWheelDelta(80);
    input.Update(64);
    // 40 + 80 = 120, one full notch.
    EXPECT_TRUE(input.IsDown(InputKey::WheelUp));

    // A fast spin of three notches in one event gives three notches, one per frame.
    input.AddWheelDelta(-360);
    int notches = 0;
    for (int frame = 0; frame < 5; ++frame) {
        input.Update(80 + static_cast<std::uint32_t>(frame) * 16u);
        EXPECT_FALSE(input.IsUpEdge(InputKey::WheelDown));
        notches += input.IsDownEdge(InputKey::WheelDown) ? 1 : 0;
    }
    EXPECT_EQ(notches, 3);
}

TEST_F(InputFixture, NothingAnswersWhileAnotherWindowIsInFront)
{
    devices->keys['A'] = true;
    input.Update(0);
    devices->foreground = false;
    // No Update follows, yet the held key stops answering once the window loses the foreground,
    // and the mouse reads -1.
    EXPECT_FALSE(input.IsDown('A'));
    EXPECT_EQ(input.GetMousePointInt().GetX(), -1);
    EXPECT_EQ(input.GetMousePoint().GetY(), -1.0f);
}

TEST_F(InputFixture, ClickOutsideTheClientAreaDoesNotCount)
{
    devices->keys[InputKey::LeftButton] = true;
    // 641 is past the 640-wide client area, while 640 itself still counts.
    devices->cursorX = 641;
    input.Update(0);
    EXPECT_FALSE(input.IsDown(InputKey::LeftButton));
    devices->cursorX = 640;  // right edge included
    input.Update(16);
    EXPECT_TRUE(input.IsDown(InputKey::LeftButton));
}

TEST_F(InputFixture, MousePointUsesScaleAndOffset)
{
    input.SetMouseScale(2.0f);
    input.SetMouseOffset(10.0f, 20.0f);
    devices->cursorX = 60;
    devices->cursorY = 70;
    input.Update(0);
    // (60 - 10) * 2 and (70 - 20) * 2 both give 100.
    EXPECT_EQ(input.GetMousePoint().GetX(), 100.0f);
    EXPECT_EQ(input.GetMousePoint().GetY(), 100.0f);
    TRect<float> rect;
    rect.SetLeft(100.0f);
    rect.SetTop(0.0f);
    rect.SetWidth(1.0f);
    rect.SetHeight(101.0f);
    EXPECT_TRUE(input.IsMouseInRect(rect));  // edges included
}

TEST(CInputPadTest, ButtonsAxesAndHatsBecomeCodes)
{
    auto devices = std::make_shared<test::FakeInputDevices>();
    // Set before the CInput is built.
    devices->joystick = true;
    CInput input(1, devices);
    struct Case {
        const char* name;
        platform::JoystickState state;
        std::vector<int> active;
    };
    std::vector<Case> cases;
    {
        // Each case lists every code expected to show a down edge for its state, and no other.
        Case c{"button 3", {}, {259}};
        c.state.buttons[3] = true;
        cases.push_back(c);
    }
    {
        Case c{"X left, Rz right, slider 1 at +500", {}, {288, 299, 303}};
        c.state.axes[0] = -600;
        c.state.axes[5] = 999;
        c.state.axes[7] = 500;
        // Axis 1 at -499 is not expected to produce a code, unlike axis 0 at -600.
        c.state.axes[1] = -499;
        cases.push_back(c);
    }
    {
        Case c{"hat 0 north-east counts as right", {}, {306}};
        c.state.hats[0] = 4500;
        cases.push_back(c);
    }
    {
        Case c{"hat 1 at 31500 counts as up", {}, {309}};
        c.state.hats[1] = 31500;
        cases.push_back(c);
    }
    std::uint32_t now = 0;
    for (const Case& c : cases) {
        // Two empty frames release every code first, so any down edge below belongs to this case
        // alone.
        devices->joy = platform::JoystickState{};
        input.Update(now += 16);  // everything released
        input.Update(now += 16);
        devices->joy = c.state;
        input.Update(now += 16);
        std::vector<int> active;
        // Scans every code from PadButton up to, but not including, Count.
        for (int code = InputKey::PadButton; code < InputKey::Count; ++code) {
            if (input.IsDownEdge(code)) {
                active.push_back(code);
            }
        }
        EXPECT_EQ(active, c.active) << c.name;
    }
    // Count itself is past the last code and answers false.
    EXPECT_FALSE(input.IsDown(InputKey::Count));
}

}  // namespace
}  // namespace solvane
