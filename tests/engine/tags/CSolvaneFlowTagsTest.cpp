/*
 * Exercises the script flow tags: if, elseif and else, loop, jump and call whose targets change,
 * local variables, read status, tag, the macro file list, call depth and log indent, waits,
 * callnative and debug. FlowGame writes the first script with a chosen debug level and leaves Boot
 * to each test, so files can be added before Boot and variables set between Boot and the run. Most
 * cases run to [exit] in one frame and compare log lines, which carry file(line) and two blanks of
 * indent per call level.
 */
#include "support/GameRunner.h"
#include "support/SoundFixtures.h"
#include "support/TestPaths.h"

#include "engine/CSolvaneVariables.h"
#include "media/sound/CSoundManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Lines = std::vector<std::string>;

// A one-script game logging errors only, so debugprint at level 1 shows what ran.
struct FlowGame : test::GameRunner {
    // Debug level 1 by default, so errors and debugprint lines of level 1 reach the log.
    explicit FlowGame(const std::string& script, std::int32_t debugLevel = 1) : GameRunner(Options(debugLevel))
    {
        WriteFile("first.iet", script);
    }

    static test::GameRunner::Options Options(std::int32_t debugLevel)
    {
        test::GameRunner::Options options;
        options.debugLevel = debugLevel;
        return options;
    }
};

TEST(CSolvaneFlowTagsTest, ConditionsChooseOneBranchByTheirExpressions)
{
    // Only the first name carries "$"; the n=2 case shows the bare n after || still reads the
    // variable.
    const std::string choice = "[if estimate=$n==0]\n[debugprint level=1 data=zero]\n"
                               "[elseif estimate=\"$n==1 || n==2\"]\n[debugprint level=1 data=small]\n"
                               "[else]\n[debugprint level=1 data=other]\n[/if]\n[exit]\n";
    struct Case {
        std::string script;
        std::int32_t n;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {choice, 0, {"first.iet(2): zero"}},
        {choice, 2, {"first.iet(4): small"}},
        {choice, 7, {"first.iet(6): other"}},
        // An absent estimate reads 0; a text result without leading digits is false too.
        {"[if]\n[debugprint level=1 data=body]\n[/if]\n[exit]\n", 1, {}},
        {"[if estimate=yes]\n[debugprint level=1 data=body]\n[/if]\n[exit]\n", 1, {}},
        {"[if estimate=$n]\n[if estimate=$n>5]\n[debugprint level=1 data=big]\n[else]\n"
         "[debugprint level=1 data=$n*2]\n[/if]\n[/if]\n[exit]\n",
         3,
         {"first.iet(5): 6"}},
    };
    for (const Case& c : cases) {
        FlowGame game(c.script);
        ASSERT_FALSE(game.Boot());
        // n is set after Boot and before the first frame, so every estimate reads it.
        game.Engine().GetVariables().SetInt("n", c.n);
        EXPECT_TRUE(game.RunToExit(1)) << c.script;
        EXPECT_EQ(game.LogLines(), c.expected) << c.script << " n=" << c.n;
    }
}

// With n=2 the estimate is read on each pass: i unset prints 0, i=1 prints 1, and at i=2 the check
// fails so done follows.
TEST(CSolvaneFlowTagsTest, LoopRunsWhileItsExpressionHolds)
{
    // Each pass waits for a click; the counter moves on between the passes.
    FlowGame game("[loop estimate=$i<n]\n[debugprint level=1 data=$i]\n[@]\n[/loop]\n"
                  "[debugprint level=1 data=done]\n[exit]\n");
    ASSERT_FALSE(game.Boot());
    CSolvaneVariables& variables = game.Engine().GetVariables();
    variables.SetInt("n", 2);
    game.Step();
    for (int i = 1; i <= 2; ++i) {
        // The test expects state 1 at each [@] wait and 14 once the run has passed its exit.
        EXPECT_EQ(game.Engine().GetState(), 1);
        variables.SetInt("i", i);
        // A click one frame ahead and two steps end the wait and bring the next pass to its own
        // [@].
        game.ClickAt(game.Frame() + 1);
        game.Step(2);
    }
    EXPECT_EQ(game.Engine().GetState(), 14);
    EXPECT_EQ(game.LogLines(), (Lines{"first.iet(2): 0", "first.iet(2): 1", "first.iet(5): done"}));
}

// A block passed again finds its target anew when the label or file it names has changed, and
// each jump or call goes where a fresh lookup of its label leads.
TEST(CSolvaneFlowTagsTest, JumpsPassedAgainFollowWhatTheirLabelsAndFilesSayNow)
{
    struct Case {
        std::string script;
        std::map<std::string, std::string> files;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"[var name=next data=a]\n*top\n[debugprint level=1 data=$next]\n[jump label=$next]\n"
         "*a\n[var name=next data=b]\n[jump label=top]\n*b\n[var name=next data=c]\n[jump label=top]\n*c\n[exit]\n",
         {},
         {"first.iet(3): a", "first.iet(3): b", "first.iet(3): c"}},
        {"[var name=f data=one.iet]\n*top\n[jump file=$f label=x]\n",
         {{"one.iet", "; before the label\n*x\n[debugprint level=1 data=one]\n[var name=f data=two.iet]\n"
                      "[jump file=first.iet label=top]\n"},
          {"two.iet", "*x\n[debugprint level=1 data=two]\n[exit]\n"}},
         {"one.iet(3): one", "two.iet(2): two"}},
        // The same call block reaches the same label of other files through the macro list.
        {"*top\n[greet]\n[if estimate=$done]\n[exit]\n[/if]\n[macrodel file=a.iet]\n[var name=done data=1]\n[jump "
         "label=top]\n",
         {{"macro.iet", "*greet\n[debugprint level=1 data=base]\n[return]\n"},
          {"a.iet", "; first\n; second\n*greet\n[debugprint level=1 data=a]\n[return]\n"}},
         {"  a.iet(4): a", "  macro.iet(2): base"}},
    };
    for (const Case& c : cases) {
        // Only the macro case has an a.iet, and its script gets a.iet added to the macro list
        // first; its first [greet] reaches a.iet, and after macrodel the same block reaches
        // macro.iet.
        const bool macros = c.files.count("a.iet") != 0;
        FlowGame game(macros ? "[macroadd file=a.iet]\n" + c.script : c.script);
        for (const auto& [name, text] : c.files) {
            game.WriteFile(name, text);
        }
        ASSERT_FALSE(game.Boot());
        EXPECT_TRUE(game.RunToExit(1)) << c.script;
        EXPECT_EQ(game.LogLines(), c.expected) << c.script;
    }
}

// A call's local variables are its own: what an earlier call was given is gone.
TEST(CSolvaneFlowTagsTest, EachCallStartsWithOnlyItsOwnLocalVariables)
{
    // w*10+x traces as 11 when both who and what are given, 0 with neither, and 10 with who alone,
    // so nothing carries over between calls.
    FlowGame game("[check who=1 what=2]\n[check]\n[check who=3]\n[exit]\n");
    game.WriteFile("macro.iet", "*check\n[var name=w system=var_exist target=who local=1]\n"
                                "[var name=x system=var_exist target=what local=1]\n"
                                "[debugprint level=1 data=$w*10+x]\n[return]\n");
    ASSERT_FALSE(game.Boot());
    EXPECT_TRUE(game.RunToExit(1));
    EXPECT_EQ(game.LogLines(), (Lines{"  macro.iet(4): 11", "  macro.iet(4): 0", "  macro.iet(4): 10"}));
}

// Blocks count as read from the record: a record replaced from outside (a load) is what counts.
TEST(CSolvaneFlowTagsTest, TheReadStatusFollowsTheRecordWhenItIsReplaced)
{
    // The first pass reads the block as unread (0) and the second as read (1); clearing the record
    // as a load would makes the third 0 again and the fourth 1.
    FlowGame game("*start\n[debugprint level=1 data=$s.status.alreadyread]\n[@]\n[jump label=start]\n");
    ASSERT_FALSE(game.Boot());
    game.Step();
    const auto pass = [&game] {
        game.ClickAt(game.Frame() + 1);
        game.Step(2);
    };
    pass();
    game.Engine().GetAlreadyReadRecord().clear();
    pass();
    pass();
    EXPECT_EQ(game.LogLines(), (Lines{"first.iet(2): 0", "first.iet(2): 1", "first.iet(2): 0", "first.iet(2): 1"}));
}

TEST(CSolvaneFlowTagsTest, TagRunsTheBlockDescribedByItsData)
{
    struct Case {
        const char* data;
        Lines expected;
    };
    const std::vector<Case> cases = {
        // The built block has line 0 and stands in the caret's file.
        // The parser takes one escape off a quoted value, "tag" the next.
        {R"(debugprint,level,1,data,a\\,b)", {"first.iet(0): a,b"}},
        {"debugprint,data,x,level,1,data,y", {"first.iet(0): y"}},
        {"debugprint,level", {R"(first.iet(1): [tag data="debugprint,level"] パラメータが不正です。)"}},
        {"", {}},
        {"exit", {}},
    };
    for (const Case& c : cases) {
        FlowGame game(std::string("[tag data=\"") + c.data + "\"]\n[exit]\n");
        ASSERT_FALSE(game.Boot());
        EXPECT_TRUE(game.RunToExit(1)) << c.data;
        EXPECT_EQ(game.LogLines(), c.expected) << c.data;
    }
}

TEST(CSolvaneFlowTagsTest, MacroFilesHoldEachFileOnceAndLoseItOnDelete)
{
    // a.iet added twice is held once and does not move ahead of b.iet, so b answers first;
    // deleting a file not in the list changes nothing; with both gone, macro.iet answers and is
    // all that stays.
    FlowGame game(
        "[macroadd file=a.iet]\n[macroadd file=b.iet]\n[macroadd file=a.iet]\n[greet]\n"
        "[macrodel file=never.iet]\n[macrodel file=b.iet]\n[greet]\n[macrodel file=a.iet]\n[greet]\n[exit]\n");
    game.WriteFile("macro.iet", "*greet\n[debugprint level=1 data=base]\n[return]\n");
    game.WriteFile("a.iet", "*greet\n[debugprint level=1 data=a]\n[return]\n");
    game.WriteFile("b.iet", "*greet\n[debugprint level=1 data=b]\n[return]\n");
    ASSERT_FALSE(game.Boot());
    EXPECT_TRUE(game.RunToExit(1));
    EXPECT_EQ(game.LogLines(), (Lines{"  b.iet(2): b", "  a.iet(2): a", "  macro.iet(2): base"}));
    EXPECT_EQ(game.Engine().GetMacroFiles(), (std::vector<std::string>{"macro.iet"}));
}

// A macro that calls itself, or calls that never return, stop at the depth limit with a script
// error naming the place; the run then goes on with the next block, so the game ends normally.
TEST(CSolvaneFlowTagsTest, RunawayRecursionStopsAtTheDepthLimitWithAScriptError)
{
    const std::string tooDeep = "呼び出しが深すぎます（10000段）。returnのない呼び出しか、終わらない再帰です。";
    struct Case {
        std::string script;
        std::string macro;
        Lines expected;  // without the indentation of the call depth
        std::size_t depthAtExit;
    };
    const std::vector<Case> cases = {
        {"[deep]\n[debugprint level=1 data=after]\n[exit]\n",
         "*deep\n[deep]\n[return]\n",
         {"macro.iet(2): [deep] " + tooDeep, "first.iet(2): after"},
         0},
        {"[call label=down]\n[exit]\n*down\n[call label=down]\n[debugprint level=1 data=bottom]\n[exit]\n",
         "",
         {"first.iet(4): [call label=\"down\"] " + tooDeep, "first.iet(5): bottom"},
         CSolvane::kMaxCallDepth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        FlowGame game(c.script);
        if (!c.macro.empty()) {
            game.WriteFile("macro.iet", c.macro);
        }
        ASSERT_FALSE(game.Boot());
        EXPECT_TRUE(game.RunToExit(1));
        Lines lines;
        for (const std::string& line : game.LogLines()) {
            // The indent of 10,000 calls stops at 40 blanks.
            EXPECT_LE(line.find_first_not_of(' '), 40u);
            lines.push_back(line.substr(line.find_first_not_of(' ')));
        }
        EXPECT_EQ(lines, c.expected);
        EXPECT_EQ(game.Engine().GetCallDepth(), c.depthAtExit);
    }
}

TEST(CSolvaneFlowTagsTest, LogLinesAreIndentedTwoBlanksPerCallUpToFortyColumns)
{
    struct Case {
        int depth;
        std::size_t blanks;
    };
    // Two blanks per level up to 40: depth 3 gives 6, 19 gives 38, and 20, 21 and 50 all give 40.
    for (const Case& c : {Case{0, 0}, Case{3, 6}, Case{19, 38}, Case{20, 40}, Case{21, 40}, Case{50, 40}}) {
        // A chain of calls, each label calling the next, and a line written at the bottom.
        std::string script = "[call label=d1]\n[exit]\n";
        for (int i = 1; i < c.depth; ++i) {
            script += "*d" + std::to_string(i) + "\n[call label=d" + std::to_string(i + 1) + "]\n[return]\n";
        }
        script += "*d" + std::to_string(c.depth) + "\n[debugprint level=1 data=bottom]\n[return]\n";
        // Depth 0 has no call at all, so the script is just the print and exit.
        if (c.depth == 0) {
            script = "[debugprint level=1 data=bottom]\n[exit]\n";
        }
        FlowGame game(script);
        ASSERT_FALSE(game.Boot());
        EXPECT_TRUE(game.RunToExit(1));
        ASSERT_EQ(game.LogLines().size(), 1u) << c.depth;
        const std::string line = game.LogLines()[0];
        EXPECT_EQ(line.find_first_not_of(' '), c.blanks) << c.depth;
        // Seven characters past the blanks must start the file name, so the indent is exactly
        // c.blanks.
        EXPECT_EQ(line.substr(c.blanks, 7), "first.i") << c.depth;
    }
}

TEST(CSolvaneFlowTagsTest, WaitsEndByTheirOwnCondition)
{
    struct Case {
        const char* script;
        bool skipping;
        int exitFrame;  // the frame in which the run reaches exit
        const char* clickSkip;
    };
    // Frames run at 1000, 1016, ...; a click is decided in frame 3.
    const std::vector<Case> cases = {
        {"[wait input=1 time=100000]\n[exit]\n", false, 3, "1"},
        {"[wait time=100000]\n[exit]\n", false, -1, ""},  // state 4 ignores the click
        {"[wait input=2 time=100000]\n[exit]\n", true, 0, ""},
        {"[wait se=none]\n[exit]\n", false, 0, ""},
        {"[wait time=0]\n[exit]\n", false, 1, ""},
    };
    for (const Case& c : cases) {
        FlowGame game(c.script);
        ASSERT_FALSE(game.Boot());
        if (c.skipping) {
            game.Engine().SetCommandSkip(true, true);
            game.Engine().GetAlreadyReadRecord()["first.iet"] = {0, 1};
        }
        game.ClickAt(3);
        const bool exited = game.RunToExit(10);
        EXPECT_EQ(exited, c.exitFrame >= 0) << c.script;
        if (exited) {
            // Frame() minus one is the frame in which the run reached exit.
            EXPECT_EQ(game.Frame() - 1, c.exitFrame) << c.script;
        }
        EXPECT_EQ(game.Variable("s.clickskip"), c.clickSkip) << c.script;
    }
}

TEST(CSolvaneFlowTagsTest, EffectWaitWithTimeCountsFromTheSoundsStart)
{
    FlowGame game("[wait se=voice time=200]\n[exit]\n");
    // 16000 samples at 8000 Hz last 2 seconds, far past 200 ms, so the time limit ends the wait,
    // not the sound.
    game.WriteFile("se.wav", test::Wave16(1, 8000, std::vector<std::int16_t>(16000, 0)));
    ASSERT_FALSE(game.Boot());
    CSoundManager& effects = *game.Engine().GetEffectSoundManager();
    const int id = effects.Create("se.wav", 0);
    ASSERT_NE(id, 0);
    ASSERT_FALSE(effects.Play(id, 0, false));  // at 1000
    game.Engine().GetEffectSoundIds()["voice"] = id;
    // The deadline 1200 has passed at 1208, frame 13.
    game.Step(13);
    // After 13 steps the wait still holds; frame 12 ran at 1192, before the deadline, and the next
    // step passes exit.
    EXPECT_EQ(game.Engine().GetState(), 4);
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), 14);
}

TEST(CSolvaneFlowTagsTest, CallNativeStoresTheExportsAnswer)
{
    FlowGame game("[callnative module=plugin_echo.dll method=Echo param=hi result=out]\n"
                  "[callnative module=missing.dll method=Echo param=hi result=none]\n[exit]\n");
    // The script names plugin_echo.dll but the folder holds plugin_echo.so, which the engine
    // loads; a module not found leaves its result empty and logs nothing.
    std::filesystem::copy_file(SOLVANE_TEST_BINARY_DIR "/plugins/plugin_echo.so", game.Folder() / "plugin_echo.so");
    ASSERT_FALSE(game.Boot());
    EXPECT_TRUE(game.RunToExit(1));
    EXPECT_EQ(game.Variable("out"), "echo:hi");
    EXPECT_EQ(game.Variable("none"), "");
    EXPECT_EQ(game.LogLines(), Lines{});
}

TEST(CSolvaneFlowTagsTest, DebugTagSetsModeAndLevelForDebugPrint)
{
    struct Case {
        const char* debug;
        Lines expected;
    };
    const std::string prints = "[debugprint level=1 data=error]\n[debugprint level=2 data=warning]\n"
                               "[debugprint data=zero]\n[exit]\n";
    const std::vector<Case> cases = {
        {"[debug]", {"first.iet(2): error", "first.iet(4): zero"}},
        {"[debug level=2]", {"first.iet(2): error", "first.iet(3): warning", "first.iet(4): zero"}},
        {"[debug mode=0 level=3]", {}},
        {"[debug level=0]", {"first.iet(4): zero"}},
        {"[debug level=x]", {"first.iet(4): zero"}},
    };
    for (const Case& c : cases) {
        FlowGame game(std::string(c.debug) + "\n" + prints);
        ASSERT_FALSE(game.Boot());
        EXPECT_TRUE(game.RunToExit(1)) << c.debug;
        EXPECT_EQ(game.LogLines(), c.expected) << c.debug;
    }
}

TEST(CSolvaneFlowTagsTest, DebugModeTwoGathersTheLogForTheDebugger)
{
    FlowGame game("[debug mode=2]\n[debugprint level=1 data=sent]\n[exit]\n");
    ASSERT_FALSE(game.Boot());
    EXPECT_TRUE(game.RunToExit(1));
    EXPECT_EQ(game.Engine().GetDebugMode(), 2);
    // In mode 2 lines go to the debugger text, not the log.
    EXPECT_EQ(game.Log(), "");
    EXPECT_EQ(game.Engine().GetDebuggerLogText(), "first.iet(2): sent\n");

    // Unread, the text keeps only its newest whole lines once it passes a megabyte.
    const std::string line(1000, 'x');
    // 1100 lines of up to 1005 bytes each, over 1.1 MB in all, push the text past the megabyte
    // limit.
    for (int i = 0; i < 1100; ++i) {
        game.Engine().WriteLog(std::to_string(i) + line + "\n");
    }
    const std::string& text = game.Engine().GetDebuggerLogText();
    EXPECT_LE(text.size(), std::size_t{1} << 20);
    // Trimming drops whole lines, so the kept text falls short of the limit by less than 1100
    // bytes.
    EXPECT_GT(text.size(), (std::size_t{1} << 20) - 1100);
    const std::size_t digits = text.find('x');
    // The first newline comes right after the first kept line's number and its 1000 x, so that
    // line starts whole.
    EXPECT_EQ(text.find('\n'), digits + line.size()) << "the first line kept is whole";
    EXPECT_EQ(text.back(), '\n');
    // The newest line is number 1099: 4 digits, 1000 x and a newline make 1005 bytes from the end.
    EXPECT_EQ(text.compare(text.size() - 1005, 4, "1099"), 0);
    // The first line, sent, was among those dropped.
    EXPECT_EQ(text.find("sent"), std::string::npos);
}

}  // namespace
}  // namespace solvane
