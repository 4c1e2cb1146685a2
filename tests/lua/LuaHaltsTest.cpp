#include "lua/LuaHalts.h"
#include "lua/CLua.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

namespace solvane {
namespace {

// A chunk named like a file, five lines:
//   1 function step(n)
//   2   local twice = n * 2
//   3   return twice + 1
//   4 end
//   5 -- only a comment
const char* const kChunk = "function step(n)\n"
                           "  local twice = n * 2\n"
                           "  return twice + 1\n"
                           "end\n"
                           "-- only a comment\n";

class LuaHaltsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Run("hits = {}\n"
            "function __halt__()\n"
            "  local where = debug.getinfo(2, 'Sl')\n"
            "  hits[#hits + 1] = where.source .. ':' .. where.currentline\n"
            "end\n"
            "assert(loadstring([[" +
            std::string(kChunk) + "]], '@game/step.lua'))()");
    }

    void Run(const std::string& source) { ASSERT_FALSE(host.DoString(source)) << host.GetLastText() << "\n" << source; }

    std::string Eval(const std::string& expression)
    {
        Run("result__ = tostring(" + expression + ")");
        lua_State* L = host.GetState();
        lua_getglobal(L, "result__");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    CLua host{nullptr};
};

// step's code, as luac -l lists it: 1 [2] MUL, 2 [3] ADD, 3 [3] RETURN, 4 [4] RETURN.
TEST_F(LuaHaltsTest, AHaltFiresEachTimeItsLineRuns)
{
    EXPECT_EQ(Eval("debug.sethalt('@game/step.lua', 3)"), "2");
    EXPECT_EQ(Eval("debug.sethalt('@game/step.lua', 3)"), "2");
    EXPECT_EQ(Eval("#debug.gethalts()"), "1");
    Run("for i = 1, 3 do step(i) end");
    EXPECT_EQ(Eval("table.concat(hits, ',')"), "@game/step.lua:3,@game/step.lua:3,@game/step.lua:3");
    // The halted line still does its work.
    EXPECT_EQ(Eval("step(4)"), "9");
}

TEST_F(LuaHaltsTest, UnknownChunksAreRefusedAndListsReadBack)
{
    EXPECT_EQ(Eval("debug.sethalt('@nowhere.lua', 1)"), "nil");
    EXPECT_EQ(Eval("debug.sethalt('@game/step.lua', 0)"), "nil");
    Run("debug.sethalt('@game/step.lua', 2)\n"
        "debug.sethalt('@game/step.lua', 3)");
    EXPECT_EQ(Eval("#debug.gethalts()"), "2");
    EXPECT_EQ(Eval("debug.gethalts()[1].s .. ':' .. debug.gethalts()[1].l .. ' ' .. debug.gethalts()[2].l"),
              "@game/step.lua:2 3");
    EXPECT_EQ(Eval("debug.getchunknames()['@game/step.lua']"), "true");
    // Text run by the host is named by the text itself.
    Run("x = 1");
    EXPECT_EQ(Eval("debug.getchunknames()['x = 1']"), "true");
    // Argument errors are the library's usual ones: the line is tested first.
    EXPECT_TRUE(host.DoString("debug.sethalt('@game/step.lua', 'x')"));
    EXPECT_NE(host.GetLastText().find("bad argument #2"), std::string::npos) << host.GetLastText();
    EXPECT_TRUE(host.DoString("debug.sethalt(nil, 1)"));
    EXPECT_NE(host.GetLastText().find("bad argument #1"), std::string::npos) << host.GetLastText();

    Run("debug.clearhalt('any name')");
    EXPECT_EQ(Eval("#debug.gethalts()"), "0");
    Run("step(1)");
    EXPECT_EQ(Eval("#hits"), "0");
}

TEST_F(LuaHaltsTest, HaltsReachCoroutinesMadeBeforeAndAfter)
{
    Run("early = coroutine.create(function() coroutine.yield(); step(1) end)\n"
        "coroutine.resume(early)\n"
        "earlyWrap = coroutine.wrap(function() coroutine.yield(); step(2) end)\n"
        "earlyWrap()\n"
        "debug.sethalt('@game/step.lua', 2)\n"
        "late = coroutine.create(function() step(3) end)\n"
        "assert(coroutine.resume(early))\n"
        "earlyWrap()\n"
        "assert(coroutine.resume(late))");
    EXPECT_EQ(Eval("#hits"), "3");
    // Wrapped coroutines still report errors and their end as before.
    EXPECT_EQ(Eval("select(2, coroutine.resume(early))"), "cannot resume dead coroutine");
    EXPECT_TRUE(host.DoString("earlyWrap()"));
    EXPECT_NE(host.GetLastText().find("cannot resume dead coroutine"), std::string::npos) << host.GetLastText();
    EXPECT_EQ(Eval("select(2, coroutine.resume(coroutine.create(function() error('inner', 0) end)))"), "inner");
}

TEST_F(LuaHaltsTest, AScriptsOwnHookKeepsWorkingBesideTheHalts)
{
    Run("events = {}\n"
        "debug.sethook(function(event, line) events[#events + 1] = event .. ':' .. tostring(line) end, 'l')\n"
        "debug.sethalt('@game/step.lua', 3)\n"
        "function __halt__() events[#events + 1] = 'halt' end\n"
        "step(1)\n"
        "debug.sethook()");
    // The script's line hook fires on the halted line (step's line 3) before the halt.
    EXPECT_EQ(Eval("table.concat(events, ',')"), "line:3,line:4,line:5,line:2,line:3,halt,line:6");
    EXPECT_EQ(Eval("debug.gethook()"), "nil");
    Run("function noop() end\ndebug.sethook(noop, 'cr', 5)");
    EXPECT_EQ(Eval("select(2, debug.gethook()) .. select(3, debug.gethook())"), "cr5");
    EXPECT_EQ(Eval("select(1, debug.gethook()) == noop"), "true");
    Run("debug.sethook()");
    // Clearing the halts leaves no hook behind.
    Run("debug.clearhalt('')");
    EXPECT_EQ(lua_gethook(host.GetState()), nullptr);
}

// A debugger that steps with its own line or count hook keeps every event while a halt is set
// in a function that does not run.
TEST_F(LuaHaltsTest, AStepHookHearsEverythingWhileAHaltIsElsewhere)
{
    Run("assert(loadstring('function never()\\n  return 1\\nend', '@game/never.lua'))()\n"
        "assert(debug.sethalt('@game/never.lua', 2) == 1)\n"
        "events = {}\n"
        "debug.sethook(function(event, line) events[#events + 1] = event .. ':' .. tostring(line) end, 'l')\n"
        "step(1)\n"
        "debug.sethook()");
    // This chunk's lines 5 and 6 around step's lines 2 and 3.
    EXPECT_EQ(Eval("table.concat(events, ',')"), "line:5,line:2,line:3,line:6");
    // About nine instructions a pass: step's four and the loop's call of it.
    Run("counts = 0\n"
        "debug.sethook(function() counts = counts + 1 end, '', 100)\n"
        "for i = 1, 1000 do step(i) end\n"
        "debug.sethook()");
    EXPECT_GE(std::stoi(Eval("counts")), 50);
    EXPECT_EQ(Eval("#hits"), "0");
}

TEST_F(LuaHaltsTest, AMissingOrFailingHandlerIsAnErrorOfTheHaltedLine)
{
    Run("__halt__ = nil\n"
        "debug.sethalt('@game/step.lua', 3)");
    EXPECT_TRUE(host.DoString("step(1)"));
    EXPECT_NE(host.GetLastText().find("halt handler not found: _G.__halt__"), std::string::npos) << host.GetLastText();
    Run("function __halt__() error('stop here', 0) end");
    EXPECT_TRUE(host.DoString("step(1)"));
    EXPECT_EQ(host.GetLastText(), "stop here");
}

// Functions that pluto brings into a host that never loaded their chunks keep their chunk names
// there, so a debugger can halt in them: a lone function and a pair sharing an upvalue.
TEST_F(LuaHaltsTest, UnpersistedFunctionsCanBeHalted)
{
    Run("assert(loadstring('local n = 0\\nfunction up() n = n + 1 return n end\\nfunction get() return n end',\n"
        "                  '@game/pair.lua'))()\n"
        "data = pluto.persist({}, {step = step, up = up, get = get})");
    lua_State* from = host.GetState();
    lua_getglobal(from, "data");
    std::size_t size = 0;
    const char* bytes = lua_tolstring(from, -1, &size);
    ASSERT_NE(bytes, nullptr);
    CLua other{nullptr};
    lua_State* to = other.GetState();
    lua_pushlstring(to, bytes, size);
    lua_setglobal(to, "data");
    lua_pop(from, 1);

    const char* const script =
        "hits = {}\n"
        "function __halt__()\n"
        "  local where = debug.getinfo(2, 'Sl')\n"
        "  hits[#hits + 1] = where.source .. ':' .. where.currentline\n"
        "end\n"
        "back = pluto.unpersist({}, data)\n"
        "assert(debug.getchunknames()['@game/step.lua'] and debug.getchunknames()['@game/pair.lua'])\n"
        "assert(debug.sethalt('@game/step.lua', 3) == 2)\n"
        // up's code starts at its line: 1 [2] GETUPVAL.
        "assert(debug.sethalt('@game/pair.lua', 2) == 1)\n"
        "assert(back.step(1) == 3 and back.up() == 1 and back.get() == 1)\n"
        "assert(table.concat(hits, ',') == '@game/step.lua:3,@game/pair.lua:2')";
    EXPECT_FALSE(other.DoString(script)) << other.GetLastText();
}

TEST_F(LuaHaltsTest, NoHookIsInstalledWhileNoHaltIsSet)
{
    EXPECT_EQ(lua_gethook(host.GetState()), nullptr);
    Run("debug.sethalt('@game/step.lua', 2)");
    EXPECT_NE(lua_gethook(host.GetState()), nullptr);
}

// A chunk with blank and comment lines, a local function and a function nested two deep. What
// luac -l lists for it (index [line] opcode), newest function first:
//   function <20,22>: 1 [21] GETUPVAL  2 [21] GETUPVAL  3 [21] ADD  4 [21] RETURN  5 [22] RETURN
//   function <13,23>: 1 [14] LOADK  2-5 [15] LOADK LEN LOADK FORPREP  6-10 [16] GETUPVAL MOVE
//                     GETTABLE CALL MOVE  11 [15] FORLOOP  12-13 [18] LT JMP  14-18 [19] GETUPVAL
//                     EQ JMP LOADBOOL LOADBOOL  19-22 [22] CLOSURE MOVE GETUPVAL RETURN  23 [23] RETURN
//   function <4,11>:  1 [6] ADD  2-3 [7] LT JMP  4-5 [8] LOADK RETURN  6 [10] RETURN  7 [11] RETURN
//   main <0,0>:       1 [2] LOADK  2 [11] CLOSURE  3-5 [23] CLOSURE MOVE MOVE  6 [13] SETGLOBAL
//                     7 [23] RETURN
const char* const kLines = "-- a comment at the top\n"
                           "local count = 0\n"
                           "\n"
                           "local function add(a, b)\n"
                           "  -- inside, a comment\n"
                           "  local sum = a + b\n"
                           "  if sum > 10 then\n"
                           "    return 10\n"
                           "  end\n"
                           "  return sum\n"
                           "end\n"
                           "\n"
                           "function outer(list)\n"
                           "  local total = 0\n"
                           "  for i = 1, #list do\n"
                           "    total = add(total, list[i])\n"
                           "  end\n"
                           "  local ok = total > 0 and\n"
                           "    count == 0\n"
                           "  return function()\n"
                           "    return total + count\n"
                           "  end\n"
                           "end\n";

void LoadLines(CLua& host)
{
    lua_State* L = host.GetState();
    lua_pushstring(L, kLines);
    lua_setglobal(L, "linesSource");
    ASSERT_FALSE(host.DoString("assert(loadstring(linesSource, '@game/lines.lua'))()")) << host.GetLastText();
}

// A line answers with the first instruction that carries it in the newest function whose range
// holds it, as long as no instruction of a later line comes before; otherwise nil.
TEST_F(LuaHaltsTest, HaltsLandOnTheFirstInstructionOfALineWithCode)
{
    LoadLines(host);
    const struct {
        int line;
        const char* answer;
    } cases[] = {
        {1, "nil"},  // comment
        {2, "1"},  // main's LOADK
        {3, "nil"},  // blank
        {4, "nil"},  // add's header: its code starts on line 6, main's next line is 11
        {5, "nil"},  // comment inside add
        {6, "1"},  // add's ADD
        {7, "2"},  // add's LT, the test before its jump
        {8, "4"},  // add's LOADK
        {11, "7"},  // add's closing RETURN
        {12, "nil"},  // blank
        {13, "nil"},  // main's SETGLOBAL comes after line 23's CLOSURE
        {15, "2"},  // the for statement's first LOADK, not its FORLOOP
        {16, "6"},  // the GETUPVAL of the loop body: no CLOSURE before it
        {17, "nil"},  // the loop's end: no instruction
        {19, "14"},  // the GETUPVAL after line 18's jump
        {20, "nil"},  // the nested function's header has no code in either function
        {21, "1"},  // inside the function nested two deep
        {22, "5"},  // its closing RETURN, met before the enclosing function's CLOSURE
        {23, "23"},  // outer's closing RETURN
        {24, "nil"},  // past the end
        {1000, "nil"}, {0, "nil"}, {-1, "nil"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(Eval("debug.sethalt('@game/lines.lua', " + std::to_string(item.line) + ")"), item.answer)
            << "line " << item.line;
    }
    // Only the lines with code are listed, newest function first, each in the order set.
    Run("listed = {}\n"
        "for _, halt in ipairs(debug.gethalts()) do listed[#listed + 1] = halt.l end");
    EXPECT_EQ(Eval("table.concat(listed, ' ')"), "21 22 15 16 19 23 6 7 8 11 2");
    EXPECT_EQ(Eval("debug.gethalts()[1].s"), "@game/lines.lua");
}

// A halt stops only in the function that holds it, on its line, each time the line is entered.
TEST_F(LuaHaltsTest, AHaltStopsOnlyInTheFunctionThatHoldsIt)
{
    LoadLines(host);
    // Line 16 of outer runs once per element; line 21 belongs to the function outer returns.
    Run("assert(debug.sethalt('@game/lines.lua', 16) == 6)\n"
        "assert(debug.sethalt('@game/lines.lua', 21) == 1)\n"
        "local sum = outer({1, 2, 3})");
    EXPECT_EQ(Eval("table.concat(hits, ',')"), "@game/lines.lua:16,@game/lines.lua:16,@game/lines.lua:16");
    Run("hits = {}\n"
        "assert(outer({})() == 0)");
    EXPECT_EQ(Eval("table.concat(hits, ',')"), "@game/lines.lua:21");
}

// Loading a chunk again under its name makes new code without halts, and the old halts go.
TEST_F(LuaHaltsTest, LoadingAChunkAgainLeavesItWithoutHalts)
{
    Run("assert(debug.sethalt('@game/step.lua', 3) == 2)");
    Run("assert(loadstring([[" + std::string(kChunk) + "]], '@game/step.lua'))()");
    EXPECT_EQ(Eval("#debug.gethalts()"), "0");
    Run("step(1)");
    EXPECT_EQ(Eval("#hits"), "0");
    EXPECT_EQ(lua_gethook(host.GetState()), nullptr);
    // The new code takes halts as the old did.
    Run("assert(debug.sethalt('@game/step.lua', 3) == 2)\n"
        "step(1)");
    EXPECT_EQ(Eval("table.concat(hits, ',')"), "@game/step.lua:3");
    // Text run by the host is a chunk too, named by itself.
    const std::string text = "function twice(n)\n  return n * 2\nend";
    Run(text);
    lua_State* L = host.GetState();
    lua_pushstring(L, text.c_str());
    lua_setglobal(L, "text");
    EXPECT_EQ(Eval("debug.sethalt(text, 2)"), "1");
    Run(text);
    EXPECT_EQ(Eval("#debug.gethalts()"), "1");
}

// A chunk whose bytecode cannot be read keeps halts by line, in any of its functions, and says so.
TEST(LuaHaltsFallbackTest, AChunkWhoseBytecodeCannotBeReadHaltsByLine)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::vector<std::string> warnings;
    OpenHalts(L, [&](const std::string& text) { warnings.push_back(text); });
    const std::string source = "hits = 0\n"
                               "function __halt__() hits = hits + 1 end\n"
                               "function f() local x = 1\n"
                               "  return x end";
    ASSERT_EQ(luaL_loadbuffer(L, source.data(), source.size(), "odd chunk"), 0);
    lua_call(L, 0, 0);
    // A dump header of Lua 5.2.
    RecordChunkDump(L, "odd chunk", std::string("\x1bLua\x52\0\1\4\x08\4\x08\0", 12));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"odd chunk\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("not a Lua 5.1 dump"), std::string::npos) << warnings[0];
    ASSERT_EQ(luaL_dostring(L, "assert(debug.sethalt('odd chunk', 3) == 3)\n"
                               "assert(debug.sethalt('odd chunk', 0) == nil)\n"
                               "f()\n"
                               "assert(hits == 1, hits)"),
              0)
        << lua_tostring(L, -1);
    lua_close(L);
}

// Line events run only while a function that holds a halt runs: a C function tells the calling
// thread's hook mask from wherever a script calls it.
int LineEventsOn(lua_State* L)
{
    lua_pushboolean(L, (lua_gethookmask(L) & LUA_MASKLINE) != 0);
    return 1;
}

// A halt set in a running function, from a function it calls, stops there once control is back.
TEST_F(LuaHaltsTest, AHaltSetInARunningFunctionStopsThere)
{
    Run("assert(debug.sethalt('@game/step.lua', 3) == 2)\n"
        "assert(loadstring('function late(f)\\n'\n"
        "               .. '  f()\\n'\n"
        "               .. '  return 1\\n'\n"
        "               .. 'end', '@game/late.lua'))()\n"
        "late(function() assert(debug.sethalt('@game/late.lua', 3) == 3) end)");
    EXPECT_EQ(Eval("table.concat(hits, ',')"), "@game/late.lua:3");
}

// plain.lua and halted.lua share one shape: a probe of line events before, during and after a
// call of f (halted's through pcall). halted.lua's code, as luac -l lists it:
//   halted <1,6>: 1-2 [2] GETGLOBAL CALL  3-5 [3] GETGLOBAL MOVE CALL  6-7 [4] ...  12 [6] RETURN
//   never <7,7>: 1 [7] LOADK ...     haltedFails <8,8>: 1 [8] GETGLOBAL ...
TEST_F(LuaHaltsTest, LineEventsRunOnlyWhereAHaltIs)
{
    lua_State* L = host.GetState();
    lua_pushcfunction(L, LineEventsOn);
    lua_setglobal(L, "lines");
    Run("function __halt__() end\n"
        "assert(loadstring('function plain(f)\\n'\n"
        "               .. '  local before = lines()\\n'\n"
        "               .. '  local inner = f and f()\\n'\n"
        "               .. '  local after = lines()\\n'\n"
        "               .. '  return before, inner, after\\n'\n"
        "               .. 'end\\n'\n"
        "               .. 'function plainTail(f) return f() end\\n'\n"
        "               .. 'function fail() error(\"no\") end', '@game/plain.lua'))()\n"
        "assert(loadstring('function halted(f)\\n'\n"
        "               .. '  local before = lines()\\n'\n"
        "               .. '  local ok, inner = pcall(f)\\n'\n"
        "               .. '  local after = lines()\\n'\n"
        "               .. '  return before, inner, after\\n'\n"
        "               .. 'end\\n'\n"
        "               .. 'function never() return 1 end\\n'\n"
        "               .. 'function haltedFails() error(\"out\") end\\n'\n"
        "               .. 'function haltedYields() coroutine.yield(lines()) return lines() end',\n"
        "               '@game/halted.lua'))()\n"
        "assert(debug.sethalt('@game/halted.lua', 7) == 1)");
    struct Case {
        const char* what;
        const char* expression;
        const char* answer;
    };
    // A halt in a function that never runs.
    const Case idle[] = {
        {"plain code", "plain()", "false"},
        {"a function of the halted chunk without halts", "halted()", "false"},
    };
    for (const Case& item : idle) {
        EXPECT_EQ(Eval(item.expression), item.answer) << item.what;
    }
    Run("assert(debug.sethalt('@game/halted.lua', 3) == 3)\n"
        "assert(debug.sethalt('@game/halted.lua', 8) == 1)");
    const Case armed[] = {
        {"inside the halted function", "select(1, halted())", "true"},
        {"in plain code it calls", "select(2, halted(plain))", "false"},
        {"back in it after that call", "select(3, halted(plain))", "true"},
        {"back in it after an error unwound through its pcall", "select(3, halted(fail))", "true"},
        {"back in it after a tail call into plain code", "select(3, halted(function() return plainTail(plain) end))",
         "true"},
        {"in plain code after the halted function returned", "select(3, plain(halted))", "false"},
        {"in plain code after a tail call into the halted function",
         "select(3, plain(function() return plainTail(halted) end))", "false"},
        {"in plain code after an error unwound out of a halted function",
         "select(3, plain(function() pcall(haltedFails) end))", "false"},
    };
    for (const Case& item : armed) {
        EXPECT_EQ(Eval(item.expression), item.answer) << item.what;
    }
    // An error out of a halted function into the host: the next chunk runs without line events.
    EXPECT_TRUE(host.DoString("haltedFails()"));
    EXPECT_EQ(Eval("plain()"), "false");
    // Each coroutine switches on its own: one suspended inside a halted function gets its line
    // events back when it resumes (here after the halts were cleared and set again meanwhile),
    // while the code that resumes it has none.
    Run("assert(debug.sethalt('@game/halted.lua', 9) == 1)\n"
        "co = coroutine.create(haltedYields)\n"
        "local _, inside = coroutine.resume(co)\n"
        "assert(inside == true)\n"
        "assert(plain() == false)\n"
        "debug.clearhalt('')\n"
        "assert(debug.sethalt('@game/halted.lua', 9) == 1)\n"
        "local _, again = coroutine.resume(co)\n"
        "assert(again == true)\n"
        "assert(plain() == false)");
}

}  // namespace
}  // namespace solvane
