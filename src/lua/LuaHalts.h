#pragma once

#include <string>

struct lua_State;

namespace solvane {

// Breakpoints for script debuggers, built on Lua's public debug hooks. The debug library gains
// sethalt(chunk, line), clearhalt(chunk), gethalts() and getchunknames(); whenever a line with
// a halt runs, in any coroutine, the global function __halt__ is called with no arguments.
// While no halt is set no hook is installed for them, so scripts run at full speed; a script's
// own debug.sethook keeps working beside the halts (its hook runs first on a halted line).
//
// Opens on the state's main thread, after the debug and coroutine libraries; the coroutine
// functions are wrapped so that coroutines made before the first halt get the hook too.
void OpenHalts(lua_State* L);

// Records the name of a chunk that C++ code loaded (the chunks that scripts load through load,
// loadstring, loadfile, dofile and require are recorded by themselves).
void RecordChunkName(lua_State* L, const std::string& name);

}  // namespace solvane
