#include "support/GameRunner.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

#include "engine/CSolvaneKeyConfig.h"
#include "engine/CSolvaneVariables.h"
#include "media/render/ISurface.h"
#include "media/sound/CSoundManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Lines = std::vector<std::string>;

constexpr int kShift = 16;
constexpr int kControl = 17;
constexpr int kKeyA = 65;
constexpr int kKeyB = 66;
constexpr int kKeyV = 86;

// A game of one script whose mode events each log their own name through debugprint.
struct ModeGame : test::GameRunner {
    explicit ModeGame(const std::string& script) : GameRunner(Options::ErrorsOnly()) { WriteFile("first.iet", script); }

    // The handler runs as a one-block subroutine from a fresh caret: no file, line 0, one call deep.
    void Boot()
    {
        ASSERT_FALSE(GameRunner::Boot());
        const std::map<EngineEvent, const char*> names = {
            {EngineEvent::AutoModeIn, "automodein"},       {EngineEvent::AutoModeOut, "automodeout"},
            {EngineEvent::CommandSkipIn, "commandskipin"}, {EngineEvent::CommandSkipOut, "commandskipout"},
            {EngineEvent::ControlSkipIn, "controlskipin"}, {EngineEvent::ControlSkipOut, "controlskipout"},
        };
        for (const auto& [event, name] : names) {
            CScriptBlock block(name);
            block.attributes = {{"handler", "debugprint"}, {"level", "1"}, {"data", name}};
            Engine().GetEngineEventBlock(event) = block;
        }
    }
};

TEST(CSolvaneModesTest, AutoModeKeyWorksOnlyOnceAllowedAndAnyInputEndsIt)
{
    ModeGame game("[@]\n[exit]\n");
    game.Boot();
    game.PressKeyAt(2, kKeyA);
    game.Step(4);
    EXPECT_FALSE(game.Engine().IsAutoMode());
    EXPECT_EQ(game.Variable("s.status.automode"), "0");

    game.Engine().AllowAutoMode(true);
    game.PressKeyAt(5, kKeyA);
    game.Step(3);
    EXPECT_TRUE(game.Engine().IsAutoMode());
    EXPECT_EQ(game.Variable("s.status.automode"), "1");

    // The same key is one of the inputs that end auto mode (stops on a click).
    game.PressKeyAt(8, kKeyA);
    game.Step(3);
    EXPECT_FALSE(game.Engine().IsAutoMode());
    EXPECT_EQ(game.Variable("s.status.automode"), "0");
    EXPECT_EQ(game.Engine().GetState(), 1);
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): automodein", "  (0): automodeout"}));

    // Repeated requests change nothing and run no second event.
    game.Engine().SetAutoMode(false, true);
    game.Step();
    EXPECT_EQ(game.LogLines().size(), 2u);
}

TEST(CSolvaneModesTest, AutoModeOffCancelsThePageTurnButNotATimedWait)
{
    struct Case {
        const char* script;
        int framesToExit;  // after auto mode was turned off in frame 2; 0: never
    };
    // Page wait: frame 1 (1016) sets the deadline 1116, cleared by the switch. Timed wait: the
    // deadline 1100 of frame 0 has passed at 1112, frame 7.
    for (const Case& c : {Case{"[@]\n[exit]\n", 0}, Case{"[wait time=100]\n[exit]\n", 5}}) {
        ModeGame game(c.script);
        game.Boot();
        game.Engine().GetVariables().SetInt("s.automodewait", 100);
        game.Engine().SetAutoMode(true, true);
        game.Step(2);
        game.Engine().SetAutoMode(false, false);
        if (c.framesToExit == 0) {
            game.Step(30);
            EXPECT_EQ(game.Engine().GetState(), 1) << c.script;
        } else {
            game.Step(c.framesToExit);
            EXPECT_EQ(game.Engine().GetState(), 4) << c.script;
            game.Step();
            EXPECT_EQ(game.Engine().GetState(), 14) << c.script;
        }
    }
}

TEST(CSolvaneModesTest, CommandSkipPassesReadWaitsAndStopsAtTheFirstUnreadBlock)
{
    ModeGame game("[@]\n[@]\n[@]\n[exit]\n");
    game.Boot();
    game.Engine().GetAlreadyReadRecord()["first.iet"] = {0, 1};
    game.PressKeyAt(2, kShift);
    game.Step(8);
    // Block 1 was passed by the skip; block 2, unread, turned it off and now waits.
    EXPECT_EQ(game.Engine().GetState(), 1);
    EXPECT_EQ(game.Engine().GetCaret().index, 3);
    EXPECT_FALSE(game.Engine().IsCommandSkip());
    EXPECT_EQ(game.Variable("s.status.commandskip"), "0");
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): commandskipin", "  (0): commandskipout"}));
}

TEST(CSolvaneModesTest, ForbiddingSkipEndsARunningCommandSkipAndRefusesTheKey)
{
    // A stop is not ended by skipping, so the skip can run across frames.
    ModeGame game("[stop]\n");
    game.Boot();
    game.Step();
    game.Engine().SetCommandSkip(true, false);
    game.Step();
    game.Engine().AllowSkip(false);
    EXPECT_FALSE(game.Engine().IsCommandSkip());
    EXPECT_EQ(game.Variable("s.status.commandskip"), "0");
    game.PressKeyAt(4, kShift);
    game.Step(4);
    EXPECT_FALSE(game.Engine().IsCommandSkip());
    EXPECT_EQ(game.Engine().GetState(), 3);
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): commandskipin", "  (0): commandskipout"}));
    // A forced request passes the prohibition.
    game.Engine().SetCommandSkip(true, true);
    EXPECT_TRUE(game.Engine().IsCommandSkip());
}

TEST(CSolvaneModesTest, ControlSkipFollowsTheHeldKey)
{
    ModeGame game("[stop]\n");
    game.Boot();
    game.Step();
    game.HoldKey(kControl, true);
    game.Step();
    EXPECT_EQ(game.Variable("s.status.controlskip"), "1");
    EXPECT_TRUE(game.Engine().IsSkipping());
    game.Step(3);
    EXPECT_TRUE(game.Engine().IsControlSkip());
    game.HoldKey(kControl, false);
    game.Step();
    EXPECT_EQ(game.Variable("s.status.controlskip"), "0");
    EXPECT_FALSE(game.Engine().IsSkipping());
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): controlskipin", "  (0): controlskipout"}));

    game.Engine().AllowSkip(false);
    game.HoldKey(kControl, true);
    game.Step(2);
    EXPECT_FALSE(game.Engine().IsControlSkip());
}

TEST(CSolvaneModesTest, AvoidKeysWorkOnlyWithACoverImageAndHoldTheScript)
{
    struct Case {
        const char* image;
        bool avoided;  // after the avoid key of frame 2
        int exitFrame;  // the click of frame 4 is lost behind the cover, the one of frame 8 is not
    };
    for (const Case& c : {Case{"", false, 5}, Case{"cover.png", true, 9}}) {
        ModeGame game("[@]\n[exit]\n");
        game.Boot();
        game.Engine().SetAvoidImage(c.image);
        game.Engine().GetKeyConfig()->SetRole(KeyRole::AvoidOn, {kKeyV});
        game.Engine().GetKeyConfig()->SetRole(KeyRole::AvoidOff, {kKeyB});
        game.Engine().GetVariables().SetInt("s.bgmvol", 700);
        game.PressKeyAt(2, kKeyV);
        game.ClickAt(4);
        game.PressKeyAt(6, kKeyB);
        game.ClickAt(8);
        game.Step(3);
        EXPECT_EQ(game.Engine().IsAvoid(), c.avoided) << c.image;
        EXPECT_EQ(game.Variable("s.status.avoid"), c.avoided ? "1" : "0") << c.image;
        EXPECT_EQ(game.Engine().GetMusicSoundManager()->IsMuted(), c.avoided) << c.image;
        EXPECT_EQ(game.Engine().GetEffectSoundManager()->IsMuted(), c.avoided) << c.image;
        EXPECT_EQ(game.Engine().GetMusicSoundManager()->GetMasterVolume(), 700) << c.image;
        game.RunToExit(20);
        EXPECT_EQ(game.Frame(), c.exitFrame) << c.image;
        EXPECT_FALSE(game.Engine().IsAvoid()) << c.image;
        EXPECT_FALSE(game.Engine().GetEffectSoundManager()->IsMuted()) << c.image;
    }
}

TEST(CSolvaneModesTest, AvoidWithoutCoverImageDoesNotHoldTheScript)
{
    ModeGame game("[@]\n[exit]\n");
    game.Boot();
    game.Engine().SetAvoid(true);
    game.ClickAt(2);
    EXPECT_TRUE(game.RunToExit(10));
    EXPECT_EQ(game.Frame(), 3);
    EXPECT_EQ(game.Variable("s.status.avoid"), "1");
}

TEST(CSolvaneModesTest, AvoidDrawsItsCoverImageOverTheScreen)
{
    ModeGame game("[stop]\n");
    test::PngSpec red;
    red.width = 32;
    red.height = 24;
    red.colourType = 2;
    for (int i = 0; i < red.width * red.height; ++i) {
        red.rows.insert(red.rows.end(), {255, 0, 0});
    }
    game.WriteFile("cover.png", test::EncodePng(red));
    game.Boot();
    game.Step();
    const auto pixel = [&game] { return game.CaptureFrame()->GetPixel({10, 10}).value_or(0) & 0xFFFFFFu; };
    EXPECT_NE(pixel(), 0xFF0000u);

    game.Engine().SetAvoidImage("cover.png");
    game.Engine().SetAvoid(true);
    EXPECT_EQ(pixel(), 0xFF0000u);
    game.Engine().SetAvoid(false);
    EXPECT_NE(pixel(), 0xFF0000u);
}

TEST(CSolvaneModesTest, ExecSwitchesModesFromTheScript)
{
    struct Case {
        const char* script;
        bool autoMode;
        bool commandSkip;
    };
    const Case cases[] = {
        {"[exec command=automode]", true, false},  // forced: auto mode is not allowed after boot
        {"[exec command=automode][exec command=automode mode=0]", false, false},
        {"[exec command=skip]", false, true},
        {"[exec command=skip][exec command=skip]", false, false},  // a toggle without mode
        {"[exec command=skip mode=1][exec command=skip mode=1]", false, true},
        {"[exec command=nothing]", false, false},
    };
    for (const Case& c : cases) {
        // The modes as the script sees them right after the tags (a stop would end them).
        ModeGame game(std::string(c.script) + "[var name=a data=$s.status.automode]" +
                      "[var name=k data=$s.status.commandskip][exit]\n");
        game.Boot();
        game.Engine().AllowSkip(false);
        // Read before: command skip would end at the first unread block.
        game.Engine().GetAlreadyReadRecord()["first.iet"] = {0, 1, 2, 3, 4, 5};
        EXPECT_TRUE(game.RunToExit(3)) << c.script;
        EXPECT_EQ(game.Variable("a"), c.autoMode ? "1" : "0") << c.script;
        EXPECT_EQ(game.Variable("k"), c.commandSkip ? "1" : "0") << c.script;
    }
}

TEST(CSolvaneModesTest, ExecHideRequestEntersHideModeOnTheNextFrame)
{
    ModeGame game("[exec command=hide]\n[exit]\n");
    game.Boot();
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), State::TimedWait);
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), State::Hide);
    game.ClickAt(game.Frame() + 1);
    EXPECT_TRUE(game.RunToExit(10));
}

TEST(CSolvaneModesTest, StopEndsAutoMode)
{
    ModeGame game("[stop]\n");
    game.Boot();
    game.Engine().SetAutoMode(true, true);
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), 3);
    EXPECT_FALSE(game.Engine().IsAutoMode());
    EXPECT_EQ(game.LogLines(), (Lines{"  (0): automodein", "  (0): automodeout"}));
}

}  // namespace
}  // namespace solvane
