#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct lua_State;

namespace solvane {

// Where a line's code starts in one function: the first instruction of the line, moved back to
// the instruction that begins its statement (a comparison before its jump, a SETLIST before its
// count word, a CLOSURE before the words naming its upvalues).
struct LineStart {
    int line = 0;
    // 0-based index of that instruction in the function's code.
    int index = 0;
    // The line the instruction at index belongs to (the line a halt there reports).
    int indexLine = 0;
};

// One function prototype of a chunk, as its bytecode describes it.
struct FunctionLines {
    // linedefined and lastlinedefined: 0 and 0 for the chunk's main function.
    int firstLine = 0;
    int lastLine = 0;
    // Lines that can hold a halt, ascending: a line is listed when an instruction carries it
    // before any instruction of a later line (later code of an earlier line, such as the
    // FORLOOP of a for statement, cannot be asked for). Empty when the function has no line
    // information.
    std::vector<LineStart> starts;
};

// Reads a chunk as lua_dump of this machine's Lua 5.1 writes it. The functions come in the
// order of a walk that visits the newest prototype first (the reverse of the loader's order of
// making them), so a line inside a nested function is met in that function before the one that
// encloses it. True when the bytes are not such a dump; error then says what was unexpected.
bool ReadChunkLines(const char* data, std::size_t size, std::vector<FunctionLines>& functions, std::string& error);

// Where a halt asked for the line lands in the function: the start of that line, or null when no
// instruction of the function carries it.
const LineStart* FindLineStart(const FunctionLines& function, int line);

// Appends the dump of the Lua function at the top of the stack to dump, as lua_dump writes it
// (with its line information: Lua 5.1 never strips it); true when lua_dump fails.
bool DumpFunction(lua_State* L, std::string& dump);

}  // namespace solvane
