/*
 * Tests the engine's Lua host, CLua: a fixture builds a CSolvane engine, takes its Lua host and
 * raw lua_State, and sets debug mode and level so debug lines collect in the engine's debugger log
 * text. Tests run source through DoString, read globals back as text, load chunks under chosen
 * chunk names and install filter functions from globals. The host's calls return true on failure
 * and leave the message in GetLastText, and several tests check that the Lua stack is empty
 * afterwards. A last test runs a host that has no engine at all.
 */
#include "lua/CLua.h"

#include "engine/CSolvane.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

namespace solvane {
namespace {

// "指定されたfunctionが見つかりません" in Shift_JIS, as a Shift_JIS engine reports it.
const std::string kNotFoundShiftJis = "\x8e\x77\x92\xe8\x82\xb3\x82\xea\x82\xbd"
                                      "function"
                                      "\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";

class CLuaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_shared<CSolvane>();
        lua = engine->GetLua();
        L = lua->GetState();
        // Debug mode 2 gathers every written line in the text for the debugger.
        engine->SetDebugMode(2);
        // Level 3 is high enough for the Error lines the tests log to reach the debugger log.
        engine->SetDebugLevel(3);
    }

    // ASSERT_FALSE in a helper only leaves the helper, so a failed Run is reported with the host's
    // error text while the calling test goes on.
    void Run(const std::string& source) { ASSERT_FALSE(lua->DoString(source)) << lua->GetLastText(); }

    std::string Global(const char* name)
    {
        lua_getglobal(L, name);
        // A missing global reads as "<nil>"; numbers are turned into text by lua_tostring, so a
        // counter holding 2 reads as "2".
        std::string value = lua_isnil(L, -1) ? "<nil>" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }

    // Loads source as if from the named file and stores it as a global function.
    void LoadAsFile(const char* global, const std::string& source, const char* chunkName)
    {
        // Compiles without running; Lua takes a chunk name starting with '@' as a file name, which
        // the debug-line test relies on.
        ASSERT_EQ(luaL_loadbuffer(L, source.data(), source.size(), chunkName), 0);
        // lua_setglobal pops the compiled function, leaving the stack as it was.
        lua_setglobal(L, global);
    }

    void SetFilter(void (CLua::*setter)(int), const char* global)
    {
        // The setter is handed stack index -1, the global just pushed; the pop that follows
        // restores the stack depth that later tests check with lua_gettop.
        lua_getglobal(L, global);
        (lua.get()->*setter)(-1);
        lua_pop(L, 1);
    }

    std::shared_ptr<CSolvane> engine;
    std::shared_ptr<CLua> lua;
    // Borrowed from lua, which keeps the state alive for the whole test.
    lua_State* L = nullptr;
};

TEST_F(CLuaTest, DoStringReportsCompileAndRunErrorsWithTheirPlace)
{
    EXPECT_TRUE(lua->DoString("x = = 1"));
    EXPECT_EQ(lua->GetLastText().rfind("[string \"x = = 1\"]:1:", 0), 0u) << lua->GetLastText();

    EXPECT_TRUE(lua->DoString("local a = 1\nerror('boom')"));
    EXPECT_NE(lua->GetLastText().find(":2: boom"), std::string::npos) << lua->GetLastText();

    // A number thrown as the error value becomes its text.
    EXPECT_TRUE(lua->DoString("error(42, 0)"));
    // Level 0 adds no position, so the text is exactly the number turned into a string.
    EXPECT_EQ(lua->GetLastText(), "42");

    EXPECT_FALSE(lua->DoString("ok = 'yes'"));
    EXPECT_EQ(Global("ok"), "yes");
    // Neither failed nor successful runs may leave values on the stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CLuaTest, CallFunctionFollowsDottedNamesAndRefusesWhatIsNoFunction)
{
    Run("calls = 0\n"
        "game = { events = { onStep = function(engine, args)\n"
        "  calls = calls + 1\n"
        "  first = tostring(engine)\n"
        "  second = args and (type(args) .. ':' .. args.a .. args.b) or 'none'\n"
        "end }, leaf = { c = {} } }\n"
        "number = 5");

    // With no arguments the handler's second parameter is nil, so it records 'none'; the first is
    // the engine object.
    EXPECT_FALSE(lua->CallFunction("game.events.onStep", {}));
    EXPECT_EQ(Global("first"), "Engine Object");
    EXPECT_EQ(Global("second"), "none");
    // The argument pairs arrive as one table with a field per key, giving "table:1x".
    EXPECT_FALSE(lua->CallFunction("game.events.onStep", {{"a", "1"}, {"b", "x"}}));
    EXPECT_EQ(Global("second"), "table:1x");
    EXPECT_EQ(Global("calls"), "2");

    // Each name fails a different way: a missing middle table, a leaf that is a table, indexing a
    // number, a nil global and a path ending on a table.
    for (const char* name : {"game.missing.c", "game.leaf.c", "number.x", "nothing", "game.events"}) {
        // Emptying the text first proves each failed call writes the not-found message itself.
        lua->SetLastText("");
        EXPECT_TRUE(lua->CallFunction(name, {})) << name;
        EXPECT_EQ(lua->GetLastText(), kNotFoundShiftJis) << name;
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CLuaTest, HandlersReceiveTheSameEngineObjectEveryFrame)
{
    Run("frames = 0\n"
        "function onEnterFrame(engine)\n"
        "  if first == nil then first = engine end\n"
        "  same = tostring(rawequal(first, engine))\n"
        "  frames = frames + 1\n"
        "end\n"
        "function broken(engine) local t = nil; return t.field end");
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(lua->CallFunction("onEnterFrame", {}));
    }
    EXPECT_EQ(Global("frames"), "3");
    // rawequal shows each frame gets the very same engine object, not a new one.
    EXPECT_EQ(Global("same"), "true");

    EXPECT_TRUE(lua->CallFunction("broken", {}));
    EXPECT_NE(lua->GetLastText().find(":7: attempt to index local 't'"), std::string::npos) << lua->GetLastText();
}

TEST_F(CLuaTest, TagFilterDecidesByTagNameAndRoundsItsAnswer)
{
    Run("tagFilter = {\n"
        "  print = function(engine, attributes) return tonumber(attributes.answer) end,\n"
        "  jump = 'not a function',\n"
        "  wait = function(engine) return nil end,\n"
        "  broken = function(engine) error('filter failed') end,\n"
        "}");
    std::int32_t result = -7;
    EXPECT_FALSE(lua->CallTagFilter(CScriptBlock("print", "answer", "1", 1), result));
    // Before SetTagFilter nothing is called, so the call succeeds and the result keeps its old
    // value.
    EXPECT_EQ(result, -7) << "no filter is set yet";

    SetFilter(&CLua::SetTagFilter, "tagFilter");
    struct Case {
        CScriptBlock block;
        std::int32_t expected;
    };
    // The filter's number is rounded half to even: 2.5 gives 2, 3.5 gives 4, -0.5 gives 0, while
    // 1.4 gives 1.
    const Case cases[] = {
        {CScriptBlock("print", "answer", "1", 1), 1},
        {CScriptBlock("print", "answer", "0", 1), 0},
        {CScriptBlock("print", "answer", "2.5", 1), 2},  // halves go to the even neighbour
        {CScriptBlock("print", "answer", "3.5", 1), 4},
        {CScriptBlock("print", "answer", "-0.5", 1), 0},
        {CScriptBlock("print", "answer", "1.4", 1), 1},
        {CScriptBlock("jump", "answer", "1", 1), -7},  // not a function: nothing called
        {CScriptBlock("unknown", 1), -7},  // no entry: nothing called
        {CScriptBlock("wait", 1), 0},  // no number: no objection
    };
    for (const Case& c : cases) {
        // Resetting to -7 each time shows which cases write the result and which leave it alone.
        result = -7;
        EXPECT_FALSE(lua->CallTagFilter(c.block, result)) << c.block.ToString();
        EXPECT_EQ(result, c.expected) << c.block.ToString();
    }

    result = -7;
    // A failing filter returns true, leaves the result untouched and puts the Lua error in the
    // last text.
    EXPECT_TRUE(lua->CallTagFilter(CScriptBlock("broken", 1), result));
    EXPECT_EQ(result, -7);
    EXPECT_NE(lua->GetLastText().find("filter failed"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CLuaTest, EventFilterSeesNameAndAttributes)
{
    Run("function eventFilter(engine, name, attributes)\n"
        "  seen = tostring(engine) .. '/' .. name .. '/' .. attributes.storage\n"
        "  if name == 'handled' then return 2 end\n"
        "  if name == 'stopped' then return 1 end\n"
        "  return 0\n"
        "end");
    // The filter receives the engine, the block's name and its attributes, and its number is
    // passed back as the result.
    SetFilter(&CLua::SetEventFilter, "eventFilter");
    struct Case {
        const char* name;
        std::int32_t expected;
    };
    for (const Case& c : {Case{"handled", 2}, Case{"stopped", 1}, Case{"run", 0}}) {
        std::int32_t result = -1;
        EXPECT_FALSE(lua->CallEventFilter(CScriptBlock(c.name, "storage", "menu.iet", 4), result));
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(Global("seen"), std::string("Engine Object/") + c.name + "/menu.iet");
    }
}

TEST_F(CLuaTest, LogFilterDropsLinesAndIsRemovedAfterItFails)
{
    Run("function logFilter(engine, line)\n"
        "  if line:find('secret') then return 1 end\n"
        "  if line:find('explode') then error('log filter broke') end\n"
        "  return 0\n"
        "end");
    SetFilter(&CLua::SetLogFilter, "logFilter");

    engine->Log(LogLevel::Error, "plain %d", 1);
    engine->Log(LogLevel::Error, "secret %d", 2);
    // A return of 1 drops the line; 0 lets it through.
    EXPECT_EQ(engine->GetDebuggerLogText(), "plain 1\n");

    // The failing line is still written, after the report of the failure; the filter is gone.
    engine->Log(LogLevel::Error, "explode");
    // With the filter removed, a line the filter used to drop is written.
    engine->Log(LogLevel::Error, "secret %d", 3);
    const std::string& log = engine->GetDebuggerLogText();
    EXPECT_NE(log.find("[Lua] LogFilter: "), std::string::npos) << log;
    EXPECT_NE(log.find("log filter broke\nexplode\nsecret 3\n"), std::string::npos) << log;
}

TEST_F(CLuaTest, EngineObjectPrintsItselfAndOffersEveryFunction)
{
    // CLua() makes an engine object from Lua; the loop collects the name of every listed function
    // the object lacks.
    Run("engineText = tostring(CLua())\n"
        "missing = ''\n"
        "for _, name in ipairs{'include', 'debug', 'debugSkip', 'setHttpResponse', 'now', 'random',\n"
        "    'convertEncoding', 'file', 'isFileExists', 'setMagicPath', 'tag', 'enqueueTag', 'var',\n"
        "    'setTagFilter', 'setEventFilter', 'setLogFilter', 'getScriptStatus', 'setScriptStatus',\n"
        "    'getScriptWaitReason', 'getScriptStack', 'setScriptStack', 'getScriptBlock',\n"
        "    'restoreFontCache', 'setEventHandler', 'bindSurface', 'bindSurfaceAsync', 'unbindSurface',\n"
        "    'clearSurfaceLoadQueue', 'isLoadingSurface', 'loadPngComments', 'isPush', 'isDown',\n"
        "    'isDownEdge', 'isUpEdge', 'isDecide', 'getMousePoint', 'getTouchCount', 'getTouchPoint',\n"
        "    'setUseMultiTouch', 'setUseTouchHold', 'setFlickSensitivity', 'overrideKey',\n"
        "    'callShellExecute', 'writeClipboard', 'dumpMemoryStatus'} do\n"
        "  if type(CLua()[name]) ~= 'function' then missing = missing .. name .. ' ' end\n"
        "end\n"
        "function probe(engine) own = tostring(engine); answer = type(engine:now()) end");
    EXPECT_EQ(Global("engineText"), "Engine Object");
    EXPECT_EQ(Global("missing"), "");
    EXPECT_FALSE(lua->CallFunction("probe", {}));
    EXPECT_EQ(Global("own"), "Engine Object");
    // engine:now is callable from a handler and gives a number.
    EXPECT_EQ(Global("answer"), "number");
}

TEST_F(CLuaTest, WrongArgumentCountOrReceiverRaisesInTheScript)
{
    Run("function extra(engine) engine:now(1) end\n"
        "function stranger(engine) CLua.now({}) end\n"
        "function detached(engine) return CLua():include('x') end");
    // An extra argument raises an error in the script whose text names the function.
    EXPECT_TRUE(lua->CallFunction("extra", {}));
    EXPECT_NE(lua->GetLastText().find("now"), std::string::npos) << lua->GetLastText();
    // Calling with a plain table as receiver raises a type error.
    EXPECT_TRUE(lua->CallFunction("stranger", {}));
    EXPECT_NE(lua->GetLastText().find("CLua expected"), std::string::npos) << lua->GetLastText();
    // An object made from Lua has no engine behind it: its functions do nothing.
    EXPECT_FALSE(lua->CallFunction("detached", {}));
    // Nothing reaches the debugger log from the detached object's include.
    EXPECT_EQ(engine->GetDebuggerLogText(), "");
}

TEST_F(CLuaTest, DebugLinesNameTheCallingFileAndLine)
{
    LoadAsFile("fromFile", "local engine = ...\n\nengine:include(1)\n", "@script/boot.lua");
    LoadAsFile("fromText", "local engine = ...\nengine:include(1)\n", "inline text");
    EXPECT_FALSE(lua->CallFunction("fromFile", {}));
    EXPECT_FALSE(lua->CallFunction("fromText", {}));
    EXPECT_EQ(engine->GetDebuggerLogText(),
              "script/boot.lua(3): " + engine->ToEngineEncoding("includeの引数が不正です") + "\n" +
                  "Lua: " + engine->ToEngineEncoding("includeの引数が不正です") + "\n");
}

TEST_F(CLuaTest, DebugPrintKeepsToTheDebugModeAndLevel)
{
    struct Case {
        std::int32_t mode;
        std::int32_t debugLevel;
        std::int32_t level;
        bool raw;
        const char* expected;
    };
    // Mode 0 writes nothing even for errors; debug level 1 drops a Warning that level 2 lets
    // through; raw lines get no prefix.
    const Case cases[] = {
        {0, 3, LogLevel::Error, false, ""},
        {2, 1, LogLevel::Warning, false, ""},
        {2, 2, LogLevel::Warning, true, "text\n"},
        {2, 2, LogLevel::Error, false, "Lua: text\n"},  // called from C++: no script above
    };
    for (const Case& c : cases) {
        // A fresh engine per case keeps each log separate and free of the fixture's settings.
        auto fresh = std::make_shared<CSolvane>();
        fresh->SetDebugMode(c.mode);
        fresh->SetDebugLevel(c.debugLevel);
        fresh->GetLua()->DebugPrint(c.level, "text", c.raw);
        EXPECT_EQ(fresh->GetDebuggerLogText(), c.expected) << c.mode << " " << c.debugLevel << " " << c.level;
    }
}

TEST_F(CLuaTest, SocketIsAGlobalWithTheExpectedVersion)
{
    Run("version = socket._VERSION\n"
        "kind = type(socket.tcp) .. ' ' .. type(socket.udp) .. ' ' .. type(socket.select)");
    // LuaSocket is loaded as the global socket with its tcp, udp and select functions.
    EXPECT_EQ(Global("version"), "LuaSocket 2.0.2");
    EXPECT_EQ(Global("kind"), "function function function");
}

// The host stands below the engine: on its own it runs text and reports errors, its engine
// object has no functions and debug lines go nowhere.
TEST(CLuaHostTest, RunsWithoutAnEngine)
{
    // A null engine is accepted; the host still has its own Lua state.
    CLua host(nullptr);
    // CLua.now is nil without an engine, yet tostring of CLua() still gives "Engine Object".
    EXPECT_FALSE(host.DoString("answer = 6 * 7; kind = type(CLua.now); text = tostring(CLua())"));
    EXPECT_TRUE(host.DoString("error('no engine needed', 0)"));
    EXPECT_EQ(host.GetLastText(), "no engine needed");
    // With no engine there is no log to check; the call only has to return.
    host.DebugPrint(LogLevel::Always, "nowhere", true);
    // Globals set by an earlier DoString stay in the state for later ones.
    EXPECT_FALSE(host.DoString("assert(answer == 42 and kind == 'nil' and text == 'Engine Object')"))
        << host.GetLastText();
}

}  // namespace
}  // namespace solvane
