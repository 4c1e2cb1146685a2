/*
 * Tests of the script engine, driven through test::GameRunner. The runner boots an engine over a
 * map of script names to contents, steps frames, queues clicks and key presses, and collects the
 * trace log. Most tests follow the same order: Boot, whose false result means success, then Step,
 * then checks on GetState, the log lines, the caret and the call stack. Other tests call engine
 * methods directly, such as Jump, Call, RunEvent, SetState, debug skip and layer events, or
 * round-trip a caret through CSerializer. The last test checks the static tag binding table
 * against a list of names.
 */
#include "support/GameRunner.h"
#include "support/TestPaths.h"

#include "base/CSerializer.h"
#include "engine/CSolvaneVariables.h"
#include "media/sound/CSoundManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace solvane {
namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

TEST(CSolvaneTest, CallsJumpsAndReturnsAcrossFilesIndentTheTrace)
{
    // Keys are script names as the engine looks them up; "sub" in the script is completed to
    // "sub.iet".
    test::GameRunner game(Files{
        {"first.iet", "[call file=sub label=inner]\n[jump label=tail]\n[exit]\n*tail\n[call file=sub.iet]\n[return]\n"},
        {"sub.iet", "[return]\n*inner\n[call label=deeper]\n[return]\n*deeper\n[return]\n"},
    });
    // Boot reports failure with true, as MissingBootScriptFailsTheBoot shows, so false here means
    // the boot script was found.
    ASSERT_FALSE(game.Boot());
    game.Step();
    // The whole script runs in the first frame; the last return on an empty stack exits.
    EXPECT_EQ(game.Engine().GetState(), 14);
    // Each call depth adds two spaces of indent; a tag is logged at the depth it runs at, so a
    // call line sits one level above the lines of its callee.
    EXPECT_EQ(game.LogLines(), (Lines{
                                   R"(first.iet(1): [call file="sub" label="inner"])",
                                   R"(  sub.iet(3): [call label="deeper"])",
                                   R"(    sub.iet(6): [return])",
                                   R"(  sub.iet(4): [return])",
                                   R"(first.iet(2): [jump label="tail"])",
                                   R"(first.iet(5): [call file="sub.iet"])",
                                   R"(  sub.iet(1): [return])",
                                   R"(first.iet(6): [return])",
                               }));
}

TEST(CSolvaneTest, UnknownTagsAndFailedJumpsAreReportedWithTheirPlaceAndSkipped)
{
    // One run per debug level and engine encoding; the expected log is what each pair should
    // produce.
    struct Case {
        std::int32_t level;
        Encoding encoding;
        Lines expected;
    };
    // The console shows UTF-8 whatever the engine's encoding. Every tag of the table has a handler
    // now; line 2 is left empty.
    const Lines errors = {R"(first.iet(1): [nosuch a="1"] 未知のタグ、または未定義のマクロです。)",
                          R"(first.iet(3): [jump label="nowhere"] 指定された場所は見つかりません。)"};
    // At level 1 only the two errors are logged, in either encoding; at level 3 every executed tag
    // is traced first, an error follows its own trace line, and the closing [exit] appears too.
    const std::vector<Case> cases = {
        {1, Encoding::ShiftJis, errors},
        {1,
         Encoding::Utf8,
         {R"(first.iet(1): [nosuch a="1"] 未知のタグ、または未定義のマクロです。)",
          R"(first.iet(3): [jump label="nowhere"] 指定された場所は見つかりません。)"}},
        {3,
         Encoding::Utf8,
         {R"(first.iet(1): [nosuch a="1"])", R"(first.iet(1): [nosuch a="1"] 未知のタグ、または未定義のマクロです。)",
          R"(first.iet(3): [jump label="nowhere"])",
          R"(first.iet(3): [jump label="nowhere"] 指定された場所は見つかりません。)", R"(first.iet(4): [exit])"}},
    };
    for (const Case& c : cases) {
        test::GameRunner::Options options;
        options.debugLevel = c.level;
        options.encoding = c.encoding;
        test::GameRunner game(Files{{"first.iet", "[nosuch a=1]\n\n[jump label=nowhere]\n[exit]\n"}}, options);
        ASSERT_FALSE(game.Boot());
        game.Step();
        // The level is streamed so that a failure names its case.
        EXPECT_EQ(game.Engine().GetState(), 14) << c.level;
        EXPECT_EQ(game.LogLines(), c.expected) << c.level;
    }
}

TEST(CSolvaneTest, DollarValuesAreExpandedAndTracedBesideTheirText)
{
    test::GameRunner::Options options;
    // The hook runs on the engine before Boot, so these values exist when the first frame expands
    // the script.
    options.beforeBoot = [](CSolvane& engine) {
        engine.GetVariables().SetString("a", "b");
        engine.GetVariables().SetString("b", "here");
        engine.GetVariables().SetInt("zero", 0);
    };
    test::GameRunner game(
        Files{{"first.iet",
               "[if estimate=$zero]\n[exit]\n[/if]\n[jump label=$$a]\n*here\n[nosuch pass=$a]\n[tag data=exit]\n"}},
        options);
    ASSERT_FALSE(game.Boot());
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), 14);
    // The false condition skips its body; "$$" evaluates twice; a pass word is never shown.
    EXPECT_EQ(game.LogLines(), (Lines{
                                   R"(first.iet(1): [if estimate="$zero"(0)])",
                                   R"(first.iet(4): [jump label="$$a"(here)])",
                                   R"(first.iet(6): [nosuch pass="****"(****)])",
                                   R"(first.iet(6): [nosuch pass="****"] 未知のタグ、または未定義のマクロです。)",
                                   R"(first.iet(7): [tag data="exit"])",
                                   "[exit]",
                               }));
}

// macroadd makes newer.iet the first file searched for macros, so [greet] runs newer.iet's *greet
// and not macro.iet's. The who attribute becomes the local $who and expands to "there"; it is not
// a jump to the *there label.
TEST(CSolvaneTest, NewestMacroFileWinsAndGetsTheAttributesAsLocals)
{
    test::GameRunner::Options options;
    // Level 1 logs only errors, so the single expected line is the unknown tag inside the macro,
    // indented once because the macro runs as a call.
    options.debugLevel = 1;
    test::GameRunner game(
        {
            {"first.iet", "[macroadd file=newer.iet]\n[greet who=there]\n[exit]\n"},
            {"macro.iet", "*greet\n[nosuch older=1]\n[return]\n"},
            {"newer.iet", "*greet\n[nosuch who=$who]\n[return]\n*there\n[nosuch at=there]\n[return]\n"},
        },
        options);
    ASSERT_FALSE(game.Boot());
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), 14);
    EXPECT_EQ(game.LogLines(), (Lines{
                                   R"(  newer.iet(2): [nosuch who="there"] 未知のタグ、または未定義のマクロです。)",
                               }));
    // The macro's return pops the local scope its attributes were put in.
    EXPECT_EQ(game.Engine().GetVariables().GetLocalScopeCount(), 0u);
}

TEST(CSolvaneTest, ClickEndsAWaitOnTheFrameItIsDecided)
{
    struct Case {
        const char* script;
        const char* clickSkip;  // set only when a click cut a wait short
    };
    // A plain [@] leaves s.clickskip empty. A timed wait that accepts input and is cut short by
    // the click sets it to "1".
    for (const Case& c : {Case{"[@]\n[exit]\n", ""}, Case{"[wait input=1 time=100000]\n[exit]\n", "1"}}) {
        test::GameRunner game(Files{{"first.iet", c.script}});
        ASSERT_FALSE(game.Boot());
        // The click is queued for frame 5, so Step(5) runs frames 0 to 4 and the wait still holds.
        game.ClickAt(5);
        game.Step(5);
        EXPECT_EQ(game.Engine().GetState(), 1) << c.script;
        // Frame 5 takes the click, ends the wait and runs [exit] in the same frame, leaving the
        // frame counter at 6.
        game.Step();
        EXPECT_EQ(game.Engine().GetState(), 14) << c.script;
        EXPECT_EQ(game.Frame(), 6);
        EXPECT_EQ(game.Variable("s.clickskip"), c.clickSkip) << c.script;
    }
}

TEST(CSolvaneTest, AutoModeTurnsThePageOnceTheWaitFromTheFinishedTextHasPassed)
{
    test::GameRunner game(Files{{"first.iet", "[@]\n[exit]\n"}});
    ASSERT_FALSE(game.Boot());
    // The wait is lowered from its default of 1000 so that the test needs only a few frames.
    game.Engine().GetVariables().SetInt("s.automodewait", 100);
    game.Engine().SetAutoMode(true, true);
    // Frame 0 (1000) enters the wait; frame 1 (1016) sets the deadline 1116, passed at 1128.
    game.Step(8);
    EXPECT_EQ(game.Engine().GetState(), 1);
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), 14);
    // Turning auto mode on is also published in this status variable.
    EXPECT_EQ(game.Variable("s.status.automode"), "1");
}

TEST(CSolvaneTest, TimedWaitEndsOnceTheDeadlineHasPassed)
{
    // Frames at 1000, 1016, ...: the deadline 1100 has passed (deadline < now) at 1112, frame 7.
    test::GameRunner game(Files{{"first.iet", "[wait time=100]\n[exit]\n"}});
    ASSERT_FALSE(game.Boot());
    // Step(7) runs frames 0 to 6, the last at 1096, so the wait state (4) still holds; frame 7 at
    // 1112 passes 1100.
    game.Step(7);
    EXPECT_EQ(game.Engine().GetState(), 4);
    game.Step();
    EXPECT_EQ(game.Engine().GetState(), 14);
}

TEST(CSolvaneTest, HandlerOnlyEventRunsAsOneBlockSubroutineAndReturnsToTheWait)
{
    test::GameRunner game(Files{{"first.iet", "[@]\n[exit]\n"}});
    ASSERT_FALSE(game.Boot());
    game.Step();
    CSolvane& engine = game.Engine();
    ASSERT_EQ(engine.GetState(), 1);

    // The event carries only handler and data, with no label or file, so the handler tag itself is
    // what runs.
    CScriptBlock event("click");
    event.attributes = {{"handler", "macroadd"}, {"data", "unused"}};
    // RunEvent pushes one call frame and sets state 0 so that the handler runs as a subroutine; it
    // only runs on the next Step.
    EXPECT_FALSE(engine.RunEvent(event));
    EXPECT_EQ(engine.GetCallStack().size(), 1u);
    EXPECT_EQ(engine.GetState(), 0);
    // That frame runs macroadd, returns, pops the frame and resumes the click wait.
    game.Step();
    EXPECT_EQ(engine.GetCallStack().size(), 0u);
    EXPECT_EQ(engine.GetState(), 1);
    // The macroadd runs without a file attribute, so an empty name is appended after macro.iet.
    EXPECT_EQ(engine.GetMacroFiles(), (std::vector<std::string>{"macro.iet", ""}));
}

TEST(CSolvaneTest, FailedJumpOrCallLeavesCaretAndStack)
{
    test::GameRunner game(Files{{"first.iet", "*a\n[@]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    struct Case {
        const char* file;
        const char* label;
    };
    // The cases are a missing file, a missing label in the current file, and a missing label in
    // "first", which is completed to first.iet. Both Jump and Call must fail with true and change
    // neither the caret nor the stack.
    for (const Case& c : {Case{"missing.iet", ""}, Case{"", "nolabel"}, Case{"first", "nolabel"}}) {
        EXPECT_TRUE(engine.Jump(c.label, c.file)) << c.file << c.label;
        EXPECT_TRUE(engine.Call(c.file, c.label, false)) << c.file << c.label;
        EXPECT_EQ(engine.GetCallStack().size(), 0u);
        EXPECT_EQ(engine.GetCaret().file, "first.iet");
        EXPECT_EQ(engine.GetCaret().index, 0);
    }
    // An empty label starts the file over; the ".iet" is completed.
    engine.GetCaret().index = 1;
    EXPECT_FALSE(engine.Jump("", "first"));
    EXPECT_EQ(engine.GetCaret().file, "first.iet");
    EXPECT_EQ(engine.GetCaret().index, 0);
}

TEST(CSolvaneTest, CaretArchiveRestoresRunningStates)
{
    struct Case {
        EngineState state;
        EngineState previous;
        bool waiting;
        EngineState restored;
        EngineState restoredPrevious;
    };
    // The last two rows: 9 over 3 comes back as 3 over 3, and 3 over 1 is kept as it was.
    const std::vector<Case> cases = {
        {1, 0, false, 1, 0},  // a click wait stays one
        {4, 0, true, 0, 4},  // a timed wait comes back running
        {5, 1, false, 1, 1},  // hide mode comes back as the state under it
        {9, 3, false, 3, 3}, {3, 1, false, 3, 1},
    };
    for (const Case& c : cases) {
        CSolvane::CCaret caret("a.iet", 7);
        caret.state = c.state;
        caret.previousState = c.previous;
        caret.timedWait = c.waiting;
        caret.deadline = c.waiting ? 500 : 0;
        // Two pending blocks and a current block check that script blocks round-trip exactly.
        caret.pending.push_back(CScriptBlock("x", "k", "v", 3));
        caret.pending.push_back(CScriptBlock("y"));
        caret.block = CScriptBlock("z", 9);

        CSerializer writer;
        // The same version, 1, is passed to the writer and to the reader.
        writer.WriteObject(caret, 1);
        CSerializer reader;
        reader.Open(writer.Finalize());
        CSolvane::CCaret loaded;
        // A stale entry in the target shows that loading replaces the pending list and does not
        // append to it.
        loaded.pending.push_back(CScriptBlock("stale"));
        ASSERT_FALSE(reader.ReadObject(loaded, 1));
        EXPECT_EQ(loaded.state, c.restored) << c.state;
        EXPECT_EQ(loaded.previousState, c.restoredPrevious) << c.state;
        EXPECT_EQ(loaded.file, "a.iet");
        EXPECT_EQ(loaded.index, 7);
        // The deadline always loads as 0, even for the timed wait saved with 500.
        EXPECT_EQ(loaded.deadline, 0u);
        ASSERT_EQ(loaded.pending.size(), 2u);
        EXPECT_EQ(loaded.pending[0], caret.pending[0]);
        EXPECT_EQ(loaded.pending[1], caret.pending[1]);
        EXPECT_EQ(loaded.block, caret.block);
    }
}

TEST(CSolvaneTest, FirstBootSetsSystemVariablesAndRebootKeepsThem)
{
    test::GameRunner game(Files{{"first.iet", "[@]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    // Defaults written by the first boot; the music manager's master volume follows s.bgmvol.
    EXPECT_EQ(game.Variable("s.engineversion"), "2868");
    EXPECT_EQ(game.Variable("s.bgmvol"), "1000");
    EXPECT_EQ(game.Variable("s.automodewait"), "1000");
    EXPECT_EQ(game.Variables().at("s.savedataversion"), "1003");
    EXPECT_EQ(engine.GetMusicSoundManager()->GetMasterVolume(), 1000);

    game.Step();
    engine.GetVariables().SetInt("s.bgmvol", 400);
    engine.GetVariables().SetString("s.copyright", "changed");
    // Boot(true) reboots: changed system variables are kept and s.bgmvol 400 is applied to the
    // music manager. State and caret index go back to 0, and the macro list keeps only macro.iet.
    ASSERT_FALSE(engine.Boot(true));
    EXPECT_EQ(game.Variable("s.bgmvol"), "400");
    EXPECT_EQ(game.Variable("s.copyright"), "changed");
    EXPECT_EQ(engine.GetMusicSoundManager()->GetMasterVolume(), 400);
    EXPECT_EQ(engine.GetState(), 0);
    EXPECT_EQ(engine.GetCaret().index, 0);
    EXPECT_EQ(engine.GetMacroFiles(), (std::vector<std::string>{"macro.iet"}));
}

TEST(CSolvaneTest, MissingBootScriptFailsTheBoot)
{
    test::GameRunner game(Files{{"other.iet", "[exit]\n"}});
    // No first.iet exists, so Boot fails and returns true.
    EXPECT_TRUE(game.Boot());
}

TEST(CSolvaneTest, DebugSkipPassesWaitsAndStopsAtABlockingState)
{
    test::GameRunner game(
        Files{{"first.iet", "[wait time=100000]\n[@]\n[call label=inner]\n[exit]\n*inner\n[stop]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    // A skip target of 100 lets a single Step pass both waits, take the call into *inner and reach
    // [stop].
    engine.SetDebugSkipTarget(100);
    game.Step();
    // The timed wait and the click wait are passed within one frame; a stop ends the skip.
    EXPECT_EQ(engine.GetState(), 3);
    // Reaching the stop state (3) resets the skip target to 0.
    EXPECT_EQ(engine.GetDebugSkipTarget(), 0);

    // A state that nothing in the run loop leaves ends the frame instead of looping for ever.
    engine.SetDebugSkipTarget(100);
    // State 10 is forced directly on the caret; the frame then ends with that state and the target
    // left at 100.
    engine.GetCaret().state = 10;
    game.Step();
    EXPECT_EQ(engine.GetState(), 10);
    EXPECT_EQ(engine.GetDebugSkipTarget(), 100);
}

TEST(CSolvaneTest, StopSavedLoadStateRefusesEveryChange)
{
    test::GameRunner game(Files{{"first.iet", "[@]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    // With state 13 on the caret, neither SetState call takes effect.
    engine.GetCaret().state = 13;
    engine.SetState(0);
    engine.SetState(14);
    EXPECT_EQ(engine.GetState(), 13);
}

TEST(CSolvaneTest, ReadTrackingRecordsBlocksAndWritesTheStatusOnlyOnChange)
{
    // Block indices count tags only, not labels: macroadd is 0, [@] is 1 and the jump is 2; the
    // jump back to *top loops over them.
    test::GameRunner game(Files{{"first.iet", "*top\n[macroadd file=a]\n[@]\n[jump label=top]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    // Command skip is turned on before the first frame, so that frame meets unread blocks.
    engine.SetCommandSkip(true, false);
    ASSERT_TRUE(engine.IsSkipping());
    engine.GetVariables().SetString("s.status.alreadyread", "untouched");
    game.Step();
    // The first unread block ends command skip; unread blocks leave the status as it was.
    EXPECT_FALSE(engine.IsSkipping());
    EXPECT_EQ(game.Variable("s.status.commandskip"), "0");
    EXPECT_EQ(game.Variable("s.status.alreadyread"), "untouched");
    EXPECT_EQ(engine.GetState(), 1);

    // The click is queued for the next frame; Step(2) ends the wait, jumps back to *top and stops
    // again at [@], by then read.
    game.ClickAt(game.Frame() + 1);
    game.Step(2);
    EXPECT_EQ(game.Variable("s.status.alreadyread"), "1");
    // All three blocks of first.iet are now in the read record, and reading them set the status to
    // "1".
    EXPECT_EQ(engine.GetAlreadyReadRecord()["first.iet"], (std::unordered_set<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(engine.GetState(), 1);
}

TEST(CSolvaneTest, RightClickRoutineIsCalledFromAWaitAndLeftThroughItsLeaveLabel)
{
    test::GameRunner game(Files{{"first.iet", "[@]\n[exit]\n"}, {"rclick.iet", "[@]\n*leave\n[return]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    game.Step();
    // The request is only taken on the next frame, while the script stands at its click wait.
    engine.RequestRightClick();
    game.Step();
    EXPECT_TRUE(engine.IsInRightClick());
    EXPECT_EQ(engine.GetCaret().file, "rclick.iet");
    // rclick.iet runs as a call from first.iet and stops at its own [@].
    EXPECT_EQ(engine.GetCallStack().size(), 1u);
    EXPECT_EQ(engine.GetState(), 1);

    // The cancel role (the right button) leaves: "leave" returns to the script's own click wait.
    game.PressKeyAt(game.Frame() + 1, 2);
    game.Step(2);
    EXPECT_FALSE(engine.IsInRightClick());
    EXPECT_EQ(engine.GetCaret().file, "first.iet");
    // After leaving, the caret is back in first.iet at index 1 with an empty stack.
    EXPECT_EQ(engine.GetCaret().index, 1);
    EXPECT_EQ(engine.GetCallStack().size(), 0u);
    EXPECT_EQ(engine.GetState(), 1);
}

TEST(CSolvaneTest, MissingRightClickScriptIsNotEntered)
{
    test::GameRunner game(Files{{"first.iet", "[@]\n[exit]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    game.Step();
    // Without rclick.iet the request is dropped and the click wait goes on.
    engine.RequestRightClick();
    game.Step();
    EXPECT_FALSE(engine.IsInRightClick());
    EXPECT_EQ(engine.GetCallStack().size(), 0u);
    EXPECT_EQ(engine.GetState(), 1);
}

TEST(CSolvaneTest, FailingLuaHandlerIsLoggedOnceAndForgotten)
{
    test::GameRunner::Options options;
    options.debugLevel = 1;
    test::GameRunner game(Files{{"first.iet", "[lua]\nfunction broken() error('no') end\n[/lua]\n[@]\n[@]\n"}},
                          options);
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    // The name refers to the Lua function defined by the script's [lua] block, which always raises
    // an error.
    engine.LuaHandlerName(LuaHandler::ClickWaitIn) = "broken";
    game.Step();
    game.ClickAt(game.Frame() + 1);
    // The click ends the first wait; when the second wait is entered, the handler is no longer
    // called.
    game.Step(2);
    EXPECT_EQ(engine.GetCaret().index, 3);
    EXPECT_TRUE(engine.LuaHandlerName(LuaHandler::ClickWaitIn).empty());
    const Lines lines = game.LogLines();
    // One log line proves that the failure was reported only once before the name was cleared.
    ASSERT_EQ(lines.size(), 1u) << game.Log();
    // rfind with position 0 is a starts-with check on the log prefix.
    EXPECT_EQ(lines[0].rfind("[Lua] onClickWaitIn broken: ", 0), 0u) << lines[0];
}

TEST(CSolvaneTest, LongLogLinesAreCut)
{
    // The 20000-character attribute makes the trace line far longer than the log keeps.
    test::GameRunner game(Files{{"first.iet", "[exit v=" + std::string(20000, 'x') + "]\n"}});
    ASSERT_FALSE(game.Boot());
    game.Step();
    const Lines lines = game.LogLines();
    ASSERT_EQ(lines.size(), 1u);
    // The line is cut to 10239 characters, but it still starts with the place and the tag as
    // usual.
    EXPECT_EQ(lines[0].size(), 10239u);
    EXPECT_EQ(lines[0].substr(0, 25), R"(first.iet(1): [exit v="xx)");
}

TEST(CSolvaneTest, LayerEventsTakeOneClickPerFrameAndWaitOutHideMode)
{
    // Label targets count tags only, so *a, *b and *c lead to the [@] at indices 1, 2 and 3.
    test::GameRunner game(Files{{"first.iet", "[@]\n*a\n[@]\n*b\n[@]\n*c\n[@]\n"}});
    ASSERT_FALSE(game.Boot());
    CSolvane& engine = game.Engine();
    game.Step();
    auto event = [](const char* label) { return CScriptBlock("click", "label", label, 0); };

    // Each click event jumps to its label; after the first one, further non-penetrating clicks in
    // the same frame are dropped.
    engine.OnLayerEvent(LayerEventClick, false, event("a"));
    engine.OnLayerEvent(LayerEventClick, false, event("b"));
    EXPECT_EQ(engine.GetCaret().index, 1);  // the second click of the frame is not taken
    engine.OnLayerEvent(LayerEventClick, true, event("c"));
    EXPECT_EQ(engine.GetCaret().index, 3);  // a penetrating one is

    // State 5 is hide mode, according to the caret archive test; events that arrive in it are held
    // back, not run.
    engine.SetState(5);
    game.Step();  // a new frame: clicks may be taken again
    engine.OnLayerEvent(LayerEventClick, false, event("a"));
    engine.OnLayerEvent(LayerEventRollover, false, event("b"));
    EXPECT_EQ(engine.GetCaret().index, 3);
    // Leaving hide mode runs them newest first, so the older one decides where the caret ends.
    engine.RestoreState();
    EXPECT_EQ(engine.GetCaret().file, "first.iet");
    EXPECT_EQ(engine.GetCaret().index, 1);
    EXPECT_EQ(engine.GetState(), 0);
}

TEST(CSolvaneTest, EveryNameOfTheTagTableIsBoundOnceToAHandler)
{
    // The engine's tag table in its own order; the seton and delon names come in pairs, one pair
    // per event, between "animedel" and "flip".
    std::vector<std::string> table = {
        "\vgoto",      "tag",       "stop",        "jump",         "call",         "return",      "exit",
        "lua",         "calllua",   "callnative",  "debug",        "debugprint",   "debugreload", "dialog",
        "caption",     "statusbar", "openbrowser", "keyconfig",    "mouse",        "rclick",      "avoid",
        "autosave",    "save",      "load",        "unison",       "reset",        "slider",      "uidel",
        "@",           "wait",      "print",       "rt",           "rp",           "scein",       "sceout",
        "fontdefault", "fontinit",  "font",        "/font",        "scetween",     "prohibit",    "indent",
        "wordparts",   "ruby",      "/ruby",       "link",         "/link",        "linkreset",   "linkenable",
        "linkdisable", "chgmsg",    "/chgmsg",     "backloglayer", "writebacklog", "glyph",       "ime",
        "automode",    "skip",      "alreadyread", "hide",         "backlog",      "exec",        "lyc",
        "lydel",       "lyrename",  "lyprop",      "lyshader",     "lyevent",      "lydrag",      "lyedit",
        "lysave",      "lytween",   "lytweendel",  "tweenset",     "/tweenset",    "anime",       "animedel"};
    for (const char* event :
         {"click",          "rollover",    "rollout",     "dragin",        "drag",           "dragout",
          "push",           "automodein",  "automodeout", "commandskipin", "commandskipout", "controlskipin",
          "controlskipout", "hidein",      "hideout",     "backlogin",     "backlogout",     "windowbutton",
          "dirchg",         "videofinish", "soundfinish"}) {
        table.push_back(std::string("seton") + event);
        table.push_back(std::string("delon") + event);
    }
    for (const char* name :
         {"flip",   "trans", "takess",  "savess",   "splay",    "sfadein",   "sfadeout", "sstop",
          "sxfade", "sfade", "span",    "seplay",   "sefadein", "sefadeout", "sestop",   "sefade",
          "sepan",  "voice", "/voice",  "video",    "vibrate",  "var",       "if",       "elseif",
          "loop",   "file",  "httpget", "httppost", "purchase", "trophy",    "macroadd", "macrodel"}) {
        table.emplace_back(name);
    }

    // Counts how many bindings each name has. operator[] gives 0 for a table name with no binding,
    // so the last loop also catches names that were never bound.
    std::map<std::string, std::int32_t> bound;
    for (const CSolvane::TagBinding& binding : CSolvane::TagBindings()) {
        EXPECT_NE(binding.handler, nullptr) << binding.name;
        EXPECT_EQ(std::count(table.begin(), table.end(), binding.name), 1) << "not in the table: " << binding.name;
        ++bound[binding.name];
    }
    for (const std::string& name : table) {
        EXPECT_EQ(bound[name], 1) << "bound " << bound[name] << " times: " << name;
    }
}

}  // namespace
}  // namespace solvane
