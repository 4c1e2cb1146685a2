#include "lua/CLua.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// A game's Lua source text run by the host as it runs a [lua] block, in a host without an engine.
// Binary chunks are left out: the host loads them as Lua itself does, and Lua does not check them
// against hostile bytes. The chunk gets a bounded number of instructions and of bytes, and loses
// what would reach outside the process (files, programs, sockets, standard input, exit).
namespace {

constexpr int kHookEvery = 1000;
constexpr long kInstructionBudget = 300'000;
constexpr std::size_t kMemoryBudget = 32u << 20;

struct Budget {
    lua_Alloc allocate = nullptr;
    void* allocateData = nullptr;
    // Grows and shrinks from the moment the allocator is switched; blocks made before then are
    // freed through it too, so it can go below zero.
    std::int64_t bytes = 0;
    long instructions = 0;
};

Budget* g_budget = nullptr;

void* BoundedAllocate(void* data, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto* budget = static_cast<Budget*>(data);
    const std::int64_t change =
        static_cast<std::int64_t>(newSize) - static_cast<std::int64_t>(block != nullptr ? oldSize : 0);
    if (change > 0 && budget->bytes + change > static_cast<std::int64_t>(kMemoryBudget)) {
        return nullptr;
    }
    void* result = budget->allocate(budget->allocateData, block, oldSize, newSize);
    if (result != nullptr || newSize == 0) {
        budget->bytes += change;
    }
    return result;
}

// Once the budget is spent every instruction raises an error, so a pcall in a loop cannot
// catch its way back into running: the loop itself fails at its next instruction.
void CountHook(lua_State* L, lua_Debug*)
{
    g_budget->instructions += kHookEvery;
    if (g_budget->instructions > kInstructionBudget) {
        lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
        luaL_error(L, "instruction budget spent");
    }
}

// Lua run once before each input: takes away what reaches outside and keeps the count hook in
// place (the host's debug functions would replace it).
const char* const kPrelude = R"(
io, require, dofile, loadfile, socket = nil, nil, nil, nil, nil
package.loadlib = nil
os = {clock = os.clock, date = os.date, time = os.time, difftime = os.difftime}
print = function() end
debug.debug, debug.sethook, debug.sethalt, debug.clearhalt = nil, nil, nil, nil
local rep = string.rep
string.rep = function(s, n)
  if type(n) == "number" and n > 100000 then error("repeat too long") end
  return rep(s, n)
end
local loadstring0, load0 = loadstring, load
loadstring = function(s, ...)
  if type(s) == "string" and s:byte(1) == 27 then return nil, "binary chunk" end
  return loadstring0(s, ...)
end
load = function(reader, ...)
  local first = true
  return load0(function()
    local piece = reader()
    if first and type(piece) == "string" and piece ~= "" then
      first = false
      if piece:byte(1) == 27 then error("binary chunk") end
    end
    return piece
  end, ...)
end
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace solvane;
    if (size > 0 && data[0] == LUA_SIGNATURE[0]) {
        return 0;
    }
    Budget budget;
    g_budget = &budget;
    {
        CLua lua(nullptr);
        lua_State* L = lua.GetState();
        budget.allocate = lua_getallocf(L, &budget.allocateData);
        // Only what the chunk makes counts, not the host's own tables.
        lua_setallocf(L, BoundedAllocate, &budget);
        if (lua.DoString(kPrelude)) {
            __builtin_trap();
        }
        lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookEvery);
        lua.DoString(std::string(reinterpret_cast<const char*>(data), size));
    }
    g_budget = nullptr;
    return 0;
}
