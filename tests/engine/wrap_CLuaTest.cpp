/*
 * Tests the Lua engine object's methods through LuaGame, which boots a one-script game and calls a
 * Lua function that stores its engine argument in the global E. Each test then runs Lua text with
 * Run, or reads a value with Eval, which assigns an expression to the global result__ and turns it
 * into text. The answers, the engine's state or the last log line are then compared with what each
 * method should produce. Refused arguments are checked by their logged message and the type of the
 * answer, while key overrides, filters and handlers are set from Lua and read back through the
 * engine.
 */
#include "support/GameRunner.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

#include "base/CSolvanePackFile.h"
#include "engine/CSolvaneInput.h"
#include "lua/CLua.h"
#include "platform/Clipboard.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

namespace solvane {
namespace {

// A one-script game whose scripts reach the engine object through the global E.
struct LuaGame : test::GameRunner {
    // Boots at once and binds E, so every test can call E right after construction; failures here
    // are recorded, but construction goes on.
    explicit LuaGame(const std::string& script = "[stop]\n", test::GameRunner::Options options = {})
        : GameRunner(options)
    {
        WriteFile("first.iet", script);
        EXPECT_FALSE(Boot());
        EXPECT_FALSE(Lua().DoString("function grab(engine) E = engine end")) << Lua().GetLastText();
        EXPECT_FALSE(Lua().CallFunction("grab", {})) << Lua().GetLastText();
    }

    CLua& Lua() { return *Engine().GetLua(); }

    // A chunk that fails to run fails the test, with Lua's last text and the source shown.
    void Run(const std::string& source)
    {
        ASSERT_FALSE(Lua().DoString(source)) << Lua().GetLastText() << "\n" << source;
    }

    // The value of a Lua expression as text ("<nil>" for nil).
    std::string Eval(const std::string& expression)
    {
        // The expression becomes a global so that its value can be fetched alone with
        // lua_getglobal.
        Run("result__ = " + expression);
        lua_State* L = Lua().GetState();
        lua_getglobal(L, "result__");
        // nil and booleans get fixed words; other values go through luaL_checkstring, which turns
        // numbers into text.
        std::string text = lua_isnil(L, -1)       ? "<nil>"
                           : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                  : luaL_checkstring(L, -1);
        // Popping the value leaves the Lua stack as it was before the call.
        lua_pop(L, 1);
        return text;
    }

    std::string LastLogLine()
    {
        const std::vector<std::string> lines = LogLines();
        // Gives an empty string when nothing has been logged.
        return lines.empty() ? std::string() : lines.back();
    }
};

// Every refused call logs its own message with the "Lua: " prefix and answers nil; getScriptBlock
// is the exception and answers a table even when refused.
TEST(WrapCLuaTest, WrongArgumentsReportTheirMessageAndAnswerNil)
{
    LuaGame game;
    game.WriteFile("plain.txt", "no png");
    struct Case {
        const char* call;
        const char* message;
        const char* result;  // Lua type of the answer
    };
    const Case cases[] = {
        {"include(1)", "includeの引数が不正です", "nil"},
        {"include('missing.lua')", "includeで対象のファイルが見つかりません", "nil"},
        {"debug(1)", "debugの引数が不正です", "nil"},
        {"debug({level = 1, other = 'x'})", "debugの引数が不正です", "nil"},
        {"debug({level = '1'})", "debugの引数が不正です", "nil"},
        {"debugSkip(1)", "debugSkipの引数が不正です", "nil"},
        {"debugSkip({line = 999})",
         "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください", "nil"},
        {"debugSkip({label = 'nowhere'})",
         "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください", "nil"},
        {"setHttpResponse({})", "setHttpResponseの引数が不正です", "nil"},
        {"convertEncoding('x')", "convertEncodingの引数が不正です", "nil"},
        {"convertEncoding({source = 'x', to = 'latin1'})", "convertEncodingの引数が不正です", "nil"},
        {"file(1)", "fileの引数が不正です", "nil"},
        {"file('nothing.txt')", "指定されたファイルが見つかりません", "nil"},
        {"isFileExists(false)", "isFileExistsの引数が不正です", "nil"},
        {"setMagicPath('x')", "setMagicPathの引数が不正です", "nil"},
        {"tag(1)", "tagの引数が不正です", "nil"},
        {"enqueueTag(true)", "tagの引数が不正です", "nil"},
        {"var({})", "varの引数が不正です", "nil"},
        {"setTagFilter(nil)", "setTagFilterの引数が不正です", "nil"},
        {"setEventFilter({})", "setEventFilterの引数が不正です", "nil"},
        {"setLogFilter('f')", "setLogFilterの引数が不正です", "nil"},
        {"setScriptStatus('1')", "setScriptStatusの引数が不正です", "nil"},
        {"setScriptStack(1)", "setScriptStackの引数が不正です", "nil"},
        {"getScriptBlock(1)", "getScriptBlockの引数が不正です", "table"},
        {"getScriptBlock({file = 'first.iet', index = -1})",
         "getScriptBlockの引数が不正です。指定されたブロックは見つかりません", "table"},
        {"getScriptBlock({file = 'never.iet'})", "getScriptBlockの引数が不正です。指定されたブロックは見つかりません",
         "table"},
        {"restoreFontCache(1)", "loadFontCacheの引数が不正です", "nil"},
        {"setEventHandler('onEnterFrame')", "setEventHandlerの引数が不正です", "nil"},
        {"bindSurface(1)", "bindSurfaceの引数が不正です", "nil"},
        {"bindSurfaceAsync({})", "bindSurfaceAsyncの引数が不正です", "nil"},
        {"unbindSurface(nil)", "unbindSurfaceの引数が不正です", "nil"},
        {"loadPngComments(1)", "loadPngCommentsの引数が不正です", "nil"},
        {"loadPngComments('none.png')", "loadPngCommentsで対象のファイルが見つかりません", "nil"},
        {"loadPngComments('plain.txt')", "loadPngCommentsで対象のファイルからコメントを読み込めません", "nil"},
        {"isPush('13')", "isPushの引数が不正です", "nil"},
        {"isDown(nil)", "isDownの引数が不正です", "nil"},
        {"isDownEdge({})", "isDownEdgeの引数が不正です", "nil"},
        {"isUpEdge(true)", "isUpEdgeの引数が不正です", "nil"},
        {"isDecide('a')", "isDecideの引数が不正です", "nil"},
        {"setUseMultiTouch('2')", "setUseMultiTouchの引数が不正です", "nil"},
        {"setUseTouchHold(1)", "setUseTouchHoldの引数が不正です", "nil"},
        {"setFlickSensitivity({})", "setFlickSensitivityの引数が不正です", "nil"},
        {"overrideKey(13)", "overrideKeyの引数が不正です", "nil"},
        {"overrideKey({key = 320, status = 2})", "overrideKeyの引数が不正です", "nil"},
        {"overrideKey({key = -2})", "overrideKeyの引数が不正です", "nil"},
        {"callShellExecute('ls')", "callShellExecuteの引数が不正です", "nil"},
        {"writeClipboard(5)", "writeClipboardの引数が不正です", "nil"},
        {"dumpMemoryStatus()", "dumpMemoryStatusはVitaのみをサポートします", "nil"},
    };
    for (const Case& c : cases) {
        const std::string call = std::string("E:") + c.call;
        // The extra parentheses keep only the call's first result, so a call that returns nothing
        // still gives type "nil".
        EXPECT_EQ(game.Eval("type((" + call + "))"), c.result) << call;
        EXPECT_EQ(game.LastLogLine(), std::string("Lua: ") + c.message) << call;
    }
}

TEST(WrapCLuaTest, ValuesOfTheSimpleQueries)
{
    LuaGame game;
    // The length argument keeps the NUL byte, so the file is four bytes: a, NUL, b and 0xFF.
    game.WriteFile("data/bytes.bin", std::string("a\0b\xff", 4));
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"type(E:now()) == 'number' and E:now() >= 0 and E:now() < 2^31", "true"},
        {"(function() local r = E:random() return r == math.floor(r) and r >= 0 and r <= 65535 end)()", "true"},
        // "あ" is E3 81 82 in UTF-8, 82 A0 in Shift_JIS; an absent "from" is detected.
        {"E:convertEncoding({source = '\\227\\129\\130', from = 'utf8', to = 'sjis'}) == '\\130\\160'", "true"},
        {"E:convertEncoding({source = '\\130\\160', to = 'utf8'}) == '\\227\\129\\130'", "true"},
        {"E:file('data/bytes.bin') == 'a\\0b\\255'", "true"},
        {"E:isFileExists('data/bytes.bin')", "true"},
        {"E:isFileExists('data/none.bin')", "false"},
        {"E:var('1 + 2 * 3')", "7"},
        {"E:getScriptStatus()", "0"},
        {"E:isLoadingSurface(nil)", "false"},
        {"E:isLoadingSurface('never.png')", "false"},
        {"E:getTouchCount()", "0"},
        {"next(E:getTouchPoint()) == nil", "true"},
        {"type(E:getMousePoint().x) .. type(E:getMousePoint().y)", "numbernumber"},
        {"E:callShellExecute({file = '/bin/false', block = true})", "1"},
        {"E:callShellExecute({file = '/bin/true', block = false, other = 1})", "0"},
        {"E:dumpMemoryStatus()", "<nil>"},
    };
    // Eval writes true and false as words, so each comparison is checked as text.
    for (const Case& c : cases) {
        EXPECT_EQ(game.Eval(c.expression), c.expected) << c.expression;
    }

    // writeClipboard reaches the platform clipboard.
    game.Run("E:writeClipboard('copied text')");
    EXPECT_EQ(platform::GetClipboardText(), "copied text");

    // setHttpResponse leaves its text as CLua's last text.
    game.Run("E:setHttpResponse('reply body')");
    EXPECT_EQ(game.Lua().GetLastText(), "reply body");

    // The alias :mine maps to data, so :mine/bytes.bin reads data/bytes.bin; with an empty target
    // the same path is no longer found.
    game.Run("E:setMagicPath({'mine', 'data'})");
    EXPECT_EQ(game.Eval("E:file(':mine/bytes.bin') == 'a\\0b\\255'"), "true");
    game.Run("E:setMagicPath({'mine', ''})");
    EXPECT_EQ(game.Eval("E:isFileExists(':mine/bytes.bin')"), "false");
}

// NumberToAttribute rounds down, 500.9 to 500 and -1.5 to -2, prints -0.0 without a sign, and
// keeps every digit of whole numbers up to 1e15 + 1, past both float and int32.
TEST(WrapCLuaTest, NumbersBecomeAttributesWithoutLosingDigits)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {500.9, "500"},
        {-1.5, "-2"},
        {0.5, "0"},
        {-0.0, "0"},
        {16777217.0, "16777217"},  // past single precision
        {2147483647.0, "2147483647"},  // the largest now()
        {4294967295.0, "4294967295"},
        {1e15 + 1.0, "1000000000000001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CLua::NumberToAttribute(c.value), c.text) << c.value;
    }
}

// enqueueTag only adds a block to the caret's pending list, while tag runs one at once.
TEST(WrapCLuaTest, TagAndEnqueueTagMakeBlocksWithNegativeLines)
{
    LuaGame game;
    game.WriteFile("tools.lua",
                   "function queueWait(engine)\n"
                   "  engine:enqueueTag({'wait', time = 500.9, label = 'x', [2] = 'ignored', skip = true})\n"
                   "end\n");
    game.Run("dofile('tools.lua')");
    // The calling script's own file and line, negated, while the debug mode is on.
    ASSERT_FALSE(game.Lua().CallFunction("queueWait", {}));
    const auto& pending = game.Engine().GetCaret().pending;
    ASSERT_EQ(pending.size(), 1u);
    // Only string-keyed attributes remain: the numeric key [2] and the boolean skip are gone, and
    // time is cut to 500.
    EXPECT_EQ(pending.back().ToString(), "[wait label=\"x\" time=\"500\"]");
    EXPECT_EQ(pending.back().line, -2);
    EXPECT_EQ(pending.back().file, "tools.lua");
    // Through getScriptStack the queue reads back as block tables.
    EXPECT_EQ(game.Eval("#E:getScriptStack()"), "1");
    EXPECT_EQ(game.Eval("E:getScriptStack()[1].file"), "first.iet");
    EXPECT_EQ(game.Eval("E:getScriptStack()[1].reservedCommands[1].command"), "wait");
    EXPECT_EQ(game.Eval("E:getScriptStack()[1].reservedCommands[1].parameter.time"), "500");
    EXPECT_EQ(game.Eval("E:getScriptStack()[1].reservedCommands[1].line"), "-2");

    // Text run by DoString has no file: line -1.
    game.Run("E:enqueueTag('s')");
    EXPECT_EQ(pending.back().line, -1);
    EXPECT_EQ(pending.back().name, "s");
    // An empty table makes a nameless block, which does nothing.
    game.Run("E:tag({})");

    // tag runs at once and is never offered to the tag filter, so a filter may call it for its
    // own tag name.
    game.Run("E:setTagFilter({ debugprint = function(engine, attributes)\n"
             "  seen = (seen or '') .. attributes.data .. ';'\n"
             "  engine:tag({'debugprint', level = 1, data = 'again ' .. attributes.data})\n"
             "  return 1 end })\n"
             "E:tag({'debugprint', level = 1, data = 'direct'})");
    // The last eight characters hold ": direct", whatever file and line precede them.
    EXPECT_EQ(game.LastLogLine().substr(game.LastLogLine().size() - 8), ": direct");
    // seen stays nil: the filter never saw the direct tag, so it never called tag again.
    EXPECT_EQ(game.Eval("seen"), "<nil>");
}

// setup is defined from the test before the first Step, so calllua finds it after the lua block
// has defined frame and filter.
TEST(WrapCLuaTest, TagFilterAndHandlersSetFromLua)
{
    LuaGame game("[lua]\n"
                 "function frame(engine) frames = (frames or 0) + 1 end\n"
                 "function filter(engine, a) if a.data == 'hidden' then return 1 end return 0 end\n"
                 "[/lua]\n"
                 "[calllua function=setup]\n"
                 "[debugprint level=1 data=hidden]\n"
                 "[debugprint level=1 data=shown]\n"
                 "[stop]\n",
                 test::GameRunner::Options::ErrorsOnly());
    // A handler given the number 7 stays unset, and the unknown key bogus adds no log line.
    game.Run("function setup(engine)\n"
             "  engine:setTagFilter({debugprint = filter})\n"
             "  engine:setEventHandler({onEnterFrame = 'frame', onClickWaitIn = 7, bogus = 'x'})\n"
             "end");
    game.Step(3);
    EXPECT_EQ(game.LogLines(), std::vector<std::string>{"first.iet(7): shown"});
    EXPECT_EQ(game.Engine().LuaHandlerName(LuaHandler::EnterFrame), "frame");
    EXPECT_EQ(game.Engine().LuaHandlerName(LuaHandler::ClickWaitIn), "");
    // frames is set, so onEnterFrame ran at least once during the stepped frames.
    EXPECT_NE(game.Eval("frames"), "<nil>");
    // A refused nil keeps the filter; an empty table switches it off.
    game.Run("E:setTagFilter(nil)");
    game.Run("E:tag({'debugprint', level = 1, data = 'by tag'})");
    EXPECT_EQ(game.LastLogLine().substr(game.LastLogLine().size() - 8), ": by tag");
    // An empty name clears the handler.
    game.Run("E:setEventHandler({onEnterFrame = ''})");
    EXPECT_EQ(game.Engine().LuaHandlerName(LuaHandler::EnterFrame), "");

    // The log filter drops any line for which it returns 1.
    game.Run("E:setLogFilter(function(engine, line) if line:find('drop') then return 1 end return 0 end)");
    game.Run("E:debug({level = 1, data = 'drop me', raw = true})");
    game.Run("E:debug({level = 1, data = 'keep me', raw = true})");
    // Only the line without "drop" reaches the log.
    EXPECT_EQ(game.LastLogLine(), "keep me");
}

TEST(WrapCLuaTest, ScriptPositionStateAndBlocks)
{
    // After one step the script rests in the timed wait.
    LuaGame game("*start\n[wait time=1000]\n*later\n[debugprint level=1 data=end]\n[stop]\n");
    game.Step(1);
    CSolvane& engine = game.Engine();
    // The wait reason's time is the caret's deadline, and sound is nil because nothing waits on a
    // sound.
    EXPECT_EQ(game.Eval("E:getScriptWaitReason().time"), std::to_string(engine.GetCaret().deadline));
    EXPECT_EQ(game.Eval("E:getScriptWaitReason().sound"), "<nil>");
    EXPECT_EQ(game.Eval("E:getScriptBlock({file = 'first.iet', index = 0}).command"),
              engine.FindScript("first.iet")->at(0)->name);
    EXPECT_EQ(game.Eval("E:getScriptBlock({file = 'first.iet', index = 0}).parameter.time"), "1000");

    // setScriptStatus runs no entry action: the click-wait handler stays silent.
    game.Run("function clickIn(engine) clicked = true end\n"
             "E:setEventHandler({onClickWaitIn = 'clickIn'})\n"
             "E:setScriptStatus(1)");
    EXPECT_EQ(engine.GetCaret().state, State::ClickWait);
    EXPECT_EQ(engine.GetCaret().previousState, State::TimedWait);
    EXPECT_EQ(game.Eval("clicked"), "<nil>");

    game.Run("E:setScriptStack({file = 'other.iet', index = 2.6, extra = 1})");
    EXPECT_EQ(engine.GetCaret().file, "other.iet");
    // index 2.6 becomes 3, and the extra key is ignored.
    EXPECT_EQ(engine.GetCaret().index, 3);
    // Points the caret back at first.iet so that the later calls find its blocks.
    game.Run("E:setScriptStack({file = 'first.iet', index = 0})");

    // debugSkip: an index as it is, else the first block on the line, else the label's block.
    const BlockList& blocks = *engine.FindScript("first.iet");
    game.Run("E:debugSkip({index = 77, line = 4})");
    EXPECT_EQ(engine.GetDebugSkipTarget(), 77);
    game.Run("E:debugSkip({line = 4, label = 'start'})");
    EXPECT_EQ(blocks.at(static_cast<std::size_t>(engine.GetDebugSkipTarget()))->ToString(),
              "[debugprint data=\"end\" level=\"1\"]");
    engine.SetDebugSkipTarget(0);
    game.Run("E:debugSkip({line = 99, label = 'later'})");
    EXPECT_EQ(blocks.at(static_cast<std::size_t>(engine.GetDebugSkipTarget()))->ToString(),
              "[debugprint data=\"end\" level=\"1\"]");
    engine.SetDebugSkipTarget(0);
}

// Each case sets overrides and reads all five queries of key 13; a new status replaces the earlier
// answers, an override on key -1 shows through isDecide(13), and status -1 on it takes the earlier
// one away.
TEST(WrapCLuaTest, OverrideKeyForcesTheKeyQueries)
{
    LuaGame game;
    struct Case {
        const char* setup;
        const char* answers;  // isPush isDown isDownEdge isUpEdge isDecide of key 13
    };
    const Case cases[] = {
        {"E:overrideKey({key = 13, status = 2})", "true false false false false"},
        {"E:overrideKey({key = 13, status = 6})", "true true false false false"},
        {"E:overrideKey({key = 13, status = 63})", "true true true true true"},
        {"E:overrideKey({key = 13, status = 1})", "false false false false false"},
        {"E:overrideKey({key = -1, status = 32})", "false false false false true"},
        {"E:overrideKey({key = -1, status = 2}); E:overrideKey({key = -1, status = -1})",
         "false false false false false"},
    };
    for (const Case& c : cases) {
        game.Run(c.setup);
        EXPECT_EQ(game.Eval("tostring(E:isPush(13)) .. ' ' .. tostring(E:isDown(13)) .. ' ' .. "
                            "tostring(E:isDownEdge(13)) .. ' ' .. tostring(E:isUpEdge(13)) .. ' ' .. "
                            "tostring(E:isDecide(13))"),
                  c.answers)
            << c.setup;
    }
    // The next input update drops every override.
    game.Run("E:overrideKey({key = 13, status = 2})");
    game.Step(1);
    EXPECT_EQ(game.Eval("E:isPush(13)"), "false");
}

// good.lua reads the engine as its chunk argument and counts its runs in included.
TEST(WrapCLuaTest, IncludeRunsTheDiskFileAndRetriesThroughThePackLayer)
{
    LuaGame game;
    game.WriteFile("good.lua", "local engine = ...\nincluded = (included or 0) + 1\nE:debug('from good')\n");
    game.WriteFile("bad.lua", "runs = (runs or 0) + 1\nerror('bad file')\n");
    game.WriteFile("syntax.lua", "x = = 1\n");
    game.Run("E:include('good.lua')");
    EXPECT_EQ(game.Eval("included"), "1");
    EXPECT_EQ(game.LastLogLine(), "good.lua(3): from good");
    // A debugger finds the chunk by its name.
    EXPECT_EQ(game.Eval("debug.getchunknames()['@good.lua']"), "true");

    // A run error runs the file a second time through the pack-aware layer; that error shows.
    game.Run("E:include('bad.lua')");
    // runs is 2, so bad.lua ran twice, and the logged error is the second run's, under the chunk
    // name [string "bad.lua"].
    EXPECT_EQ(game.Eval("runs"), "2");
    EXPECT_EQ(game.LastLogLine(), "Lua: [string \"bad.lua\"]:2: bad file");
    game.Run("E:include('syntax.lua')");
    EXPECT_NE(game.LastLogLine().find("[string \"syntax.lua\"]:1:"), std::string::npos) << game.LastLogLine();
}

TEST(WrapCLuaTest, DebugWritesOnlyInDebugMode)
{
    // raw writes data exactly; without raw the line gets the "Lua: " prefix.
    LuaGame game;
    game.Run("E:debug({level = 1, data = 'raw text', raw = true})");
    EXPECT_EQ(game.LastLogLine(), "raw text");
    game.Run("E:debug({level = 1, data = 'placed'})");
    EXPECT_EQ(game.LastLogLine(), "Lua: placed");
    // With debug mode off, neither the refused debug(42) nor a valid call writes a line, not even
    // an argument error.
    game.Engine().SetDebugMode(0);
    const std::size_t before = game.LogLines().size();
    game.Run("E:debug(42); E:debug('quiet')");
    EXPECT_EQ(game.LogLines().size(), before);
}

// PNG text entries come back as a table keyed by their keyword; a PNG without any gives an empty
// table.
TEST(WrapCLuaTest, PngCommentsAndSurfaces)
{
    LuaGame game;
    test::PngSpec spec;
    spec.rows = {0, 0};
    spec.texts = {{"Title", "Park"}, {"Author", "Someone"}};
    game.WriteFile("commented.png", test::EncodePng(spec));
    spec.texts.clear();
    game.WriteFile("plain.png", test::EncodePng(spec));
    EXPECT_EQ(game.Eval("E:loadPngComments('commented.png').Title .. '/' .. E:loadPngComments('commented.png').Author"),
              "Park/Someone");
    EXPECT_EQ(game.Eval("next(E:loadPngComments('plain.png')) == nil"), "true");

    // After bindSurface of the small file, nothing is left loading for it.
    game.Run("E:bindSurface('plain.png')");
    EXPECT_EQ(game.Eval("E:isLoadingSurface('plain.png')"), "false");
    game.Run("E:unbindSurface('plain.png'); E:clearSurfaceLoadQueue()");
    EXPECT_EQ(game.Eval("E:isLoadingSurface(nil)"), "false");
}

TEST(WrapCLuaTest, DetachedObjectsDoNothing)
{
    LuaGame game;
    // A CLua built from Lua is not the engine's object: now, file and tag each answer nil.
    EXPECT_EQ(game.Eval("CLua():now() == nil and CLua():file('first.iet') == nil and CLua():tag('s') == nil"), "true");
}

}  // namespace
}  // namespace solvane
