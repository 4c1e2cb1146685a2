// The Lua side of the engine: a frame handler that reads a variable and runs a tag, and the
// price of the breakpoint extension while no halt is set.
#include "BenchGame.h"

#include "lua/CLua.h"
#include "lua/LuaHalts.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstring>
#include <string>

namespace solvane {
namespace {

// What onEnterFrame costs with a handler that calls var() and tag() once each.
void FrameHandlerCallsVarAndTag(benchmark::State& state)
{
    bench::BenchGame game("lua_handler");
    game.Write("first.iet", "[stop]\n");
    auto engine = bench::BenchGame::MakeEngine();
    if (engine->Boot(false)) {
        state.SkipWithError("boot failed");
        return;
    }
    CLua& lua = *engine->GetLua();
    if (lua.DoString("function onFrame(engine)\n"
                     "  local value = engine:var('f.count + 1')\n"
                     "  engine:tag({'debugprint', level = 3, data = value})\n"
                     "end")) {
        state.SkipWithError(lua.GetLastText().c_str());
        return;
    }
    engine->LuaHandlerName(LuaHandler::EnterFrame) = "onFrame";
    const AttributeMap none;
    for (auto _ : state) {
        if (lua.CallFunction("onFrame", none)) {
            state.SkipWithError(lua.GetLastText().c_str());
            break;
        }
    }
}
BENCHMARK(FrameHandlerCallsVarAndTag)->Unit(benchmark::kMicrosecond);

// Ten million additions in a Lua loop; argument 1 loads the breakpoint extension (no halt set),
// 0 leaves it out, so that both run side by side in one program.
void TenMillionAdditions(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (state.range(0) != 0) {
        OpenHalts(L);
    }
    if (luaL_loadstring(L, "local x = 0 for i = 1, 10000000 do x = x + i end return x") != 0) {
        state.SkipWithError("does not compile");
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
}
BENCHMARK(TenMillionAdditions)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A halt costs nothing where it is not: ten million loop steps in one chunk, with (first
// argument 1) or without (0) a halt set in another chunk's function that never runs. The second
// argument picks the step: 0 an addition, 1 a call of a small Lua function (calls and returns
// are what a halt set anywhere makes every thread report).
void TenMillionStepsBesideAHalt(benchmark::State& state)
{
    const bool halt = state.range(0) != 0;
    const bool calls = state.range(1) != 0;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    OpenHalts(L);
    const char* const elsewhere = "function never()\n  return 1\nend\n";
    if (luaL_loadbuffer(L, elsewhere, std::strlen(elsewhere), "@elsewhere.lua") != 0) {
        state.SkipWithError("does not compile");
        lua_close(L);
        return;
    }
    RecordChunk(L, -1);
    lua_call(L, 0, 0);
    if (halt && luaL_dostring(L, "assert(debug.sethalt('@elsewhere.lua', 2) == 1)") != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    const char* const loop = calls ? "local function f(v) return v + 1 end\n"
                                     "local x = 0 for i = 1, 10000000 do x = f(x) end return x"
                                   : "local x = 0 for i = 1, 10000000 do x = x + i end return x";
    if (luaL_loadstring(L, loop) != 0) {
        state.SkipWithError("does not compile");
        lua_close(L);
        return;
    }
    RecordChunk(L, -1);
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetLabel(std::string(halt ? "halt elsewhere" : "no halt") + (calls ? ", calls" : ", additions"));
    lua_close(L);
}
BENCHMARK(TenMillionStepsBesideAHalt)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvane
