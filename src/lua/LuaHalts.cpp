#include "lua/LuaHalts.h"

#include <lua.hpp>

#include <map>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace solvane {

namespace {

constexpr const char* kStateKey = "solvane.halts";
constexpr const char* kThreadsKey = "solvane.threads";
constexpr const char* kHooksKey = "solvane.hooks";
constexpr const char* kHandlerMissing = "halt handler not found: _G.__halt__";

struct HaltState {
    lua_State* mainThread = nullptr;
    // Chunk name -> lines, and the order in which the halts were set.
    std::map<std::string, std::set<int>> halts;
    std::vector<std::pair<std::string, int>> order;
    // How many halts sit on each line number in any chunk: the hook's quick test.
    std::unordered_map<int, int> lines;
    std::set<std::string> chunkNames;
};

HaltState* GetState(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
    auto* state = static_cast<HaltState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return state;
}

int CollectState(lua_State* L)
{
    static_cast<HaltState*>(lua_touserdata(L, 1))->~HaltState();
    return 0;
}

// The script's own hook of a thread, as debug.sethook stored it: pushes {function, mask, count}
// or nil.
void PushScriptHook(lua_State* L, lua_State* thread)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kHooksKey);
    lua_pushlightuserdata(L, thread);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void CallHaltHandler(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "__halt__");
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        luaL_error(L, kHandlerMissing);
    }
    // Unprotected: an error in the handler is an error of the halted line.
    lua_call(L, 0, 0);
    lua_settop(L, top);
}

void Hook(lua_State* L, lua_Debug* ar)
{
    static const char* const kEventNames[] = {"call", "return", "line", "count", "tail return"};
    static const int kEventMasks[] = {LUA_MASKCALL, LUA_MASKRET, LUA_MASKLINE, LUA_MASKCOUNT, LUA_MASKRET};
    const int event = ar->event;
    PushScriptHook(L, L);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 2);
        const int mask = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        if (event >= 0 && event <= LUA_HOOKTAILRET && (mask & kEventMasks[event]) != 0) {
            lua_rawgeti(L, -1, 1);
            lua_pushstring(L, kEventNames[event]);
            if (ar->currentline >= 0) {
                lua_pushinteger(L, ar->currentline);
            } else {
                lua_pushnil(L);
            }
            lua_call(L, 2, 0);
        }
    }
    lua_pop(L, 1);
    if (event != LUA_HOOKLINE) {
        return;
    }
    HaltState* state = GetState(L);
    if (state == nullptr || state->lines.count(ar->currentline) == 0 || lua_getinfo(L, "S", ar) == 0) {
        return;
    }
    const auto chunk = state->halts.find(ar->source);
    if (chunk != state->halts.end() && chunk->second.count(ar->currentline) != 0) {
        CallHaltHandler(L);
    }
}

// The hook a thread needs now: the script's own events, and every line while halts are set.
void InstallHook(lua_State* L, lua_State* thread, bool halting)
{
    PushScriptHook(L, thread);
    int mask = 0;
    int count = 0;
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 2);
        mask = static_cast<int>(lua_tointeger(L, -1));
        lua_rawgeti(L, -2, 3);
        count = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    if (halting) {
        mask |= LUA_MASKLINE;
    }
    lua_sethook(thread, mask != 0 ? Hook : nullptr, mask, count);
}

// Every known thread: the main one, the caller and every coroutine made since the start.
void InstallEverywhere(lua_State* L, bool halting)
{
    HaltState* state = GetState(L);
    InstallHook(L, state->mainThread, halting);
    InstallHook(L, L, halting);
    lua_getfield(L, LUA_REGISTRYINDEX, kThreadsKey);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        InstallHook(L, lua_tothread(L, -1), halting);
    }
    lua_pop(L, 1);
}

int SetHalt(lua_State* L)
{
    const int line = luaL_checkint(L, 2);
    const std::string chunk = luaL_checkstring(L, 1);
    HaltState* state = GetState(L);
    if (state->chunkNames.count(chunk) == 0 || line < 1) {
        lua_pushnil(L);
        return 1;
    }
    const bool first = state->order.empty();
    if (state->halts[chunk].insert(line).second) {
        state->order.emplace_back(chunk, line);
        ++state->lines[line];
    }
    if (first) {
        InstallEverywhere(L, true);
    }
    lua_pushinteger(L, line);
    return 1;
}

int ClearHalt(lua_State* L)
{
    luaL_checkstring(L, 1);
    HaltState* state = GetState(L);
    const bool had = !state->order.empty();
    state->halts.clear();
    state->order.clear();
    state->lines.clear();
    if (had) {
        InstallEverywhere(L, false);
    }
    return 0;
}

int GetHalts(lua_State* L)
{
    HaltState* state = GetState(L);
    lua_createtable(L, static_cast<int>(state->order.size()), 0);
    int position = 1;
    for (const auto& [chunk, line] : state->order) {
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, chunk.data(), chunk.size());
        lua_setfield(L, -2, "s");
        lua_pushinteger(L, line);
        lua_setfield(L, -2, "l");
        lua_rawseti(L, -2, position++);
    }
    return 1;
}

int GetChunkNames(lua_State* L)
{
    HaltState* state = GetState(L);
    lua_createtable(L, 0, static_cast<int>(state->chunkNames.size()));
    for (const std::string& name : state->chunkNames) {
        lua_pushlstring(L, name.data(), name.size());
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    return 1;
}

// ---- The script's own hooks, kept per thread beside the halts.

lua_State* HookThread(lua_State* L, int& argument)
{
    if (lua_isthread(L, 1)) {
        argument = 1;
        return lua_tothread(L, 1);
    }
    argument = 0;
    return L;
}

int SetHook(lua_State* L)
{
    int argument = 0;
    lua_State* thread = HookThread(L, argument);
    const bool remove = lua_isnoneornil(L, argument + 1);
    int mask = 0;
    int count = 0;
    if (!remove) {
        const char* letters = luaL_checkstring(L, argument + 2);
        luaL_checktype(L, argument + 1, LUA_TFUNCTION);
        count = luaL_optint(L, argument + 3, 0);
        for (const char* letter = letters; *letter != '\0'; ++letter) {
            mask |= *letter == 'c' ? LUA_MASKCALL : *letter == 'r' ? LUA_MASKRET : *letter == 'l' ? LUA_MASKLINE : 0;
        }
        if (count > 0) {
            mask |= LUA_MASKCOUNT;
        }
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kHooksKey);
    lua_pushlightuserdata(L, thread);
    if (remove) {
        lua_pushnil(L);
    } else {
        lua_createtable(L, 3, 0);
        lua_pushvalue(L, argument + 1);
        lua_rawseti(L, -2, 1);
        lua_pushinteger(L, mask);
        lua_rawseti(L, -2, 2);
        lua_pushinteger(L, count);
        lua_rawseti(L, -2, 3);
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
    InstallHook(L, thread, !GetState(L)->order.empty());
    return 0;
}

int GetHook(lua_State* L)
{
    int argument = 0;
    lua_State* thread = HookThread(L, argument);
    PushScriptHook(L, thread);
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return 1;
    }
    const int record = lua_gettop(L);
    lua_rawgeti(L, record, 1);
    lua_rawgeti(L, record, 2);
    const int mask = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    char letters[4];
    int length = 0;
    if ((mask & LUA_MASKCALL) != 0) {
        letters[length++] = 'c';
    }
    if ((mask & LUA_MASKRET) != 0) {
        letters[length++] = 'r';
    }
    if ((mask & LUA_MASKLINE) != 0) {
        letters[length++] = 'l';
    }
    lua_pushlstring(L, letters, static_cast<std::size_t>(length));
    lua_rawgeti(L, record, 3);
    return 3;
}

// ---- Coroutines: every new one is remembered, so that a first halt reaches it.

void Track(lua_State* L, int threadIndex)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kThreadsKey);
    lua_pushvalue(L, threadIndex);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    InstallHook(L, lua_tothread(L, threadIndex), !GetState(L)->order.empty());
}

int CreateCoroutine(lua_State* L)
{
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_State* thread = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, thread, 1);
    Track(L, lua_gettop(L));
    return 1;
}

enum class CoroutineStatus { Running, Suspended, Normal, Dead };

CoroutineStatus StatusOf(lua_State* L, lua_State* thread)
{
    if (L == thread) {
        return CoroutineStatus::Running;
    }
    switch (lua_status(thread)) {
    case LUA_YIELD: return CoroutineStatus::Suspended;
    case 0: {
        lua_Debug ar;
        if (lua_getstack(thread, 0, &ar) > 0) {
            return CoroutineStatus::Normal;
        }
        return lua_gettop(thread) == 0 ? CoroutineStatus::Dead : CoroutineStatus::Suspended;
    }
    default: return CoroutineStatus::Dead;
    }
}

// As coroutine.resume does it: the results, or -1 with the error message pushed.
int ResumeThread(lua_State* L, lua_State* thread, int arguments)
{
    static const char* const kStatusNames[] = {"running", "suspended", "normal", "dead"};
    const CoroutineStatus status = StatusOf(L, thread);
    if (!lua_checkstack(thread, arguments)) {
        luaL_error(L, "too many arguments to resume");
    }
    if (status != CoroutineStatus::Suspended) {
        lua_pushfstring(L, "cannot resume %s coroutine", kStatusNames[static_cast<int>(status)]);
        return -1;
    }
    lua_xmove(L, thread, arguments);
    lua_setlevel(L, thread);
    const int result = lua_resume(thread, arguments);
    if (result == 0 || result == LUA_YIELD) {
        const int results = lua_gettop(thread);
        if (!lua_checkstack(L, results)) {
            luaL_error(L, "too many results to resume");
        }
        lua_xmove(thread, L, results);
        return results;
    }
    lua_xmove(thread, L, 1);
    return -1;
}

int WrappedResume(lua_State* L)
{
    lua_State* thread = lua_tothread(L, lua_upvalueindex(1));
    const int results = ResumeThread(L, thread, lua_gettop(L));
    if (results < 0) {
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        lua_error(L);
    }
    return results;
}

int WrapCoroutine(lua_State* L)
{
    CreateCoroutine(L);
    lua_pushcclosure(L, WrappedResume, 1);
    return 1;
}

// ---- Chunk names of what scripts load.

void RecordFunctionSource(lua_State* L, int index)
{
    if (!lua_isfunction(L, index) || lua_iscfunction(L, index)) {
        return;
    }
    lua_Debug ar{};
    lua_pushvalue(L, index);
    if (lua_getinfo(L, ">S", &ar) != 0 && ar.source != nullptr) {
        GetState(L)->chunkNames.insert(ar.source);
    }
}

// A loader (load, loadstring, loadfile, a package searcher) called through: a function among
// its results has its chunk name recorded.
int RecordingLoader(lua_State* L)
{
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    for (int i = 1; i <= lua_gettop(L); ++i) {
        RecordFunctionSource(L, i);
    }
    return lua_gettop(L);
}

int DoFile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, nullptr);
    const int top = lua_gettop(L);
    if (luaL_loadfile(L, name) != 0) {
        lua_error(L);
    }
    RecordFunctionSource(L, -1);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - top;
}

void WrapLoader(lua_State* L, int table, const char* name)
{
    lua_getfield(L, table, name);
    if (lua_isfunction(L, -1)) {
        lua_pushcclosure(L, RecordingLoader, 1);
        lua_setfield(L, table, name);
    } else {
        lua_pop(L, 1);
    }
}

}  // namespace

void RecordChunkName(lua_State* L, const std::string& name)
{
    if (HaltState* state = GetState(L)) {
        state->chunkNames.insert(name);
    }
}

void OpenHalts(lua_State* L)
{
    void* memory = lua_newuserdata(L, sizeof(HaltState));
    auto* state = new (memory) HaltState();
    state->mainThread = L;
    lua_newtable(L);
    lua_pushcfunction(L, CollectState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);

    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kThreadsKey);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kHooksKey);

    static const luaL_Reg kDebugFunctions[] = {
        {"sethalt", SetHalt}, {"clearhalt", ClearHalt}, {"gethalts", GetHalts}, {"getchunknames", GetChunkNames},
        {"sethook", SetHook}, {"gethook", GetHook},     {nullptr, nullptr},
    };
    luaL_register(L, LUA_DBLIBNAME, kDebugFunctions);
    lua_pop(L, 1);

    lua_getglobal(L, LUA_COLIBNAME);
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, CreateCoroutine);
        lua_setfield(L, -2, "create");
        lua_pushcfunction(L, WrapCoroutine);
        lua_setfield(L, -2, "wrap");
    }
    lua_pop(L, 1);

    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const int globals = lua_gettop(L);
    WrapLoader(L, globals, "load");
    WrapLoader(L, globals, "loadstring");
    WrapLoader(L, globals, "loadfile");
    lua_pushcfunction(L, DoFile);
    lua_setfield(L, globals, "dofile");
    lua_pop(L, 1);

    lua_getglobal(L, LUA_LOADLIBNAME);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            const int loaders = lua_gettop(L);
            for (int i = 1; i <= static_cast<int>(lua_objlen(L, loaders)); ++i) {
                lua_rawgeti(L, loaders, i);
                lua_pushcclosure(L, RecordingLoader, 1);
                lua_rawseti(L, loaders, i);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace solvane
