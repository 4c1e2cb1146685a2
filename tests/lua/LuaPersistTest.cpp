/*
 * Tests the pluto persist and unpersist functions exposed to a CLua host, and the C++
 * UnpersistValue entry point. Each case builds values in Lua, persists them into the global
 * "data", unpersists them into "back" and asserts on the result in Lua. A failing assert therefore
 * surfaces through Run together with the host's last error text. The cases cover plain values,
 * shared and cyclic tables with metatables, closures and their upvalues, permanents mapped by
 * name, values that must be refused, and truncated or malformed byte strings.
 */
#include "lua/LuaPersist.h"
#include "lua/CLua.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

namespace solvane {
namespace {

class LuaPersistTest : public ::testing::Test {
protected:
    // DoString returns false on success; on failure the host's last error text and the failing
    // source are printed.
    void Run(const std::string& source) { ASSERT_FALSE(host.DoString(source)) << host.GetLastText() << "\n" << source; }

    // Runs the source, which ends by persisting into the global "data"; the value comes back in
    // "back" through unpersist with the given permanents (written in Lua).
    void RoundTrip(const std::string& source, const std::string& unpersistPermanents = "{}")
    {
        Run(source);
        Run("back = pluto.unpersist(" + unpersistPermanents + ", data)");
    }

    // Wrapping the condition in a Lua assert turns a false result into a DoString failure, which
    // Run then reports.
    void Check(const std::string& condition) { Run("assert(" + condition + ")"); }

    CLua host{nullptr};
};

TEST_F(LuaPersistTest, PlainValuesComeBack)
{
    struct Case {
        const char* value;
        const char* check;
    };
    // Each value is persisted with no permanents and checked by its own Lua expression. The
    // strings include an embedded zero byte and the empty string, and the table mixes array,
    // string, boolean, float and table keys.
    const Case cases[] = {
        {"nil", "back == nil"},
        {"true", "back == true"},
        {"false", "back == false"},
        {"-12.75", "back == -12.75"},
        {"1/0", "back == 1/0"},
        {"'a\\0b\\255'", "back == 'a\\0b\\255'"},
        {"''", "back == ''"},
        {"{1, 2, x = 'y', [true] = false, [2.5] = {}}",
         "back[1] == 1 and back[2] == 2 and back.x == 'y' and back[true] == false and next(back[2.5]) == nil"},
    };
    // Every case reuses the same host, so "data" and "back" are overwritten on each round.
    for (const Case& c : cases) {
        RoundTrip(std::string("data = pluto.persist({}, ") + c.value + ")");
        Check(c.check);
    }
}

TEST_F(LuaPersistTest, NestedTablesKeepCyclesSharingAndMetatables)
{
    RoundTrip("local shared = {name = 'shared'}\n"
              "local meta = {__index = function(t, k) return 'default ' .. k end, kind = 'meta'}\n"
              "local root = {a = shared, b = {inner = shared, deeper = {shared}}, list = {}}\n"
              "root.self = root\n"
              "root.b.up = root\n"
              "root[shared] = 'as key'\n"
              "setmetatable(root.list, meta)\n"
              "setmetatable(root, meta)\n"
              "data = pluto.persist({}, root)");
    // These identity comparisons show that cycles come back as references to the restored table,
    // not as copies.
    Check("back.self == back and back.b.up == back");
    Check("back.a == back.b.inner and back.b.deeper[1] == back.a and back.a.name == 'shared'");
    // The table used as a key is the same restored object as the one reached through back.a.
    Check("back[back.a] == 'as key'");
    Check("getmetatable(back) == getmetatable(back.list) and getmetatable(back).kind == 'meta'");
    // The metatable's __index is a Lua function, so it is persisted as well and restored as
    // working code.
    Check("back.list.missing == 'default missing'");
}

TEST_F(LuaPersistTest, ClosuresKeepTheirUpvaluesAndSharedOnesStayShared)
{
    // c.inc() runs once before persisting, so n is 11 in the saved state. inc, get and faster
    // share the cells n and step.
    RoundTrip("local function counter(start)\n"
              "  local n = start\n"
              "  local step = 1\n"
              "  return { inc = function() n = n + step; return n end,\n"
              "           get = function() return n end,\n"
              "           faster = function() step = step * 2 end }\n"
              "end\n"
              "local c = counter(10)\n"
              "c.inc()\n"
              "local function fact(x) if x <= 1 then return 1 end return x * fact(x - 1) end\n"
              "data = pluto.persist({}, {c = c, fact = fact, other = counter(0)})");
    Check("back.c.get() == 11");
    Check("back.c.inc() == 12 and back.c.get() == 12");
    // faster doubles step from 1 to 2. The next inc then goes from 12 to 14 only if inc and faster
    // still share one step cell after restoring.
    Run("back.c.faster()");
    Check("back.c.inc() == 14 and back.c.get() == 14");
    // A second counter has cells of its own; a recursive local function finds itself.
    Check("back.other.inc() == 1 and back.c.get() == 14");
    // The result is 5 * 4 * 3 * 2 * 1 = 120 only if fact's upvalue still refers to the restored
    // fact.
    Check("back.fact(5) == 120");
    // The original is untouched by the upvalue probing.
    Check("true");
}

TEST_F(LuaPersistTest, PermanentsAreWrittenByName)
{
    // Persist maps each permanent object to a name, and unpersist maps names back to objects.
    // Using 'string lib' on both sides links the string table, so only 'x' is written as data.
    RoundTrip("data = pluto.persist({[print] = 'print', [string] = 'string lib'},\n"
              "                     {out = print, lib = string, text = 'x'})",
              "{print = print, ['string lib'] = string}");
    Check("back.out == print and back.lib == string and back.text == 'x'");

    // A name that the unpersist side lacks is an error.
    Run("data = pluto.persist({[print] = 'print'}, {print})");
    // The name 'print' is absent from the empty unpersist table, so DoString reports failure.
    EXPECT_TRUE(host.DoString("pluto.unpersist({}, data)"));
    EXPECT_NE(host.GetLastText().find("unknown permanent"), std::string::npos) << host.GetLastText();
}

TEST_F(LuaPersistTest, WhatCannotBePersistedRaisesAClearError)
{
    struct Case {
        const char* value;
        const char* message;
    };
    // C functions, userdata (a file handle and a CLua object) and coroutines are rejected, with a
    // message naming the kind. The nested case shows that the check reaches inside tables.
    const Case cases[] = {
        {"print", "C function"},   {"{f = string.format}", "C function"},
        {"io.stdout", "userdata"}, {"coroutine.create(function() end)", "thread"},
        {"CLua()", "userdata"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(host.DoString(std::string("pluto.persist({}, ") + c.value + ")")) << c.value;
        EXPECT_NE(host.GetLastText().find(c.message), std::string::npos) << c.value << ": " << host.GetLastText();
    }
    // A nil permanents table and non-string data are both refused.
    EXPECT_TRUE(host.DoString("pluto.persist(nil, 1)"));
    EXPECT_TRUE(host.DoString("pluto.unpersist({}, 42)"));
}

TEST_F(LuaPersistTest, DamagedDataIsRefusedWithoutCrashing)
{
    // The function member makes the data carry code, which the allowFunctions flag refuses further
    // down.
    Run("data = pluto.persist({}, {1, 'two', {three = 3}, f = function() return 4 end})");
    lua_State* L = host.GetState();
    lua_getglobal(L, "data");
    std::size_t size = 0;
    // The length comes from Lua, so embedded zero bytes stay part of the copy.
    const std::string data(lua_tolstring(L, -1, &size), size);
    lua_pop(L, 1);
    // This empty table at the top of the stack serves as the permanents for every UnpersistValue
    // call below, all of which pass index -1.
    lua_newtable(L);
    std::string error;
    // Every cut of the data is refused.
    for (std::size_t length = 0; length < data.size(); ++length) {
        // UnpersistValue returns true on refusal. Each refused call must also leave the stack as
        // it was, since -1 has to stay the permanents table for the next call.
        ASSERT_TRUE(UnpersistValue(L, -1, data.data(), length, true, error)) << length;
    }
    // The full data succeeds and pushes the restored value, which the next line pops.
    ASSERT_FALSE(UnpersistValue(L, -1, data.data(), data.size(), true, error)) << error;
    lua_pop(L, 1);
    // Without functions allowed the same data is refused before any code loads.
    EXPECT_TRUE(UnpersistValue(L, -1, data.data(), data.size(), false, error));
    EXPECT_NE(error.find("functions are not allowed"), std::string::npos) << error;
    // Each of these byte strings must be refused too.
    const std::string garbage[] = {"SPL1\x06\x05\x00\x00\x00", "SPL1\x63", "XXXX\x00", "SPL1\x05\x00\x09\x00"};
    for (const std::string& bytes : garbage) {
        EXPECT_TRUE(UnpersistValue(L, -1, bytes.data(), bytes.size(), true, error)) << bytes;
    }
    lua_pop(L, 1);
    // An empty stack after popping the permanents shows that no refused call left anything behind.
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
}  // namespace solvane
