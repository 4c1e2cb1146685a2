#include "window/CFps.h"

#include <gtest/gtest.h>

#include <vector>

namespace solvane {
namespace {

// A clock that only moves when the pacer sleeps or the test says so.
struct FakeClock {
    std::uint32_t now = 0;
    std::vector<std::uint32_t> sleeps;

    void Attach(CFps& fps)
    {
        fps.SetClock([this] { return now; },
                     [this](std::uint32_t ms) {
                         sleeps.push_back(ms);
                         now += ms;
                     });
    }
};

TEST(CFpsTest, FirstWaitAnchorsAndLaterWaitsCarryTheFraction)
{
    FakeClock clock;
    CFps fps;
    clock.Attach(fps);
    clock.now = 1000;
    fps.Wait();
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(fps.GetNow(), 1000u);

    // Targets 1016.67 and 1033.33: sleeps of 11 (from 1005) and 13 (from 1020).
    clock.now = 1005;
    fps.Wait();
    clock.now = 1020;
    fps.Wait();
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{11, 13}));
    EXPECT_EQ(fps.GetNow(), 1033u);
    // Sixty more frames end at the target 2033.33 without drift (float rounding may cost 1 ms).
    for (int i = 0; i < 60; ++i) {
        fps.Wait();
        EXPECT_FALSE(fps.IsSkipDraw());
    }
    EXPECT_GE(fps.GetNow(), 2032u);
    EXPECT_LE(fps.GetNow(), 2033u);
}

TEST(CFpsTest, LateFrameSkipsItsDrawAndKeepsTheNextTarget)
{
    FakeClock clock;
    CFps fps;
    clock.Attach(fps);
    clock.now = 100;
    fps.Wait();
    clock.now = 120;  // target was 116.67
    fps.Wait();
    EXPECT_TRUE(fps.IsSkipDraw());
    EXPECT_TRUE(clock.sleeps.empty());
    clock.now = 125;  // next target 133.33: sleep 8
    fps.Wait();
    EXPECT_FALSE(fps.IsSkipDraw());
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{8}));
    EXPECT_EQ(fps.GetNow(), 133u);
}

TEST(CFpsTest, EveryFrameLateStillDrawsEveryOtherFrame)
{
    FakeClock clock;
    CFps fps;
    clock.Attach(fps);
    clock.now = 100;
    fps.Wait();
    // Updates of 20 ms: 50 frames a second, never on time. Drawing must go on at a steady
    // rate instead of stopping until the one-second re-anchoring.
    int drawn = 0;
    int skippedInARow = 0;
    int longestSkipRun = 0;
    for (int frame = 0; frame < 150; ++frame) {
        clock.now += 20;
        fps.Wait();
        if (fps.IsSkipDraw()) {
            longestSkipRun = std::max(longestSkipRun, ++skippedInARow);
        } else {
            ++drawn;
            skippedInARow = 0;
        }
    }
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(longestSkipRun, 1);
    EXPECT_GE(drawn, 75);
}

TEST(CFpsTest, StallReanchorsWithoutCatchUpFrames)
{
    FakeClock clock;
    CFps fps;
    clock.Attach(fps);
    clock.now = 100;
    fps.Wait();
    clock.now = 5100;  // a five-second message box
    fps.Wait();
    EXPECT_FALSE(fps.IsSkipDraw());
    EXPECT_TRUE(clock.sleeps.empty());
    clock.now = 5105;
    fps.Wait();
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{11}));
}

TEST(CFpsTest, ClockWrapDoesNotDisturbTheCadence)
{
    FakeClock clock;
    CFps fps;
    clock.Attach(fps);
    clock.now = 0xFFFFFFF8u;
    fps.Wait();
    clock.now = 0xFFFFFFFAu;  // target 0xFFFFFFF8 + 16.67 = 8.67 after the wrap: sleep 14
    fps.Wait();
    EXPECT_EQ(fps.GetNow(), 8u);
    clock.now = 10;  // target 25.33: sleep 15
    fps.Wait();
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{14, 15}));
    EXPECT_EQ(fps.GetNow(), 25u);
}

TEST(CFpsTest, FastForwardNeverWaitsAndReanchorsAfterwards)
{
    FakeClock clock;
    CFps fps;
    clock.Attach(fps);
    clock.now = 100;
    fps.Wait();
    fps.SetFastForward(true);
    for (int i = 0; i < 3; ++i) {
        clock.now += 1;
        fps.Wait();
        EXPECT_FALSE(fps.IsSkipDraw());
    }
    fps.SetFastForward(false);
    clock.now = 200;
    fps.Wait();  // anchors again
    clock.now = 202;
    fps.Wait();
    EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{14}));
}

}  // namespace
}  // namespace solvane
