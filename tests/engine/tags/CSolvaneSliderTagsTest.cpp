/*
 * Drives slider tags through a booted game and checks where each slider puts its knob and what it
 * writes into its bound variable. SliderGame writes a script plus solid grey track and knob images
 * and seeds integer variables before boot; Run then boots and steps one frame so the tags run.
 * Tests move the pointer, hold or release the left button and step frames, then read the knob
 * layer's position, the variable and the log. A horizontal track here is 200 wide with a 20-wide
 * knob, so the knob travels 180 pixels, and the variable gets the minimum plus the range times the
 * knob's offset over 180, cut to an integer.
 */
#include "support/GameRunner.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

#include "display/CStage.h"
#include "display/CUISlider.h"
#include "display/ILayer.h"
#include "engine/CSolvaneVariables.h"
#include "media/render/ISurface.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Lines = std::vector<std::string>;

// The one log line each rejected slider tag produces; it is compared against the whole log.
constexpr const char kBadParameters[] = "パラメータが不足しているか、間違っています。";

// A track 200 x 10 and a knob 20 x 10 (track length 180); a 10 x 200 track and a 10 x 20 knob
// for vertical sliders; a knob as wide as the track.
struct SliderGame : test::GameRunner {
    using Values = std::map<std::string, std::int32_t>;

    // Options for a 320 x 240 screen that logs errors only; the given variables are set as
    // integers before boot, so a slider tag finds them as its starting value.
    static test::GameRunner::Options Screen(Values values)
    {
        auto options = test::GameRunner::Options::ErrorsOnly();
        options.screenWidth = 320;
        options.screenHeight = 240;
        // Captures the map by copy, because the hook runs during Boot, after this call has
        // returned.
        options.beforeBoot = [values](CSolvane& engine) {
            for (const auto& [name, value] : values) {
                engine.GetVariables().SetInt(name, value);
            }
        };
        return options;
    }

    explicit SliderGame(const std::string& script, Values values = {}) : GameRunner(Screen(values))
    {
        // Appends a stop so the script rests after its tags while the tests step frames.
        WriteFile("first.iet", script + "[stop]\n");
        // All four images are solid grey 0x80, the colour the drawing test looks for; their sizes
        // fix the 180-pixel travel the expected numbers rely on.
        WriteFile("track.png", test::SolidRgbPng(200, 10, 0x80));
        WriteFile("knob.png", test::SolidRgbPng(20, 10, 0x80));
        WriteFile("vtrack.png", test::SolidRgbPng(10, 200, 0x80));
        WriteFile("vknob.png", test::SolidRgbPng(10, 20, 0x80));
    }
    void Run()
    {
        // The test requires Boot to return false; the one step then runs the script's tags.
        ASSERT_FALSE(Boot());
        Step();
    }
    CStage::UIObjectMap& Objects() { return Stage().GetUIObjects(); }
    std::shared_ptr<CUISlider> Slider(const std::string& id)
    {
        const auto found = Objects().find(id);
        // Null both when no object has the id and when the object under it is not a slider.
        return found == Objects().end() ? nullptr : std::dynamic_pointer_cast<CUISlider>(found->second);
    }
    // Dereferences the slider unchecked, so callers assert that it exists first.
    float KnobLeft(const std::string& id) { return Slider(id)->GetControllerLayer()->GetLeft(); }
    // Moves the pointer and runs one frame.
    void PointAt(int x, int y)
    {
        MoveCursor(x, y);
        Step();
    }
};

// Range 0..100 at x 10, y 20: the knob's left runs from 10 to 190, and each pixel is worth 100 /
// 180 of a unit.
const char kHorizontal[] =
    "[slider id=vol x=10 y=20 width=200 background_path=track.png controller_path=knob.png var_min=0 var_max=100 "
    "var_name=volume]\n";

TEST(CSolvaneSliderTagsTest, KnobStartsAtTheVariablesPlaceOnTheTrack)
{
    struct Case {
        std::string range;
        std::int32_t now;
        float knobLeft;
    };
    // p = (now - min) * 180 / (max - min), from the track's left at 10.
    const std::vector<Case> cases = {
        {"var_min=0 var_max=100", 50, 100.0f},
        {"var_min=20 var_max=120", 70, 100.0f},
        {"var_min=0 var_max=100", 0, 10.0f},
        {"var_min=0 var_max=100", 100, 190.0f},
        // An empty range never divides: the knob stays at the start.
        {"var_min=5 var_max=5", 5, 10.0f},
    };
    // Each case boots its own game, so the seeded variable and the slider are fresh. For 20..120
    // at 70: (70 - 20) * 180 / 100 = 90, plus the track's left of 10, gives 100.
    for (const Case& c : cases) {
        SliderGame game("[slider id=s x=10 y=20 width=200 background_path=track.png controller_path=knob.png " +
                            c.range + " var_name=v]\n",
                        {{"v", c.now}});
        game.Run();
        ASSERT_NE(game.Slider("s"), nullptr) << c.range;
        EXPECT_EQ(game.Slider("s")->GetOrientation(), CUISlider::kHorizontal);
        // Track width 200 less knob width 20.
        EXPECT_EQ(game.Slider("s")->GetTrackLength(), 180.0f);
        EXPECT_EQ(game.KnobLeft("s"), c.knobLeft) << c.range << " " << c.now;
        EXPECT_EQ(game.Slider("s")->GetControllerLayer()->GetTop(), 20.0f);
        EXPECT_TRUE(game.LogMessages().empty());
    }
}

TEST(CSolvaneSliderTagsTest, DraggingTheKnobWritesTheValueCountedFromTheMinimum)
{
    SliderGame game("[slider id=vol x=10 y=20 width=200 background_path=track.png controller_path=knob.png var_min=20 "
                    "var_max=120 var_name=g.volume]\n",
                    {{"g.volume", 70}});
    game.Run();
    ASSERT_NE(game.Slider("vol"), nullptr);
    // The button goes down over the knob's centre: the drag starts, nothing is reported yet.
    game.MoveCursor(110, 25);
    // Value 70 in 20..120 puts the knob's left at 100, so x 110 is its centre and y 25 lies inside
    // the 20..30 band.
    game.HoldKey(InputKey::LeftButton, true);
    game.Step();
    EXPECT_TRUE(game.Slider("vol")->IsDragging());
    EXPECT_EQ(game.Variable("g.volume"), "70");

    struct Move {
        int x;
        float knobLeft;
        const char* value;
    };
    // The pointer's x + 0.5 less half the knob is the knob's left; the variable gets the minimum
    // plus 100 * (left - 10) / 180.
    const std::vector<Move> moves = {
        {70, 60.5f, "48"},  // 20 + 100 * 50.5 / 180 = 20 + 28.05
        {0, 10.0f, "20"},  // left of the track: its start, the minimum
        {199, 189.5f, "119"},  // 20 + 100 * 179.5 / 180 = 20 + 99.7
        {300, 190.0f, "120"},  // beyond the end: the end, the maximum
        {200, 190.0f, "120"},  // 190.5 is at or beyond 10 + 180
    };
    for (const Move& move : moves) {
        game.PointAt(move.x, 25);
        EXPECT_EQ(game.KnobLeft("vol"), move.knobLeft) << move.x;
        EXPECT_EQ(game.Variable("g.volume"), move.value) << move.x;
    }
    // Holding still reports nothing.
    game.Engine().GetVariables().SetInt("g.volume", 7);
    // The test's own value survives two still frames, so the slider writes only when the pointer
    // moves.
    game.Step(2);
    EXPECT_EQ(game.Variable("g.volume"), "7");
    // Releasing ends the drag; moving afterwards changes nothing.
    game.HoldKey(InputKey::LeftButton, false);
    game.Step();
    EXPECT_FALSE(game.Slider("vol")->IsDragging());
    game.PointAt(40, 25);
    EXPECT_EQ(game.Variable("g.volume"), "7");
    // The knob stays where x 200 left it.
    EXPECT_EQ(game.KnobLeft("vol"), 190.0f);
    EXPECT_TRUE(game.LogMessages().empty());
}

// Bounds anywhere in int32: the range between them may not fit in int32, the variable always does.
TEST(CSolvaneSliderTagsTest, SlidersOverAnyInt32RangePlaceTheKnobAndWriteTheirBounds)
{
    struct Case {
        const char* range;
        std::int32_t now;
        float knobLeft;
        const char* atStart;
        const char* atEnd;
    };
    const Case cases[] = {
        {"var_min=-2000000000 var_max=2000000000", 0, 100.0f, "-2000000000", "2000000000"},
        {"var_min=-2147483648 var_max=2147483647", 2147483647, 190.0f, "-2147483648", "2147483647"},
        {"var_min=-2147483648 var_max=2147483647", -2147483647 - 1, 10.0f, "-2147483648", "2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " " + std::to_string(c.now));
        SliderGame game(std::string("[slider id=s x=10 y=20 width=200 background_path=track.png "
                                    "controller_path=knob.png ") +
                            c.range + " var_name=v]\n",
                        {{"v", c.now}});
        game.Run();
        ASSERT_NE(game.Slider("s"), nullptr);
        EXPECT_EQ(game.KnobLeft("s"), c.knobLeft);
        // Presses at the knob's centre, its left plus half its 20-pixel width, to start a drag.
        // The two ends must then give exactly the int32 bounds, even where max - min exceeds
        // int32, as with 2147483647 - (-2147483648) = 4294967295.
        game.MoveCursor(static_cast<int>(c.knobLeft) + 10, 25);
        game.HoldKey(InputKey::LeftButton, true);
        game.Step();
        game.PointAt(300, 25);
        EXPECT_EQ(game.KnobLeft("s"), 190.0f);
        EXPECT_EQ(game.Variable("v"), c.atEnd);
        game.PointAt(0, 25);
        EXPECT_EQ(game.KnobLeft("s"), 10.0f);
        EXPECT_EQ(game.Variable("v"), c.atStart);
        EXPECT_TRUE(game.LogMessages().empty());
    }
}

TEST(CSolvaneSliderTagsTest, HoldingTheKnobStillKeepsTheVariableAndTheNextSliderPutsTheKnobBack)
{
    // 20..120 bound to 30: the knob's left is 10 + (30 - 20) * 180 / 100 = 28, its centre 38.
    const std::string tag = "[slider id=vol x=10 y=20 width=200 background_path=track.png controller_path=knob.png "
                            "var_min=20 var_max=120 var_name=volume]\n";
    // The same tag twice with a wait between them; the second replaces the first under id vol once
    // the wait ends.
    SliderGame game(tag + "[wait time=300]\n" + tag, {{"volume", 30}});
    game.Run();
    EXPECT_EQ(game.KnobLeft("vol"), 28.0f);
    game.MoveCursor(38, 25);
    game.HoldKey(InputKey::LeftButton, true);
    // Holding at the centre moves the knob half a pixel, from 28 to 28.5, but 20 + 10.3 cuts back
    // to 30, so the variable keeps its value.
    game.Step(3);
    // 38.5 - 10 - 10 = 18.5 from the track's start: 100 * 18.5 / 180 = 10.3, plus the minimum.
    EXPECT_EQ(game.KnobLeft("vol"), 28.5f);
    EXPECT_EQ(game.Variable("volume"), "30");
    game.HoldKey(InputKey::LeftButton, false);
    // The second slider, made once the wait is over, starts from the variable.
    game.Step(25);
    // After the release and the wait, the replacing slider reads 30 again and puts its knob back
    // at 28.
    EXPECT_FALSE(game.Slider("vol")->IsDragging());
    EXPECT_EQ(game.KnobLeft("vol"), 28.0f);
    EXPECT_TRUE(game.LogMessages().empty());
}

TEST(CSolvaneSliderTagsTest, ClickingTheTrackMovesTheKnobThereWhileTheButtonIsHeld)
{
    SliderGame game(kHorizontal);
    game.Run();
    // This point is on the track but right of the knob, which spans 10..30; holding there moves
    // the knob to it, and the knob keeps that place after the release.
    game.MoveCursor(145, 22);
    game.HoldKey(InputKey::LeftButton, true);
    game.Step(2);
    game.HoldKey(InputKey::LeftButton, false);
    game.Step();
    // 145.5 - 10 = 135.5; 100 * 125.5 / 180 = 69.7.
    EXPECT_EQ(game.KnobLeft("vol"), 135.5f);
    EXPECT_EQ(game.Variable("volume"), "69");
}

TEST(CSolvaneSliderTagsTest, PressingBesideTheTrackAndMovingOntoItStartsNoDrag)
{
    // Presses below the 20..30 band, above it, and left of the track's start at 10. None of them
    // starts a drag, so the later moves over the track leave the knob at 100 (value 50) and the
    // variable as seeded.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{110, 35}, {110, 15}, {5, 25}}) {
        SliderGame game(kHorizontal, {{"volume", 50}});
        game.Run();
        game.MoveCursor(x, y);
        game.HoldKey(InputKey::LeftButton, true);
        game.Step();
        game.PointAt(60, 25);
        game.PointAt(150, 25);
        EXPECT_FALSE(game.Slider("vol")->IsDragging()) << x << "," << y;
        EXPECT_EQ(game.KnobLeft("vol"), 100.0f);
        EXPECT_EQ(game.Variable("volume"), "50");
    }
}

TEST(CSolvaneSliderTagsTest, VerticalSliderFollowsThePointerDownTheTrack)
{
    // Only "height": vertical. A variable that does not exist yet starts at 0 and is made by the
    // first move.
    SliderGame game("[slider id=v x=30 y=10 height=200 background_path=vtrack.png controller_path=vknob.png var_min=0 "
                    "var_max=50 var_name=fresh]\n");
    game.Run();
    ASSERT_NE(game.Slider("v"), nullptr);
    EXPECT_EQ(game.Slider("v")->GetOrientation(), CUISlider::kVertical);
    EXPECT_EQ(game.Slider("v")->GetControllerLayer()->GetTop(), 10.0f);
    EXPECT_EQ(game.Variable("fresh"), "");
    // With value 0 the knob's top is at 10, so y 20 lies inside the 10 x 20 knob spanning x
    // 30..40.
    game.MoveCursor(35, 20);
    game.HoldKey(InputKey::LeftButton, true);
    game.Step();
    game.PointAt(35, 110);
    // 110.5 - 10 = 100.5; 50 * 90.5 / 180 = 25.1.
    EXPECT_EQ(game.Slider("v")->GetControllerLayer()->GetTop(), 100.5f);
    EXPECT_EQ(game.Slider("v")->GetControllerLayer()->GetLeft(), 30.0f);
    EXPECT_EQ(game.Variable("fresh"), "25");
}

TEST(CSolvaneSliderTagsTest, KnobThatFillsTheTrackReportsTheStartWithoutDividingByZero)
{
    SliderGame game("[slider id=s x=10 y=20 width=200 background_path=track.png controller_path=track.png var_min=0 "
                    "var_max=100 var_name=v]\n",
                    {{"v", 40}});
    game.Run();
    ASSERT_NE(game.Slider("s"), nullptr);
    // The knob is as wide as the track, leaving nothing to travel; the drag must still write the
    // minimum without dividing by the zero length.
    EXPECT_EQ(game.Slider("s")->GetTrackLength(), 0.0f);
    EXPECT_EQ(game.KnobLeft("s"), 10.0f);
    game.MoveCursor(110, 25);
    game.HoldKey(InputKey::LeftButton, true);
    game.Step();
    game.PointAt(150, 25);
    EXPECT_EQ(game.Variable("v"), "0");
    EXPECT_EQ(game.KnobLeft("s"), 10.0f);
}

TEST(CSolvaneSliderTagsTest, BadParametersAreReportedAndAddNothing)
{
    const std::vector<std::string> tags = {
        // Neither "width" nor "height".
        "[slider id=s x=10 y=20 background_path=track.png controller_path=knob.png var_max=9 var_name=v]",
        "[slider id=s x=10 y=20 width=200 background_path=missing.png controller_path=knob.png var_name=v]",
        "[slider id=s x=10 y=20 width=200 background_path=track.png controller_path=missing.png var_name=v]",
        "[slider id=s x=10 y=20 width=200 controller_path=knob.png var_name=v]",
    };
    // Each tag lacks one required piece: a size, a loadable track, a loadable knob, or any track
    // path. Each must log the one message once and add no object.
    for (const std::string& tag : tags) {
        SliderGame game(tag + "\n");
        game.Run();
        EXPECT_TRUE(game.Objects().empty()) << tag;
        EXPECT_EQ(game.LogMessages(), Lines{kBadParameters}) << tag;
    }
}

TEST(CSolvaneSliderTagsTest, SameIdReplacesAndUidelRemoves)
{
    // The second vol tag has both width and height and sits at 0,0, replacing the first. Removing
    // an unknown id logs nothing, and removing other leaves only vol.
    SliderGame game(std::string(kHorizontal) +
                    "[slider id=vol x=0 y=0 width=1 height=1 background_path=track.png controller_path=knob.png "
                    "var_min=0 var_max=100 var_name=volume]\n"
                    "[slider id=other x=0 y=100 width=200 background_path=track.png controller_path=knob.png "
                    "var_name=o]\n"
                    "[uidel id=nosuch]\n[uidel id=other]\n");
    game.Run();
    ASSERT_EQ(game.Objects().size(), 1u);
    // Both "width" and "height": horizontal, at the second tag's place.
    EXPECT_EQ(game.Slider("vol")->GetOrientation(), CUISlider::kHorizontal);
    EXPECT_EQ(game.Slider("vol")->GetBackgroundLayer()->GetTop(), 0.0f);
    EXPECT_TRUE(game.LogMessages().empty());
}

TEST(CSolvaneSliderTagsTest, SliderIsDrawnAboveTheLayers)
{
    SliderGame game(kHorizontal);
    game.Run();
    const auto frame = game.CaptureFrame();
    ASSERT_NE(frame, nullptr);
    // Locks the captured surface before its pixels are read.
    frame->Lock();
    // The grey track at (15, 25), the cleared screen beside it.
    EXPECT_EQ(frame->GetPixel(TPoint<std::int32_t>(15, 25)).value_or(0) & 0xFFFFFFu, 0x808080u);
    // Below the track, at y 35, the pixel is not the track's grey. The mask drops the top byte so
    // that only the colour is compared, and an empty result reads as 0.
    EXPECT_NE(frame->GetPixel(TPoint<std::int32_t>(15, 35)).value_or(0) & 0xFFFFFFu, 0x808080u);
}

}  // namespace
}  // namespace solvane
