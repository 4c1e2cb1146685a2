#include "lua/LuaHalts.h"

#include "lua/LuaChunkLines.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace solvane {

namespace {

// Registry keys: the addresses of these.
char g_stateKey;
char g_mainThreadKey;
char g_threadsKey;
char g_hooksKey;
char g_namesKey;
char g_closuresKey;

constexpr const char* kHandlerMissing = "halt handler not found: _G.__halt__";
// While halts are set every thread hears calls, to switch line events on entering a function
// that holds halts; it hears returns while such a function may be on its stack.
constexpr int kSwitchMask = LUA_MASKCALL | LUA_MASKRET;
// How far down a return looks for a function with halts before it keeps hearing returns anyway.
constexpr int kLevelsLooked = 32;
// The hook's memory of closures: slots by address, and how many closures it keeps alive before
// it starts again.
constexpr std::size_t kClosureSlots = 1024;
constexpr std::size_t kClosuresKept = 4096;
// A chunk name in a warning: the text that DoString runs is its own name.
constexpr std::size_t kNameShown = 60;

// What is known of a loaded chunk's code.
struct ChunkCode {
    // False when its bytecode could not be read: halts then go by line alone.
    bool readable = true;
    // The chunk's own place among the serials below, for halts by line alone.
    std::uint64_t serial = 0;
    // Newest first, with a serial each: a higher serial is a newer function.
    std::vector<FunctionLines> functions;
    std::vector<std::uint64_t> serials;
};

struct Halt {
    std::string chunk;
    // The function that holds it (the chunk's serial for halts by line alone).
    std::uint64_t serial = 0;
    // That function's line range; -1 for any function of the chunk.
    int firstLine = -1;
    int lastLine = -1;
    // The 0-based instruction that holds it (the line, for halts by line alone).
    int index = 0;
    // The line that was asked for, as gethalts lists it.
    int line = 0;
    // The line whose events reach the halt: that of its instruction.
    int stopLine = 0;
};

// A function that holds halts, as the hook recognises it.
struct ArmedFunction {
    // The chunk name as Lua holds it: strings are interned and the registry keeps this one
    // alive, so every function of the chunk reports this very pointer as its source.
    const char* source = nullptr;
    int firstLine = -1;
    int lastLine = -1;
    std::vector<int> stopLines;
};

struct HaltState {
    std::function<void(const std::string&)> warn;
    std::map<std::string, ChunkCode> chunks;
    // In the order they were set.
    std::vector<Halt> halts;
    std::vector<ArmedFunction> armed;
    // What the hook found of the closures it met since the halts last changed, a slot per
    // address: -1 for a C function, 0 for one without halts, or 1 + its place in armed. The
    // registry's table of closures holds every one it met, so that no other object can take
    // its address meanwhile.
    struct KnownClosure {
        const void* closure = nullptr;
        int place = 0;
    };
    std::array<KnownClosure, kClosureSlots> closures{};
    std::size_t closuresHeld = 0;
    std::uint64_t nextSerial = 1;
    // How many threads may have a script hook (collected threads are not taken off): while 0
    // the hook skips looking for one.
    int scriptHooks = 0;
};

void PushRegistry(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void SetRegistry(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

HaltState* GetState(lua_State* L)
{
    PushRegistry(L, &g_stateKey);
    auto* state = static_cast<HaltState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return state;
}

// The state for the debug library's functions; a Lua error once the state is closing.
HaltState& RequireState(lua_State* L)
{
    HaltState* state = GetState(L);
    if (state == nullptr) {
        luaL_error(L, "halts are closed");
    }
    return *state;
}

// Runs as the state closes: a hook that Lua finalizers called later still meet finds no state.
int CollectState(lua_State* L)
{
    static_cast<HaltState*>(lua_touserdata(L, 1))->~HaltState();
    lua_pushnil(L);
    SetRegistry(L, &g_stateKey);
    return 0;
}

int AbsoluteIndex(lua_State* L, int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// ---- Which functions hold halts.

const ArmedFunction* FindArmed(const HaltState& state, const lua_Debug& ar)
{
    for (const ArmedFunction& function : state.armed) {
        if (function.source == ar.source && (function.firstLine < 0 || (function.firstLine == ar.linedefined &&
                                                                        function.lastLine == ar.lastlinedefined))) {
            return &function;
        }
    }
    return nullptr;
}

void ForgetClosures(lua_State* L, HaltState& state)
{
    state.closures.fill({});
    state.closuresHeld = 0;
    lua_newtable(L);
    SetRegistry(L, &g_closuresKey);
}

// Remakes the list the hook reads, the registry table that keeps its chunk names alive, and
// forgets the closures already looked at.
void ArmFunctions(lua_State* L, HaltState& state)
{
    state.armed.clear();
    lua_newtable(L);
    for (const Halt& halt : state.halts) {
        auto found = std::find_if(state.armed.begin(), state.armed.end(), [&](const ArmedFunction& function) {
            return function.firstLine == halt.firstLine && function.lastLine == halt.lastLine &&
                   halt.chunk == function.source;
        });
        if (found == state.armed.end()) {
            lua_pushlstring(L, halt.chunk.data(), halt.chunk.size());
            ArmedFunction function;
            function.source = lua_tostring(L, -1);
            function.firstLine = halt.firstLine;
            function.lastLine = halt.lastLine;
            lua_pushboolean(L, 1);
            lua_rawset(L, -3);
            state.armed.push_back(std::move(function));
            found = state.armed.end() - 1;
        }
        found->stopLines.push_back(halt.stopLine);
    }
    SetRegistry(L, &g_namesKey);
    ForgetClosures(L, state);
}

// What the hook knows of the function on top of the stack, which it pops: the entry of a
// function that holds halts, or null; unknown for the lost frame of a tail call (nil). Asking
// Lua for a function's source costs a copy of its chunk name, which for text run by the host is
// the whole text: the answer is kept per closure.
enum class Armed { No, Yes, CFunction, Unknown };

Armed PopArmed(lua_State* L, HaltState& state, const ArmedFunction** entry)
{
    *entry = nullptr;
    const void* closure = lua_topointer(L, -1);
    if (closure == nullptr) {
        lua_pop(L, 1);
        return Armed::Unknown;
    }
    // Closures lie at least 32 bytes apart.
    HaltState::KnownClosure* slot = &state.closures[(reinterpret_cast<std::uintptr_t>(closure) >> 5) % kClosureSlots];
    int place = 0;
    if (slot->closure == closure) {
        place = slot->place;
        lua_pop(L, 1);
    } else {
        if (state.closuresHeld >= kClosuresKept) {
            ForgetClosures(L, state);
        }
        lua_Debug ar{};
        lua_pushvalue(L, -1);
        if (lua_getinfo(L, ">S", &ar) != 0) {
            if (ar.what[0] == 'C') {
                place = -1;
            } else if (const ArmedFunction* found = FindArmed(state, ar)) {
                place = static_cast<int>(found - state.armed.data()) + 1;
            }
        }
        PushRegistry(L, &g_closuresKey);
        lua_insert(L, -2);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        ++state.closuresHeld;
        *slot = {closure, place};
    }
    if (place < 0) {
        return Armed::CFunction;
    }
    if (place == 0 || static_cast<std::size_t>(place) > state.armed.size()) {
        return Armed::No;
    }
    *entry = &state.armed[static_cast<std::size_t>(place) - 1];
    return Armed::Yes;
}

// ---- The hook.

// The script's own hook of the thread at the index, as debug.sethook stored it: pushes
// {function, mask, count} or nil.
void PushScriptHook(lua_State* L, int threadIndex)
{
    threadIndex = AbsoluteIndex(L, threadIndex);
    PushRegistry(L, &g_hooksKey);
    lua_pushvalue(L, threadIndex);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

int ScriptMask(lua_State* L, int threadIndex, int* count)
{
    PushScriptHook(L, threadIndex);
    int mask = 0;
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 2);
        mask = static_cast<int>(lua_tointeger(L, -1));
        lua_rawgeti(L, -2, 3);
        if (count != nullptr) {
            *count = static_cast<int>(lua_tointeger(L, -1));
        }
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    return mask;
}

// Calls the script's hook when it asked for this event; answers the script's mask as it stands
// after the call (the hook may set another).
int CallScriptHook(lua_State* L, const lua_Debug* ar)
{
    static const char* const kEventNames[] = {"call", "return", "line", "count", "tail return"};
    static const int kEventMasks[] = {LUA_MASKCALL, LUA_MASKRET, LUA_MASKLINE, LUA_MASKCOUNT, LUA_MASKRET};
    const int top = lua_gettop(L);
    lua_pushthread(L);
    const int thread = lua_gettop(L);
    PushScriptHook(L, thread);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 2);
        const int mask = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        const int event = ar->event;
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
    const int mask = ScriptMask(L, thread, nullptr);
    lua_settop(L, top);
    return mask;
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

void Hook(lua_State* L, lua_Debug* ar);

// The thread's events: the script's own, calls, and the given ones of line and return (the
// count is set again only when the mask changes, which restarts it).
void SetEvents(lua_State* L, int scriptMask, int events)
{
    const int mask = scriptMask | LUA_MASKCALL | events;
    if (lua_gethookmask(L) != mask) {
        lua_sethook(L, Hook, mask, lua_gethookcount(L));
    }
}

Armed ArmedAtLevel(lua_State* L, HaltState& state, int level, bool& bottom)
{
    lua_Debug ar{};
    bottom = lua_getstack(L, level, &ar) == 0;
    if (bottom) {
        return Armed::No;
    }
    lua_getinfo(L, "f", &ar);
    const ArmedFunction* entry = nullptr;
    return PopArmed(L, state, &entry);
}

// Whether a function with halts may be on the stack from the level down: returns must be heard
// until the last one is left.
bool ArmedBelow(lua_State* L, HaltState& state, int level)
{
    for (int looked = 0; looked < kLevelsLooked; ++looked, ++level) {
        bool bottom = false;
        if (ArmedAtLevel(L, state, level, bottom) == Armed::Yes) {
            return true;
        }
        if (bottom) {
            return false;
        }
    }
    return true;
}

void Hook(lua_State* L, lua_Debug* ar)
{
    HaltState* state = GetState(L);
    if (state == nullptr) {
        return;
    }
    int scriptMask = 0;
    if (state->scriptHooks > 0) {
        scriptMask = CallScriptHook(L, ar);
    }
    if (state->armed.empty()) {
        // A thread no one told that the last halt went (one made by C code).
        if (lua_gethookmask(L) != scriptMask) {
            lua_sethook(L, scriptMask != 0 ? Hook : nullptr, scriptMask, lua_gethookcount(L));
        }
        return;
    }
    const ArmedFunction* entry = nullptr;
    switch (ar->event) {
    case LUA_HOOKCALL: {
        lua_getinfo(L, "f", ar);
        switch (PopArmed(L, *state, &entry)) {
        case Armed::Yes: SetEvents(L, scriptMask, LUA_MASKLINE | LUA_MASKRET); break;
        case Armed::No: SetEvents(L, scriptMask, lua_gethookmask(L) & LUA_MASKRET); break;
        // A C function has no lines; a Lua function it calls decides for itself.
        default: break;
        }
        break;
    }
    case LUA_HOOKRET:
    case LUA_HOOKTAILRET: {
        // Where control goes back to. Errors that unwind through pcall skip these events: the
        // pcall's own return decides.
        bool bottom = false;
        const Armed caller = ArmedAtLevel(L, *state, 1, bottom);
        if (caller == Armed::Yes) {
            SetEvents(L, scriptMask, LUA_MASKLINE | LUA_MASKRET);
        } else if (caller == Armed::No || caller == Armed::CFunction) {
            SetEvents(L, scriptMask, !bottom && ArmedBelow(L, *state, 2) ? LUA_MASKRET : 0);
        }
        // Unknown: a tail call's lost frame, whose own "tail return" events follow.
        break;
    }
    case LUA_HOOKLINE:
        lua_getinfo(L, "f", ar);
        if (PopArmed(L, *state, &entry) != Armed::Yes) {
            // Left on by a change of halts or a return no event reported.
            SetEvents(L, scriptMask, lua_gethookmask(L) & LUA_MASKRET);
        } else if (std::find(entry->stopLines.begin(), entry->stopLines.end(), ar->currentline) !=
                   entry->stopLines.end()) {
            CallHaltHandler(L);
        }
        break;
    default: break;
    }
}

// The hook the thread at the index needs now: the script's own events, and calls and returns
// while halts are set (its next return hears whether it still needs them). The running thread
// also gets line events, which its next line in a function without halts turns off again: it
// may be inside a hook, which hears no return.
void InstallHook(lua_State* L, int threadIndex)
{
    threadIndex = AbsoluteIndex(L, threadIndex);
    lua_State* thread = lua_tothread(L, threadIndex);
    if (thread == nullptr) {
        return;
    }
    int count = 0;
    int mask = ScriptMask(L, threadIndex, &count);
    const HaltState* state = GetState(L);
    if (state != nullptr && !state->armed.empty()) {
        mask |= kSwitchMask | (thread == L ? LUA_MASKLINE : 0);
    }
    lua_sethook(thread, mask != 0 ? Hook : nullptr, mask, count);
}

// Every known thread: the main one, the caller and every coroutine made since the start.
void InstallEverywhere(lua_State* L)
{
    PushRegistry(L, &g_mainThreadKey);
    InstallHook(L, -1);
    lua_pop(L, 1);
    lua_pushthread(L);
    InstallHook(L, -1);
    lua_pop(L, 1);
    PushRegistry(L, &g_threadsKey);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        InstallHook(L, -1);
    }
    lua_pop(L, 1);
}

// After the halts changed: what the hook reads, and every thread's hook, since a function that
// now holds halts may be running anywhere.
void HaltsChanged(lua_State* L, HaltState& state)
{
    ArmFunctions(L, state);
    InstallEverywhere(L);
}

// ---- The debug library's halt functions.

void Plant(lua_State* L, HaltState& state, Halt halt)
{
    const bool known = std::any_of(state.halts.begin(), state.halts.end(), [&](const Halt& other) {
        return other.chunk == halt.chunk && other.serial == halt.serial && other.index == halt.index;
    });
    if (!known) {
        state.halts.push_back(std::move(halt));
        HaltsChanged(L, state);
    }
}

int SetHalt(lua_State* L)
{
    const int line = luaL_checkint(L, 2);
    std::size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    HaltState* state = &RequireState(L);
    const std::string chunk(name, length);
    const auto found = state->chunks.find(chunk);
    if (found == state->chunks.end()) {
        lua_pushnil(L);
        return 1;
    }
    const ChunkCode& code = found->second;
    if (!code.readable) {
        if (line < 1) {
            lua_pushnil(L);
            return 1;
        }
        Plant(L, *state, Halt{chunk, code.serial, -1, -1, line, line, line});
        lua_pushinteger(L, line);
        return 1;
    }
    // Nested functions are newer than the one around them, so they are met first.
    for (std::size_t i = 0; i < code.functions.size(); ++i) {
        const FunctionLines& function = code.functions[i];
        const bool main = function.lastLine == 0;
        if (!main && (line < function.firstLine || line > function.lastLine)) {
            continue;
        }
        const LineStart* start = FindLineStart(function, line);
        if (start == nullptr) {
            continue;
        }
        Plant(
            L, *state,
            Halt{chunk, code.serials[i], function.firstLine, function.lastLine, start->index, line, start->indexLine});
        lua_pushinteger(L, start->index + 1);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int ClearHalt(lua_State* L)
{
    luaL_checkstring(L, 1);
    HaltState* state = &RequireState(L);
    state->halts.clear();
    HaltsChanged(L, *state);
    return 0;
}

// Newest function first, and within one function in the order set.
int GetHalts(lua_State* L)
{
    HaltState* state = &RequireState(L);
    std::vector<const Halt*> listed;
    for (const Halt& halt : state->halts) {
        listed.push_back(&halt);
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Halt* left, const Halt* right) { return left->serial > right->serial; });
    lua_createtable(L, static_cast<int>(listed.size()), 0);
    int position = 1;
    for (const Halt* halt : listed) {
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, halt->chunk.data(), halt->chunk.size());
        lua_setfield(L, -2, "s");
        lua_pushinteger(L, halt->line);
        lua_setfield(L, -2, "l");
        lua_rawseti(L, -2, position++);
    }
    return 1;
}

int GetChunkNames(lua_State* L)
{
    HaltState* state = &RequireState(L);
    lua_createtable(L, 0, static_cast<int>(state->chunks.size()));
    for (const auto& entry : state->chunks) {
        lua_pushlstring(L, entry.first.data(), entry.first.size());
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    return 1;
}

// ---- The script's own hooks, kept per thread beside the halts.

// The index of the thread that a debug.sethook or gethook call is about, pushed when it is the
// caller; call it once the arguments are read.
int HookThread(lua_State* L)
{
    if (lua_isthread(L, 1)) {
        return 1;
    }
    lua_pushthread(L);
    return lua_gettop(L);
}

int SetHook(lua_State* L)
{
    const int argument = lua_isthread(L, 1) ? 1 : 0;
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
    const int thread = HookThread(L);
    HaltState* state = &RequireState(L);
    PushScriptHook(L, thread);
    const bool had = lua_istable(L, -1);
    lua_pop(L, 1);
    state->scriptHooks += (remove ? 0 : 1) - (had ? 1 : 0);
    PushRegistry(L, &g_hooksKey);
    lua_pushvalue(L, thread);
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
    InstallHook(L, thread);
    return 0;
}

int GetHook(lua_State* L)
{
    const int thread = HookThread(L);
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
    threadIndex = AbsoluteIndex(L, threadIndex);
    PushRegistry(L, &g_threadsKey);
    lua_pushvalue(L, threadIndex);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    InstallHook(L, threadIndex);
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

// ---- What scripts load.

// The chunk name and dump of the Lua function at the index; false for anything else.
bool ReadFunction(lua_State* L, int index, std::string& name, std::string& dump)
{
    index = AbsoluteIndex(L, index);
    if (!lua_isfunction(L, index) || lua_iscfunction(L, index)) {
        return false;
    }
    lua_Debug ar{};
    lua_pushvalue(L, index);
    if (lua_getinfo(L, ">S", &ar) == 0 || ar.source == nullptr) {
        return false;
    }
    name = ar.source;
    lua_pushvalue(L, index);
    if (DumpFunction(L, dump)) {
        // Read as a dump that cannot be read.
        dump.clear();
    }
    lua_pop(L, 1);
    return true;
}

void AssignSerials(HaltState& state, ChunkCode& code)
{
    code.serial = state.nextSerial++;
    code.serials.resize(code.functions.size());
    // The list is newest first: its last function was made first.
    for (std::size_t i = code.functions.size(); i-- > 0;) {
        code.serials[i] = state.nextSerial++;
    }
}

// Reads a dump into code; one that cannot be read leaves the chunk to halts by line.
void ReadCode(HaltState& state, const std::string& name, const std::string& dump, ChunkCode& code)
{
    std::string error;
    if (!ReadChunkLines(dump.data(), dump.size(), code.functions, error)) {
        return;
    }
    code.readable = false;
    if (state.warn) {
        const std::string shown = name.size() > kNameShown ? name.substr(0, kNameShown) + "..." : name;
        state.warn("Lua: the bytecode of the chunk \"" + shown + "\" cannot be read (" + error +
                   "): its halts stop on their line in any of its functions");
    }
}

// A loader (load, loadstring, loadfile, a package searcher) called through: a function among
// its results is recorded as a chunk.
int RecordingLoader(lua_State* L)
{
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    for (int i = 1; i <= lua_gettop(L); ++i) {
        RecordChunk(L, i);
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
    RecordChunk(L, -1);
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

void RecordChunkDump(lua_State* L, const std::string& name, const std::string& dump)
{
    HaltState* state = GetState(L);
    if (state == nullptr) {
        return;
    }
    ChunkCode code;
    ReadCode(*state, name, dump, code);
    AssignSerials(*state, code);
    state->chunks[name] = std::move(code);
    const auto old =
        std::remove_if(state->halts.begin(), state->halts.end(), [&](const Halt& halt) { return halt.chunk == name; });
    if (old != state->halts.end()) {
        state->halts.erase(old, state->halts.end());
        HaltsChanged(L, *state);
    }
}

void RecordChunk(lua_State* L, int index)
{
    std::string name;
    std::string dump;
    if (ReadFunction(L, index, name, dump)) {
        RecordChunkDump(L, name, dump);
    }
}

void RecordFunction(lua_State* L, int index)
{
    HaltState* state = GetState(L);
    std::string name;
    std::string dump;
    if (state == nullptr || !ReadFunction(L, index, name, dump)) {
        return;
    }
    ChunkCode loaded;
    ReadCode(*state, name, dump, loaded);
    const auto found = state->chunks.find(name);
    if (found == state->chunks.end()) {
        AssignSerials(*state, loaded);
        state->chunks.emplace(name, std::move(loaded));
        return;
    }
    ChunkCode& known = found->second;
    if (!known.readable || !loaded.readable) {
        return;
    }
    // Functions not known yet join as the newest, in their own order.
    ChunkCode added;
    for (FunctionLines& function : loaded.functions) {
        const bool present =
            std::any_of(known.functions.begin(), known.functions.end(), [&](const FunctionLines& other) {
                return other.firstLine == function.firstLine && other.lastLine == function.lastLine;
            });
        if (!present) {
            added.functions.push_back(std::move(function));
        }
    }
    AssignSerials(*state, added);
    known.functions.insert(known.functions.begin(), added.functions.begin(), added.functions.end());
    known.serials.insert(known.serials.begin(), added.serials.begin(), added.serials.end());
}

void OpenHalts(lua_State* L, std::function<void(const std::string&)> warn)
{
    void* memory = lua_newuserdata(L, sizeof(HaltState));
    auto* state = new (memory) HaltState();
    state->warn = std::move(warn);
    lua_newtable(L);
    lua_pushcfunction(L, CollectState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    SetRegistry(L, &g_stateKey);

    lua_pushthread(L);
    SetRegistry(L, &g_mainThreadKey);
    // Threads are remembered, and their script hooks kept, only while they live.
    for (void* key : {static_cast<void*>(&g_threadsKey), static_cast<void*>(&g_hooksKey)}) {
        lua_newtable(L);
        lua_newtable(L);
        lua_pushstring(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        SetRegistry(L, key);
    }
    lua_newtable(L);
    SetRegistry(L, &g_namesKey);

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

    // The searchers after the first, which hands back functions already loaded (preload).
    lua_getglobal(L, LUA_LOADLIBNAME);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaders");
        if (lua_istable(L, -1)) {
            const int loaders = lua_gettop(L);
            for (int i = 2; i <= static_cast<int>(lua_objlen(L, loaders)); ++i) {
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
