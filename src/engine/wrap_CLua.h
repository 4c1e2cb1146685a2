#pragma once

struct lua_State;

namespace solvane {

class CLua;
class CSolvane;

// The engine behind the engine object at the index, or null for an object a script made with
// CLua() (its functions do nothing); raises a Lua error when the value is no engine object.
CSolvane* luax_checkengine(lua_State* L, int index);

}  // namespace solvane
