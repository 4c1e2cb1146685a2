// The Lua side of the engine: a frame handler that reads a variable and runs a tag, and the
// price of the breakpoint extension while no halt is set.
#include "BenchGame.h"

#include "lua/CLua.h"
#include "lua/LuaHalts.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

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

}  // namespace
}  // namespace solvane
