/*
 * Drives the trans and flip tags through a TweenGame and checks the engine state, the stage's
 * transition state, the rule mask and the captured pixels frame by frame. Most tests first put a
 * red layer on the fore page and a blue one on the back page, so the red and blue channels of a
 * pixel show how far the back page has been revealed. A transition holds the script until it ends,
 * so a debugprint placed after it appears in the log only in that frame. Times in the comments
 * count 16 ms per frame, with the transition's clock starting at frame 1.
 */
#include "engine/TweenTestGame.h"

#include "engine/CSolvaneVariables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace solvane {
namespace {

using test::Rgb;
using test::TweenGame;

// Colours are packed as 0xRRGGBB, the layout that ExpectBlend reads from Rgb's result: red in bits
// 16 to 23 and blue in the low byte.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

// A screen-filling red layer "bg" on the fore page and a blue one in its place on the back page.
void RedForeBlueBack(TweenGame& game)
{
    game.AddLayer("bg", kRed);
    // The Flip between the two AddLayer calls is what puts the layers on different pages: red ends
    // up on the fore page, and blue on the back page that a transition or flip brings forward.
    game.Stage().Flip();
    game.AddLayer("bg", kBlue);
}

// The blend of blue at coverage alpha (0..255) over red.
void ExpectBlend(ISurface& frame, int x, int y, double alpha, const std::string& where)
{
    const std::uint32_t pixel = Rgb(frame, x, y);
    // Pure blue over pure red keeps green at zero and splits the rest, so at alpha 127.5 both red
    // and blue read about 127.5; the tolerance of 2 absorbs rounding.
    EXPECT_NEAR(static_cast<double>(pixel >> 16), 255.0 - alpha, 2.0) << where;
    EXPECT_NEAR(static_cast<double>(pixel & 0xFF), alpha, 2.0) << where;
    EXPECT_EQ((pixel >> 8) & 0xFF, 0u) << where;
}

TEST(CSolvaneTransitionTagsTest, CrossFadeShowsTheBackPageByTheTweenedAlphaAndFlipsAtTheEnd)
{
    // type=1 is the cross-fade, and time is in milliseconds, so 256 ms runs from frame 1 to frame
    // 17.
    TweenGame game("[trans type=1 time=256]\n[debugprint level=1 data=done]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    RedForeBlueBack(game);
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), State::Transition);
    EXPECT_EQ(game.Stage().GetTransitionState(), CStage::kFadeTransition);
    EXPECT_EQ(Rgb(*game.CaptureFrame(), 5, 5), kRed);
    game.Step(9);  // frame 9: 128 ms of 256
    // 128 of 256 ms is half way, so the expected coverage is 255 * 0.5 = 127.5.
    ExpectBlend(*game.CaptureFrame(), 5, 5, 127.5, "half way");
    // The debugprint after trans has not run yet, because the transition still holds the script.
    EXPECT_EQ(game.Log(), "");
    game.Step(8);  // frame 17: the end
    EXPECT_EQ(game.LogLines(), std::vector<std::string>{"first.iet(2): done"});
    EXPECT_EQ(game.Stage().GetTransitionState(), CStage::kNoTransition);
    EXPECT_EQ(Rgb(*game.CaptureFrame(), 5, 5), kBlue);
}

TEST(CSolvaneTransitionTagsTest, RuleTransitionRevealsWhereTheRuleIsBelowTheStep)
{
    TweenGame game("[trans type=2 time=355 rule=rule.png vague=50]\n[debugprint level=1 data=done]\n[stop]\n");
    // Columns of rule values 0, 100 and 200.
    std::vector<std::uint8_t> rule;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) {
            rule.push_back(static_cast<std::uint8_t>(x < 10 ? 0 : x < 20 ? 100 : 200));
        }
    }
    game.WriteGrayPng("rule.png", 32, 24, rule);
    ASSERT_FALSE(game.Boot());
    RedForeBlueBack(game);
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), State::Transition);
    EXPECT_EQ(game.Stage().GetRuleVague(), 50);
    // vague=50 widens the step range to run from -50 to 255 + 50 = 305. Before any time has
    // passed, the step sits at -vague, below every rule value.
    EXPECT_EQ(game.Stage().GetRuleStep(), -50);
    // x = 15 lies in the middle band of columns 10 to 19, hence 100.
    EXPECT_EQ(game.Stage().GetRuleMask()->GetPixel({15, 3}).value_or(0), 100u);

    for (const int frames : {3, 8}) {
        game.Step(frames);  // frames 3 and 11: 32 and 160 ms of 355, from -50 to 305
        const int elapsed = 16 * (game.Frame() - 2);
        const int step = game.Stage().GetRuleStep();
        // The span of 355 equals time=355, so the step rises one rule value per ms: 32 ms gives
        // -18 and 160 ms gives 110.
        EXPECT_NEAR(step, -50 + 355 * elapsed / 355, 1);
        const auto frame = game.CaptureFrame();
        for (const int value : {0, 100, 200}) {
            // Revealed at or below step - vague, hidden at or above step + vague, soft between.
            const int low = step - 50;
            const int high = step + 50;
            // Traced at step 110: low is 60 and high is 160, so rule 0 is fully revealed (255),
            // rule 200 is hidden (0) and rule 100 gets floor(60 * 2.56) = 153.
            const double mask = value <= low ? 255.0 : value < high ? std::floor((high - value) * 256.0 / 100.0) : 0.0;
            // A mask value m becomes a blend alpha of floor(255 * (m + 1) / 256), so 255 stays
            // 255, 0 gives 0 and 153 gives 153.
            const double coverage = std::floor(255.0 * (mask + 1.0) / 256.0);
            // value / 10 + 2 picks x = 2, 12 and 22, one pixel inside each of the three column
            // bands.
            ExpectBlend(*frame, value / 10 + 2, 5, coverage,
                        "step " + std::to_string(step) + " rule " + std::to_string(value));
        }
    }
    game.Step(12);  // frame 23: 352 ms; frame 24: 368
    EXPECT_EQ(game.Log(), "");
    game.Step(2);
    EXPECT_EQ(game.LogLines(), std::vector<std::string>{"first.iet(2): done"});
    const auto frame = game.CaptureFrame();
    // x = 25 is in the rule-200 band, the last one revealed, so blue here means the whole back
    // page is showing.
    EXPECT_EQ(Rgb(*frame, 25, 5), kBlue);
    // The flip took the mask off the transition layer.
    EXPECT_EQ(game.Stage().GetTransitionLayer()->GetMask(), nullptr);
}

TEST(CSolvaneTransitionTagsTest, RuleImagesOfAnotherSizeAreTiledAndBadOnesReported)
{
    // The first three rule images are each reported with their tag: rgb.png is not grayscale,
    // missing.png cannot be read, and wide.png is one pixel wider than the 16384 limit. Only
    // tile.png, which is 4 by 2, becomes the mask.
    TweenGame game("[trans type=2 time=100 rule=rgb.png]\n[trans type=2 time=100 rule=missing.png]\n"
                   "[trans type=2 time=100 rule=wide.png]\n[trans type=2 time=100 rule=tile.png]\n[stop]\n");
    game.WriteColourPng("rgb.png", 32, 24, 0x808080);
    game.WriteGrayPng("wide.png", 16385, 1, std::vector<std::uint8_t>(16385));
    game.WriteGrayPng("tile.png", 4, 2, {0, 10, 20, 30, 100, 110, 120, 130});
    ASSERT_FALSE(game.Boot());
    game.Step();
    EXPECT_EQ(
        game.LogLines(),
        (std::vector<std::string>{
            R"(first.iet(1): [trans rule="rgb.png" time="100" type="2"] エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。)",
            R"(first.iet(2): [trans rule="missing.png" time="100" type="2"] エクスターナルトランジション用のルール画像が読み込めません。)",
            R"(first.iet(3): [trans rule="wide.png" time="100" type="2"] 指定された画像は大きすぎます。幅と高さは16384画素まで、画素数は67108864までです。)"}));
    EXPECT_EQ(game.Engine().GetState(), State::Transition);
    auto& mask = *game.Stage().GetRuleMask();
    // The mask takes the screen width of 32 rather than the image's 4, because the rule is tiled:
    // pixel (x, y) comes from (x mod 4, y mod 2).
    EXPECT_EQ(mask.GetWidth(), 32);
    EXPECT_EQ(mask.GetPixel({0, 0}).value_or(0), 0u);
    // (5, 3) maps to (1, 1), the second value of the bottom row, which is 110. (31, 22) maps to
    // (3, 0), which is 30, and (31, 23) maps to (3, 1), which is 130.
    EXPECT_EQ(mask.GetPixel({5, 3}).value_or(0), 110u);
    EXPECT_EQ(mask.GetPixel({31, 22}).value_or(0), 30u);
    EXPECT_EQ(mask.GetPixel({31, 23}).value_or(0), 130u);
}

TEST(CSolvaneTransitionTagsTest, ImmediateTransitionFlipsAndGoesOnInTheNextFrame)
{
    TweenGame game("[trans type=0]\n[debugprint level=1 data=next]\n[trans type=9]\n[stop]\n");
    ASSERT_FALSE(game.Boot());
    RedForeBlueBack(game);
    game.Step();
    // type=0 has already flipped, so the fore page shows blue while the engine waits one frame
    // before going on.
    EXPECT_EQ(game.Engine().GetState(), State::TimedWait);
    EXPECT_EQ(Rgb(*game.CaptureFrame(), 5, 5), kBlue);
    game.Step();
    EXPECT_EQ(game.LogLines(), std::vector<std::string>{"first.iet(2): next"});
    // Another type does nothing.
    EXPECT_EQ(game.Engine().GetState(), State::Stopped);
}

TEST(CSolvaneTransitionTagsTest, InputDecidesWhetherTheWaitMayBeCutShort)
{
    struct Case {
        AttributeMap input;
        bool skipping;
        EngineState state;
    };
    // With no input or with input=1, a click may cut the transition short. input=0 never allows
    // this, and input=2 allows it only while command skipping is on.
    const std::vector<Case> cases = {
        {{}, false, State::Transition},
        {{{"input", "1"}}, false, State::Transition},
        {{{"input", "0"}}, false, State::TimedWait},
        {{{"input", "0"}}, true, State::TimedWait},
        {{{"input", "2"}}, false, State::TimedWait},
        {{{"input", "2"}}, true, State::Transition},
    };
    for (const Case& c : cases) {
        TweenGame game("[stop]\n");
        ASSERT_FALSE(game.Boot());
        game.Step();
        // Skipping is set before Run because the state is checked straight after the tag.
        game.Engine().SetCommandSkip(c.skipping, true);
        AttributeMap attributes = c.input;
        attributes["type"] = "1";
        attributes["time"] = "1000";
        game.Run("trans", attributes);
        EXPECT_EQ(game.Engine().GetState(), c.state) << c.skipping;
    }
}

TEST(CSolvaneTransitionTagsTest, ClickCutsTheTransitionShortOnceUnlessInputIsOff)
{
    for (const std::string input : {"", " input=0"}) {
        TweenGame game("[trans type=1 time=1000" + input +
                       "]\n[debugprint level=1 data=done]\n[@]\n"
                       "[debugprint level=1 data=clicked]\n[stop]\n");
        ASSERT_FALSE(game.Boot());
        RedForeBlueBack(game);
        game.ClickAt(3);
        game.Step(5);
        if (!input.empty()) {
            EXPECT_EQ(game.Log(), "");
            // With input=0 the click at frame 3 is ignored: the cross-fade keeps running as a
            // timed wait and the debugprint has not run.
            EXPECT_EQ(game.Engine().GetState(), State::TimedWait);
            continue;
        }
        // The click ended the transition alone, not the click wait that follows it.
        EXPECT_EQ(game.LogLines(), std::vector<std::string>{"first.iet(2): done"});
        EXPECT_EQ(game.Engine().GetState(), State::ClickWait);
        EXPECT_EQ(game.Variable("s.clickskip"), "1");
        EXPECT_EQ(Rgb(*game.CaptureFrame(), 5, 5), kBlue);
        EXPECT_EQ(game.Stage().GetTransitionState(), CStage::kNoTransition);
    }
}

TEST(CSolvaneTransitionTagsTest, ATransitionStartedDuringAnotherEndsOnceWithTheNewOne)
{
    // The first 160 ms cross-fade would end by frame 11. The rule transition started after frame 2
    // takes its place, and the debugprint runs only once, when that second transition ends.
    TweenGame game("[trans type=1 time=160]\n[debugprint level=1 data=done]\n[stop]\n[stop]\n");
    // A 1x1 rule is enough, because it is tiled over the whole screen.
    game.WriteGrayPng("rule.png", 1, 1, {128});
    ASSERT_FALSE(game.Boot());
    RedForeBlueBack(game);
    game.Step(3);
    game.Run("trans", {{"type", "2"}, {"rule", "rule.png"}, {"time", "320"}});
    game.Step(10);  // frame 12: past the end of the first
    EXPECT_EQ(game.Engine().GetState(), State::Transition);
    EXPECT_EQ(game.Stage().GetTransitionState(), CStage::kRuleTransition);
    EXPECT_EQ(game.Log(), "");
    game.Step(11);  // frame 23: the second ends
    EXPECT_EQ(game.LogLines(), std::vector<std::string>{"first.iet(2): done"});
    EXPECT_EQ(game.Engine().GetState(), State::Stopped);

    // An immediate transition also replaces a running one.
    game.Run("trans", {{"type", "1"}, {"time", "1000"}, {"input", "0"}});
    // type=0 replaces the running cross-fade even though input=0 would have kept a click from
    // ending it.
    game.Run("trans", {{"type", "0"}});
    game.Step(2);
    EXPECT_EQ(game.Engine().GetState(), State::Stopped);
    EXPECT_EQ(game.Stage().GetTransitionState(), CStage::kNoTransition);
}

TEST(CSolvaneTransitionTagsTest, FlipShowsTheBackPageAndADebugSkipChangesNothing)
{
    TweenGame game("[stop]\n");
    ASSERT_FALSE(game.Boot());
    RedForeBlueBack(game);
    game.Step();
    // With a debug skip target set, flip and both trans types leave the stage and the engine state
    // unchanged, so the fore page stays red.
    game.Engine().SetDebugSkipTarget(100);
    game.Run("flip");
    game.Run("trans", {{"type", "1"}, {"time", "100"}});
    game.Run("trans", {{"type", "0"}});
    EXPECT_EQ(game.Stage().GetTransitionState(), CStage::kNoTransition);
    EXPECT_EQ(game.Engine().GetState(), State::Stopped);
    game.Engine().SetDebugSkipTarget(0);
    EXPECT_EQ(Rgb(*game.CaptureFrame(), 5, 5), kRed);
    game.Run("flip");
    EXPECT_EQ(Rgb(*game.CaptureFrame(), 5, 5), kBlue);
}

}  // namespace
}  // namespace solvane
