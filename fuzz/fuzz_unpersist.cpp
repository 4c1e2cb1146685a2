#include "lua/LuaPersist.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// Persisted data without functions (functions are code and never come from outside): whatever
// the bytes, unpersist answers a value or an error, and a value persists again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    static lua_State* L = [] {
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        return state;
    }();
    lua_settop(L, 0);
    lua_newtable(L);
    lua_pushstring(L, "perm");
    lua_pushboolean(L, 1);
    lua_rawset(L, 1);
    std::string error;
    if (!UnpersistValue(L, 1, reinterpret_cast<const char*>(data), size, false, error)) {
        lua_newtable(L);
        std::string again;
        // Booleans are no permanents on the persist side, so the value writes by content.
        if (PersistValue(L, 3, 2, again, error)) {
            __builtin_trap();
        }
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
