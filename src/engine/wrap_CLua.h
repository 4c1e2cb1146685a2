#pragma once

struct lua_State;

namespace solvane {

class CLua;

// The Lua class "CLua": the metatable of engine objects and the global class table, whose call
// makes a detached object (no host behind it; its functions do nothing).
void RegisterEngineClass(lua_State* L);

// Pushes a new engine object of the host onto the stack.
void NewEngineObject(lua_State* L, CLua* host);

// The host behind the engine object at the index, or null for a detached object; raises a Lua
// error when the value is no engine object.
CLua* luax_checkengine(lua_State* L, int index);

}  // namespace solvane
