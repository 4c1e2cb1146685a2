#pragma once

#include <functional>
#include <string>

struct lua_State;

namespace solvane {

// Breakpoints for script debuggers, built on Lua's public debug hooks. The debug library gains
// sethalt(chunk, line), clearhalt(chunk), gethalts() and getchunknames(); whenever a halted line
// runs, in any coroutine, the global function __halt__ is called with no arguments.
//
// Halts land on code: the bytecode of every chunk is read when it loads, so sethalt knows which
// function holds a line and where the line's code starts, answers with the 1-based index of
// that instruction, and refuses lines without code. A halt costs nothing where it is not: while
// halts are set every thread gets call and return events, which switch line events on only
// while a function that holds a halt runs; with no halt set no hook is installed for them. A
// script's own debug.sethook keeps working beside the halts (its hook runs first on a halted
// line).
//
// Opens on the state's main thread, after the debug and coroutine libraries; the coroutine
// functions are wrapped so that coroutines made before the first halt get the hook too. A chunk
// whose bytecode cannot be read is reported through warn.
void OpenHalts(lua_State* L, std::function<void(const std::string&)> warn = {});

// Records a chunk that C++ code loaded, from its main function at the index (the chunks that
// scripts load through load, loadstring, loadfile, dofile and require are recorded by
// themselves). Loading a chunk again under the same name makes new code without halts: the
// halts of the old code go with it.
void RecordChunk(lua_State* L, int index);

// Records a function that was loaded on its own, away from its chunk (unpersisted): its
// functions join those known of its chunk, and the halts already set stay.
void RecordFunction(lua_State* L, int index);

// Records a chunk by name from its dump as lua_dump writes it, as RecordChunk does. When the
// dump cannot be read, halts in that chunk stop on their line in any of its functions, and
// sethalt answers with the line.
void RecordChunkDump(lua_State* L, const std::string& name, const std::string& dump);

}  // namespace solvane
