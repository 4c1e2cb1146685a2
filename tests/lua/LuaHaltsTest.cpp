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

TEST_F(LuaHaltsTest, AHaltFiresEachTimeItsLineRuns)
{
    EXPECT_EQ(Eval("debug.sethalt('@game/step.lua', 3)"), "3");
    EXPECT_EQ(Eval("debug.sethalt('@game/step.lua', 3)"), "3");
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
        "assert(debug.sethalt('@game/step.lua', 3) == 3)\n"
        "assert(debug.sethalt('@game/pair.lua', 2) == 2)\n"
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

}  // namespace
}  // namespace solvane
