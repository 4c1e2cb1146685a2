/*
 * Tests the easing curves and the tween objects built on them. EaseValue maps an ease code,
 * elapsed time, start value, change and duration to a value. EaseCodeFromName turns exact script
 * names into codes, and anything unknown gives linear. TTween writes eased values through a setter
 * on each Update(now). The first Update fixes its start time, each later call returns true once
 * the run is over, and delay, loops, yoyo legs, Finish and Stop shape what gets written. The tween
 * table gives each registered tween an increasing id and updates all of them once per frame. It
 * drops finished or stopped tweens at the next pass, and CTweenQueue runs its tweens one after
 * another as a single entry.
 */
#include "base/TTween.h"
#include "base/CTweenQueue.h"
#include "base/EaseCode.h"
#include "base/TweenTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace solvane {
namespace {

struct EaseCase {
    int ease;
    double t;
    double expected;  // worked by hand for a change from 0 to 100 over 1000 ms
};

TEST(EaseCurveTest, EveryFamilyAtChosenTimes)
{
    // Codes 0, 31 and -1 all give the linear value t / 10. Among the curves, quad in at 250 ms
    // gives 100 * 0.25^2 = 6.25, and quad out gives 100 * (1 - 0.75^2) = 43.75.
    const EaseCase cases[] = {
        EaseCase{0, 550, 55.0},
        EaseCase{31, 550, 55.0},
        EaseCase{-1, 250, 25.0},
        // quad
        EaseCase{1, 250, 6.25},
        EaseCase{2, 250, 43.75},
        EaseCase{3, 250, 12.5},
        EaseCase{3, 750, 87.5},
        // cubic
        EaseCase{4, 500, 12.5},
        EaseCase{5, 500, 87.5},
        EaseCase{6, 250, 6.25},
        EaseCase{6, 750, 93.75},
        // quart
        EaseCase{7, 500, 6.25},
        EaseCase{8, 500, 93.75},
        EaseCase{9, 250, 3.125},
        EaseCase{9, 750, 96.875},
        // quint
        EaseCase{10, 500, 3.125},
        EaseCase{11, 500, 96.875},
        EaseCase{12, 250, 1.5625},
        EaseCase{12, 750, 98.4375},
        // expo, with the exact ends
        EaseCase{13, 0, 0.0},
        EaseCase{13, 500, 3.125},
        EaseCase{14, 500, 96.875},
        EaseCase{14, 1000, 100.0},
        EaseCase{15, 0, 0.0},
        EaseCase{15, 250, 1.5625},
        EaseCase{15, 750, 98.4375},
        EaseCase{15, 1000, 100.0},
        // circ: sqrt(0.84) = 0.9165151, sqrt(0.75) = 0.8660254
        EaseCase{16, 400, 8.3484861},
        EaseCase{17, 600, 91.6515139},
        EaseCase{18, 250, 6.6987298},
        EaseCase{18, 750, 93.3012702},
        // sine: cos(pi/3) = 0.5, sin(pi/6) = 0.5
        EaseCase{19, 666.6666667, 50.0},
        EaseCase{20, 333.3333333, 50.0},
        EaseCase{21, 500, 50.0},
        // back, s = 1.70158: 25 * (2.70158/2 - 1.70158) = -8.769750
        EaseCase{22, 500, -8.7697501},
        EaseCase{23, 500, 108.7697501},
        // back in-out, s = 1.70158 * 1.525 = 2.5949095: 12.5 * (3.5949095/2 - 2.5949095)
        EaseCase{24, 250, -9.9681847},
        // elastic: a = 100, p = 300, s = 75; 2^-5 * sin(30 deg or 150 deg) = 1/64
        EaseCase{25, 0, 0.0},
        EaseCase{25, 1000, 100.0},
        EaseCase{25, 500, -1.5625},
        EaseCase{26, 500, 101.5625},
        EaseCase{26, 1000, 100.0},
        // elastic in-out: p = 450, s = 112.5; -0.5 * 3.125 * sin(-130 deg) = 1.1969444
        EaseCase{27, 250, 1.1969444},
        EaseCase{27, 1000, 100.0},
        // bounce: B(500) = 100 * (7.5625 * (0.5 - 1.5/2.75)^2 + 0.75) = 76.5625
        EaseCase{29, 500, 76.5625},
        EaseCase{28, 500, 23.4375},
        EaseCase{30, 250, 11.71875},
        EaseCase{30, 750, 88.28125},
        EaseCase{29, 200, 30.25},
        EaseCase{29, 1000, 100.0},
    };
    for (const EaseCase& c : cases) {
        // The tolerance of 1e-4 covers the seven-digit hand-worked values.
        EXPECT_NEAR(EaseValue(c.ease, c.t, 0.0, 100.0, 1000.0, 0.0, 0.0), c.expected, 1e-4)
            << "ease " << c.ease << " at t=" << c.t;
    }
}

TEST(EaseCurveTest, ChangeIsAddedToStartValue)
{
    // quad in from 40 to 20: 40 - 20 * 0.25^2
    EXPECT_DOUBLE_EQ(EaseValue(EaseInQuad, 250, 40.0, -20.0, 1000.0, 0.0, 0.0), 38.75);
}

// Records every value the tween writes.
template <typename T>
struct Recorder {
    std::vector<T> values;
    // The lambda captures this, so the Recorder must outlive every tween that holds the setter.
    std::function<void(T)> Setter()
    {
        return [this](T v) { values.push_back(v); };
    }
};

TEST(EaseCurveTest, ScriptNamesGiveTheirCodesExactly)
{
    // Matching is exact and case-sensitive: a capitalised or truncated name gives linear, just as
    // an unknown or empty one does.
    const std::pair<const char*, int> cases[] = {
        {"easein_quad", EaseInQuad},   {"easeout_cubic", EaseOutCubic},
        {"easeout_back", EaseOutBack}, {"easeinout_bounce", EaseInOutBounce},
        {"EaseIn_Quad", EaseLinear},   {"easein_", EaseLinear},
        {"none", EaseLinear},          {"", EaseLinear},
    };
    for (const auto& [name, code] : cases) {
        EXPECT_EQ(EaseCodeFromName(name), code) << name;
    }
}

TEST(TTweenTest, IntTruncatesAndFloatKeepsFraction)
{
    Recorder<int> ints;
    Recorder<float> floats;
    TTween<int> a(ints.Setter(), 0, 10, 1000, 0);
    TTween<float> b(floats.Setter(), 0.0f, 10.0f, 1000, 0);
    a.ease = 31;  // out of range: linear
    // Both tweens run from 0 to 10 over 1000 ms. At 550 ms linear gives 5.5, which the int tween
    // truncates to 5, and the float tween's default ease gives the same linear 5.5.
    for (std::uint32_t now : {1000u, 1550u}) {
        a.Update(now);
        b.Update(now);
    }
    EXPECT_EQ(ints.values, (std::vector<int>{0, 5}));
    EXPECT_EQ(floats.values, (std::vector<float>{0.0f, 5.5f}));
}

TEST(TTweenTest, NegativeIntValuesTruncateTowardZero)
{
    Recorder<int> r;
    TTween<int> t(r.Setter(), 0, -10, 1000, 0);
    t.Update(1000);
    t.Update(1550);
    // Linear gives -5.5 at 550 ms, and conversion to int truncates toward zero, giving -5 rather
    // than -6.
    EXPECT_EQ(r.values.back(), -5);
}

TEST(TTweenTest, DelayWritesStartValueUpToStartTime)
{
    Recorder<int> r;
    TTween<int> t(r.Setter(), 10, 20, 100, 300);
    const std::vector<std::uint32_t> frames = {1000, 1200, 1300, 1350, 1400};
    std::vector<bool> finished;
    for (std::uint32_t now : frames) {
        finished.push_back(t.Update(now));
    }
    // The first Update at 1000 sets the start to 1300 after the 300 ms delay. At 1350, half of the
    // 100 ms has passed, giving 15, and at 1400 the end value 20 is written and Update returns
    // true.
    EXPECT_EQ(r.values, (std::vector<int>{10, 10, 10, 15, 20}));
    EXPECT_EQ(finished, (std::vector<bool>{false, false, false, false, true}));
}

TEST(TTweenTest, ZeroDurationWritesFromThenToWithCallback)
{
    Recorder<int> r;
    int calls = 0;
    TTween<int> t(r.Setter(), 3, 7, 0, 0);
    t.SetOnFinished([&] { ++calls; });
    // With zero duration the first Update writes the start value and is not yet finished. The next
    // one writes the end value and runs the callback once, and later updates report finished
    // without calling it again.
    EXPECT_FALSE(t.Update(500));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(t.Update(516));
    EXPECT_EQ(r.values, (std::vector<int>{3, 7}));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(t.Update(532));
    EXPECT_EQ(calls, 1);
}

TEST(TTweenTest, LoopsRunBeforeYoyoAndEndOnFrom)
{
    // Two loops and one yoyo: three legs 0 -> 100, then one leg back.
    Recorder<int> r;
    TTween<int> t(r.Setter(), 0, 100, 100, 0);
    t.loopCount = 2;
    t.yoyoCount = 1;
    std::vector<int> atQuarter;
    t.Update(1000);  // start 1000, end 1100
    for (std::uint32_t leg = 0; leg < 4; ++leg) {
        const std::uint32_t start = 1000 + leg * 100;
        t.Update(start + 25);
        atQuarter.push_back(r.values.back());
        // A boundary starts the next leg without writing the end value; the last one ends the run.
        EXPECT_EQ(t.Update(start + 100), leg == 3) << "leg " << leg;
    }
    // The fourth leg runs reversed from 100 to 0, so a quarter of the way through it reads 75.
    EXPECT_EQ(atQuarter, (std::vector<int>{25, 25, 25, 75}));
    EXPECT_TRUE(t.reversed);
    EXPECT_TRUE(t.done);
    EXPECT_EQ(r.values.back(), 0);
}

TEST(TTweenTest, LateFrameCarriesIntoNextLegUnlessAWholeLegWasMissed)
{
    struct Case {
        std::uint32_t lateBy;
        int expected;
    };
    // With endless loops, a frame 30 ms past the leg end lands 30 ms into the next leg. When the
    // frame is 150 ms late the next leg has also passed, so a new leg starts at that frame and
    // writes 0. loopCount stays -1 either way.
    for (const Case& c : {Case{30, 30}, Case{150, 0}}) {
        Recorder<int> r;
        TTween<int> t(r.Setter(), 0, 100, 100, 0);
        t.loopCount = -1;
        t.Update(1000);
        t.Update(1100 + c.lateBy);
        EXPECT_EQ(r.values.back(), c.expected) << "late by " << c.lateBy;
        EXPECT_EQ(t.loopCount, -1);
    }
}

TEST(TTweenTest, LoopDelayWritesStartValueWhileWaiting)
{
    Recorder<int> r;
    TTween<int> t(r.Setter(), 0, 100, 100, 0);
    t.yoyoCount = 1;
    t.loopDelay = 50;
    t.Update(1000);
    t.Update(1100);  // next leg starts at 1150 with from and to swapped
    EXPECT_EQ(r.values.back(), 100);
    t.Update(1150);
    EXPECT_EQ(r.values.back(), 100);
    t.Update(1200);
    // The swapped leg runs from 100 to 0 over 1150 to 1250, so halfway, at 1200, it reads 50.
    EXPECT_EQ(r.values.back(), 50);
}

TEST(TTweenTest, FinishWritesTheValueTheRunWouldEndOn)
{
    struct Case {
        int yoyo;
        int expected;
    };
    // An odd yoyo count ends the run on the from value, while an even count or -1 ends on the to
    // value. The second Finish writes nothing more and runs no second callback.
    for (const Case& c : {Case{0, 100}, Case{1, 0}, Case{2, 100}, Case{3, 0}, Case{-1, 100}}) {
        Recorder<int> r;
        int calls = 0;
        TTween<int> t(r.Setter(), 0, 100, 1000, 0);
        t.yoyoCount = c.yoyo;
        t.SetOnFinished([&] { ++calls; });
        t.Finish();
        t.Finish();
        EXPECT_EQ(r.values, std::vector<int>{c.expected}) << "yoyo " << c.yoyo;
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(t.Update(5000));
    }
}

TEST(TTweenTest, StopWritesNothingAndRunsNoCallback)
{
    Recorder<int> r;
    bool called = false;
    TTween<int> t(r.Setter(), 0, 100, 1000, 0);
    t.SetOnFinished([&] { called = true; });
    t.Stop();
    // After Stop, Update reports finished, and a later Finish neither writes a value nor runs the
    // callback.
    EXPECT_TRUE(t.Update(10));
    t.Finish();
    EXPECT_TRUE(r.values.empty());
    EXPECT_FALSE(called);
}

class TweenTableTest : public ::testing::Test {
protected:
    // The table is shared by all tests, so it is cleared after each one.
    void TearDown() override { ClearTweenTable(); }
};

TEST_F(TweenTableTest, IdsCountUpAndStoppedTweenIsFoundUntilNextPass)
{
    Recorder<int> r;
    const int a = RegisterTween(std::make_unique<TTween<int>>(r.Setter(), 0, 1, 100, 0));
    const int b = RegisterTween(std::make_unique<TTween<int>>(r.Setter(), 0, 1, 100, 0));
    EXPECT_GT(a, 0);
    EXPECT_EQ(b, a + 1);
    ITween* found = FindTweenById(a);
    ASSERT_NE(found, nullptr);
    found->Stop();
    // A stopped tween stays findable until the next pass removes it.
    EXPECT_EQ(FindTweenById(a), found);
    UpdateAllTweens(1000);
    EXPECT_EQ(FindTweenById(a), nullptr);
    EXPECT_NE(FindTweenById(b), nullptr);
    // Id 0 is never given out, so looking it up finds nothing.
    EXPECT_EQ(FindTweenById(0), nullptr);
    FinishTweenById(12345);  // nothing there: no effect
}

TEST_F(TweenTableTest, TweenRegisteredDuringPassStartsWithNextFrame)
{
    Recorder<int> first;
    Recorder<int> second;
    int secondId = 0;
    auto tween = std::make_unique<TTween<int>>(first.Setter(), 0, 10, 0, 0);
    tween->SetOnFinished(
        [&] { secondId = RegisterTween(std::make_unique<TTween<int>>(second.Setter(), 50, 60, 100, 0)); });
    RegisterTween(std::move(tween));
    // The first tween has zero duration, so it writes its start now and its end on the next frame,
    // where its callback registers the second tween.
    UpdateAllTweens(1000);  // writes 0
    UpdateAllTweens(1016);  // writes 10 and registers the second
    ASSERT_NE(secondId, 0);
    EXPECT_NE(FindTweenById(secondId), nullptr);
    // A tween registered during a pass is not updated in that pass.
    EXPECT_TRUE(second.values.empty());
    UpdateAllTweens(1032);  // first update: start time 1032
    UpdateAllTweens(1082);
    // The second tween starts at 1032, so at 1082 it is halfway from 50 to 60, giving 55.
    EXPECT_EQ(second.values, (std::vector<int>{50, 55}));
}

TEST_F(TweenTableTest, QueueRunsTweensInOrderAndPassesSeveralInOneFrame)
{
    std::vector<std::string> log;
    auto queue = std::make_unique<CTweenQueue>();
    auto make = [&log](const std::string& name, int duration) {
        auto t = std::make_unique<TTween<int>>([&log, name](int v) { log.push_back(name + std::to_string(v)); }, 0, 100,
                                               duration, 0);
        return t;
    };
    queue->Push(make("a", 0));
    queue->Push(make("b", 0));
    queue->Push(make("c", 100));
    const int id = RegisterTween(std::move(queue));
    UpdateAllTweens(1000);  // a writes its start
    UpdateAllTweens(1016);  // a ends; b starts at 1016 and writes its start
    UpdateAllTweens(1032);  // b ends; c starts at 1032
    UpdateAllTweens(1082);
    // A tween that ends in a frame hands that frame's time to the next one, which writes its start
    // at once. At 1082, c is halfway through its 100 ms and writes 50.
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "a100", "b0", "b100", "c0", "c50"}));
    // The queue stays registered while c is still running.
    EXPECT_NE(FindTweenById(id), nullptr);
}

TEST_F(TweenTableTest, FinishingQueueRunsRemainingEndValuesInOrder)
{
    std::vector<std::string> log;
    auto queue = std::make_unique<CTweenQueue>();
    for (const char* name : {"x", "y"}) {
        auto t = std::make_unique<TTween<int>>([&log, name](int v) { log.push_back(name + std::to_string(v)); }, 0, 100,
                                               1000, 0);
        t->SetOnFinished([&log, name] { log.push_back(std::string(name) + "!"); });
        queue->Push(std::move(t));
    }
    const int id = RegisterTween(std::move(queue));
    FinishTweenById(id);
    // Finishing a queue finishes each remaining tween in order, so each writes its end value and
    // runs its callback before the next one does.
    EXPECT_EQ(log, (std::vector<std::string>{"x100", "x!", "y100", "y!"}));
    UpdateAllTweens(1000);
    EXPECT_EQ(FindTweenById(id), nullptr);
}

TEST_F(TweenTableTest, StoppedQueueAndClearedTableRunNoCallbacks)
{
    std::vector<std::string> log;
    auto queue = std::make_unique<CTweenQueue>();
    auto t = std::make_unique<TTween<int>>([&log](int v) { log.push_back(std::to_string(v)); }, 0, 100, 1000, 0);
    t->SetOnFinished([&log] { log.push_back("done"); });
    queue->Push(std::move(t));
    const int stopped = RegisterTween(std::move(queue));
    FindTweenById(stopped)->Stop();
    UpdateAllTweens(1000);
    // Stopping the queue removes it at the next pass without writing values or running its tweens'
    // callbacks.
    EXPECT_EQ(FindTweenById(stopped), nullptr);

    auto kept = std::make_unique<TTween<int>>([&log](int v) { log.push_back(std::to_string(v)); }, 0, 100, 1000, 0);
    kept->SetOnFinished([&log] { log.push_back("done"); });
    const int id = RegisterTween(std::move(kept));
    ClearTweenTable();
    EXPECT_EQ(FindTweenById(id), nullptr);
    // Clearing the table drops the kept tween without writing its values or running its callback
    // either.
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace solvane
