#pragma once

#include <cstddef>
#include <string>

struct lua_State;

namespace solvane {

// The "pluto" library: pluto.persist(permanents, value) turns a value into a string and
// pluto.unpersist(permanents, text) gives it back. Nil, booleans, numbers, strings, tables with
// their metatables, shared references, cycles and Lua functions with their upvalues (shared
// upvalues stay shared) are written by content; every value found as a key of the persist
// permanents table is written as its name (the value under that key), and unpersist looks the
// name up in its own permanents table. C functions, userdata and threads must be permanents.
// A function's environment is not written: unpersisted functions use the globals.
//
// Data holding functions is code: only unpersist what this game wrote itself.
void OpenPersistence(lua_State* L);

// Persists the value at valueIndex with the permanents table at permanentsIndex into out;
// true on failure with the reason in error. Nothing is left on the stack.
bool PersistValue(lua_State* L, int permanentsIndex, int valueIndex, std::string& out, std::string& error);

// Pushes the value that the bytes hold; true on failure (nothing pushed) with the reason in
// error. Without allowFunctions a stream that holds a function is refused before any code loads.
bool UnpersistValue(lua_State* L, int permanentsIndex, const char* data, std::size_t size, bool allowFunctions,
                    std::string& error);

}  // namespace solvane
