/*
 * Tests for CSolvaneTouch feed finger events, through the window's WindowProc or through direct
 * OnTouch calls with their own timestamps, and read back the key states CInput reports. The
 * fixture installs a millisecond source that returns now, so the long-press check in touch.Update
 * sees the same clock as CInput, and each Frame runs that check before input.Update. The
 * expectations treat a tap as a left click, a long press and a flick as one-frame pulses of their
 * own codes, and two or three fingers as held codes.
 */
#include "window/CSolvaneTouch.h"
#include "platform/Clock.h"
#include "window/CInput.h"
#include "window/CWindow.h"

#include "support/FakeInputDevices.h"

#include <gtest/gtest.h>

#include <vector>

namespace solvane {
namespace {

using Point = TPoint<std::int32_t>;

// A window without a platform window is enough to carry the touch object's handler.
struct TouchFixture : ::testing::Test {
    std::shared_ptr<test::FakeInputDevices> devices = std::make_shared<test::FakeInputDevices>();
    CInput input{1, devices};
    CWindow window;
    CSolvaneTouch touch{window};
    std::uint32_t now = 10000;

    TouchFixture()
    {
        // The touch object's clock reads now; the destructor hands back an empty source so later
        // tests do not see this fixture.
        platform::SetMillisecondsSource([this] { return now; });
    }
    ~TouchFixture() override { platform::SetMillisecondsSource({}); }

    // One engine frame: the touch object's long-press test, then the input.
    void Frame(std::uint32_t advance = 16)
    {
        now += advance;
        touch.Update();
        input.Update(now);
    }

    // Steps count frames and records one code's state after each.
    std::vector<KeyState> Frames(int code, int count)
    {
        std::vector<KeyState> states;
        for (int i = 0; i < count; ++i) {
            Frame();
            states.push_back(input.GetState(code));
        }
        return states;
    }

    void Finger(platform::EventKind kind, std::int64_t id, int x, int y)
    {
        platform::Event event;
        event.kind = kind;
        event.fingerId = id;
        event.x = x;
        event.y = y;
        EXPECT_FALSE(window.WindowProc(event));  // touch messages are consumed
    }
};

TEST_F(TouchFixture, TapIsALeftClickAtTheFinger)
{
    Finger(platform::EventKind::FingerDown, 5, 100, 50);
    Frame();
    // The first frame after the finger goes down shows the left button pressed with the pointer at
    // the finger.
    EXPECT_TRUE(input.IsDownEdge(InputKey::LeftButton));
    EXPECT_EQ(input.GetMousePointInt().GetX(), 100);
    EXPECT_EQ(input.GetMousePointInt().GetY(), 50);
    Finger(platform::EventKind::FingerMove, 5, 102, 51);
    Finger(platform::EventKind::FingerUp, 5, 102, 51);
    // The queued held state gives way.
    EXPECT_EQ(Frames(InputKey::LeftButton, 3), (std::vector<KeyState>{KeyReleased, KeyUp, KeyUp}));
    EXPECT_EQ(touch.GetTouchCount(), 0);
}

TEST_F(TouchFixture, LongPressPulses143WithoutAClick)
{
    touch.SetUseTouchHold(true);
    // Direct calls take their own timestamps; now starts at 10000.
    touch.OnTouchDown(1, Point(200, 200), now);
    touch.OnTouchMove(1, Point(208, 195), now + 100);  // within 10 pixels of the start
    std::vector<KeyState> left;
    std::vector<KeyState> press;
    Frame(1000);  // 1000 ms is not yet more than 1000
    left.push_back(input.GetState(InputKey::LeftButton));
    press.push_back(input.GetState(InputKey::LongPress));
    for (int i = 0; i < 3; ++i) {
        Frame(1);
        left.push_back(input.GetState(InputKey::LeftButton));
        press.push_back(input.GetState(InputKey::LongPress));
    }
    // The long press at 1001 ms cancels the click: the left button goes to up without a released
    // state while LongPress pulses.
    EXPECT_EQ(left, (std::vector<KeyState>{KeyPressed, KeyUp, KeyUp, KeyUp}));
    EXPECT_EQ(press, (std::vector<KeyState>{KeyUp, KeyPressed, KeyReleased, KeyUp}));
    touch.OnTouchUp(1, Point(208, 195), now);
    EXPECT_EQ(Frames(InputKey::LeftButton, 2), (std::vector<KeyState>{KeyUp, KeyUp}));
}

TEST_F(TouchFixture, MovedFingerIsNoLongPress)
{
    touch.SetUseTouchHold(true);
    touch.OnTouchDown(1, Point(200, 200), now);
    // Eleven pixels right is beyond the 10-pixel range, and coming back to the start does not
    // restore the long press, so the button stays held.
    touch.OnTouchMove(1, Point(211, 200), now + 10);
    touch.OnTouchMove(1, Point(200, 200), now + 20);
    Frame(2000);
    Frame();
    EXPECT_EQ(input.GetState(InputKey::LongPress), KeyUp);
    EXPECT_EQ(input.GetState(InputKey::LeftButton), KeyHeld);
}

TEST_F(TouchFixture, FlicksNeedMoreThanTheSensitivityWithinHalfASecond)
{
    struct Case {
        const char* name;
        int dx;
        int dy;
        std::uint32_t held;
        int flickCode;  // 0: a click instead
    };
    // 41 pixels is over the sensitivity and 40 is not; with equal offsets the vertical direction
    // wins; 500 ms held still flicks, 501 ms does not.
    const Case cases[] = {
        {"41 right", 41, 0, 300, InputKey::FlickRight},
        {"40 right is a click", 40, 0, 300, 0},
        {"50 up", 3, -50, 300, InputKey::FlickUp},
        {"45 down, 45 left counts as vertical", -45, 45, 300, InputKey::FlickDown},
        {"60 left", -60, 10, 500, InputKey::FlickLeft},
        {"released after 501 ms", 90, 0, 501, 0},
    };
    for (const Case& c : cases) {
        const std::uint32_t down = now;
        touch.OnTouchDown(1, Point(300, 300), down);
        touch.OnTouchMove(1, Point(300 + c.dx, 300 + c.dy), down + 10);
        // The release point (0, 0) does not count: the expected flicks follow the offset of the
        // last move.
        touch.OnTouchUp(1, Point(0, 0), down + c.held);
        std::vector<KeyState> flick;
        std::vector<KeyState> left;
        for (int i = 0; i < 4; ++i) {
            Frame();
            flick.push_back(c.flickCode != 0 ? input.GetState(c.flickCode) : KeyUp);
            left.push_back(input.GetState(InputKey::LeftButton));
        }
        if (c.flickCode != 0) {
            EXPECT_EQ(flick, (std::vector<KeyState>{KeyPressed, KeyReleased, KeyUp, KeyUp})) << c.name;
            EXPECT_EQ(left, (std::vector<KeyState>{KeyUp, KeyUp, KeyUp, KeyUp})) << c.name;
        } else {
            EXPECT_EQ(left, (std::vector<KeyState>{KeyPressed, KeyReleased, KeyUp, KeyUp})) << c.name;
        }
        // A long frame between cases lets every pulse finish and moves the clock well past the
        // case's timestamps.
        Frame(1000);
    }
}

TEST_F(TouchFixture, TwoAndThreeFingersHoldTheirCodes)
{
    touch.OnTouchDown(1, Point(10, 10), now);
    touch.OnTouchDown(2, Point(50, 10), now + 100);
    // A second finger 100 ms after the first gives a held two-finger code, with no left click and
    // the pointer at -1.
    EXPECT_EQ(Frames(InputKey::TwoFingerTouch, 2), (std::vector<KeyState>{KeyPressed, KeyHeld}));
    EXPECT_EQ(input.GetState(InputKey::LeftButton), KeyUp);
    EXPECT_EQ(input.GetMousePointInt().GetX(), -1);
    touch.OnTouchDown(3, Point(90, 10), now + 200);
    EXPECT_EQ(Frames(InputKey::ThreeFingerTouch, 2), (std::vector<KeyState>{KeyPressed, KeyHeld}));
    // The third finger replaces the two-finger code with the three-finger one.
    EXPECT_EQ(input.GetState(InputKey::TwoFingerTouch), KeyUp);
    touch.OnTouchUp(1, Point(), now);
    touch.OnTouchUp(2, Point(), now);
    touch.OnTouchUp(3, Point(), now);
    EXPECT_EQ(Frames(InputKey::ThreeFingerTouch, 2), (std::vector<KeyState>{KeyReleased, KeyUp}));
}

TEST_F(TouchFixture, LateSecondFingerKeepsTheOneFingerGesture)
{
    touch.OnTouchDown(1, Point(10, 10), now);
    // At 600 ms the second finger is too late to start a two-finger gesture, so the left button
    // stays held until both lift.
    touch.OnTouchDown(2, Point(50, 10), now + 600);
    EXPECT_EQ(Frames(InputKey::LeftButton, 2), (std::vector<KeyState>{KeyPressed, KeyHeld}));
    EXPECT_EQ(input.GetState(InputKey::TwoFingerTouch), KeyUp);
    touch.OnTouchUp(2, Point(), now);
    touch.OnTouchUp(1, Point(), now);
    EXPECT_EQ(Frames(InputKey::LeftButton, 2), (std::vector<KeyState>{KeyReleased, KeyUp}));
}

TEST_F(TouchFixture, MaxTouchesIgnoresFurtherFingersUntilTheGestureEnds)
{
    // With one touch allowed, the second finger is ignored until the long press ends the gesture,
    // after which a new finger is tracked next to the first.
    touch.SetMaxTouches(1);
    touch.SetUseTouchHold(true);
    touch.OnTouchDown(1, Point(10, 10), now);
    touch.OnTouchDown(2, Point(50, 10), now + 50);
    EXPECT_EQ(touch.GetTouchCount(), 1);
    Frame(1100);  // long press: the gesture count drops to 0
    touch.OnTouchDown(2, Point(50, 10), now);
    EXPECT_EQ(touch.GetTouchCount(), 2);
}

TEST_F(TouchFixture, SuspendedTouchTracksFingersButDrivesNoKeys)
{
    // Suspended, fingers are still counted, but the left button never leaves the up state.
    touch.SetSuspended(true);
    touch.OnTouchDown(1, Point(10, 10), now);
    EXPECT_EQ(touch.GetTouchCount(), 1);
    EXPECT_EQ(Frames(InputKey::LeftButton, 2), (std::vector<KeyState>{KeyUp, KeyUp}));
}

}  // namespace
}  // namespace solvane
