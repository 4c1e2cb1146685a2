/*
 * Hosts the engine's Lua 5.1 state and carries calls both ways between scripts and the engine. The
 * constructor opens the libraries and halts, registers the "CLua" class, creates the host's own
 * engine object and keeps it in the registry, then adds persistence and sockets. Each entry point
 * notes the stack top, pushes a callable and its arguments, and runs it through ProtectedCall,
 * which moves any error text into m_lastText. It then restores the noted top. Filters are registry
 * references that read LUA_NOREF while unset, and TableToBlock and BlockToTable convert scenario
 * blocks to and from Lua values.
 */
#include "lua/CLua.h"

#include "base/LogLevel.h"
#include "base/MultibyteText.h"
#include "base/TextConversion.h"
#include "lua/ILuaEngine.h"
#include "lua/LuaHalts.h"
#include "lua/LuaPersist.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace solvane {

namespace {

// Passed through Message, so games using Shift_JIS receive it converted.
constexpr const char* kFunctionNotFound = "指定されたfunctionが見つかりません";
// Written into socket._VERSION by OpenSocket.
constexpr const char* kSocketVersion = "LuaSocket 2.0.2";
// Both the global holding the class table and the registry key of the objects' metatable;
// luaL_checkudata matches userdata against this key.
constexpr const char* kClassName = "CLua";

// The engine object is a full userdata holding its host (null for one a script made).
struct EngineHandle {
    CLua* host;
};

// Leaves the new object on top of the stack; the "CLua" metatable must already be registered,
// which is why the constructor calls RegisterEngineClass first.
void NewEngineObject(lua_State* L, CLua* host)
{
    auto* handle = static_cast<EngineHandle*>(lua_newuserdata(L, sizeof(EngineHandle)));
    handle->host = host;
    luaL_getmetatable(L, kClassName);
    lua_setmetatable(L, -2);
}

int EngineObjectToString(lua_State* L)
{
    // Detached objects pass this check as well and print the same text.
    CLua::CheckEngineObject(L, 1);
    lua_pushstring(L, "Engine Object");
    return 1;
}

// CLua(): the class table is the call's first argument.
int NewDetachedEngineObject(lua_State* L)
{
    // One value on the stack means CLua() with no arguments; CLua(x) reports a count of 1.
    if (lua_gettop(L) != 1) {
        luaL_error(L, "no matching constructor of CLua for %d argument(s)", lua_gettop(L) - 1);
    }
    NewEngineObject(L, nullptr);
    return 1;
}

// t[k] under protection: a table's __index may run script code that fails.
int IndexValue(lua_State* L)
{
    // Run through lua_pcall with the table and key as its two arguments; the key is replaced by
    // the value.
    lua_gettable(L, 1);
    return 1;
}

std::string ErrorText(lua_State* L, int index)
{
    // lua_tolstring also turns a numeric error into text; tables, nil and other values are
    // described by their type name only.
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER) {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

void PushStringTable(lua_State* L, const AttributeMap& values)
{
    // The table's hash part is sized to the map in advance, and rawset writes without going
    // through metamethods.
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (const auto& [key, value] : values) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
}

// Lua 5.1 library openers must run as Lua functions, so each one is pushed and called with its
// name; errors here are not caught.
void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

}  // namespace

// The references start as LUA_NOREF, so PushFilter and HasTagFilter read the filters as unset and
// ReleaseFilter has nothing to free.
CLua::CLua(ILuaEngine* engine)
    : m_L(luaL_newstate()), m_engine(engine), m_tagFilter(LUA_NOREF), m_eventFilter(LUA_NOREF), m_logFilter(LUA_NOREF),
      m_engineObject(LUA_NOREF)
{
    OpenLibrary(m_L, luaopen_base, "");
    OpenLibrary(m_L, luaopen_package, LUA_LOADLIBNAME);
    OpenLibrary(m_L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(m_L, luaopen_io, LUA_IOLIBNAME);
    OpenLibrary(m_L, luaopen_os, LUA_OSLIBNAME);
    OpenLibrary(m_L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(m_L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(m_L, luaopen_debug, LUA_DBLIBNAME);
    // Halt messages go out as raw warnings, without the caller-place header.
    OpenHalts(m_L, [this](const std::string& text) { DebugPrint(LogLevel::Warning, text, true); });

    RegisterEngineClass();
    NewEngineObject(m_L, this);
    // luaL_ref pops the object and keeps it alive in the registry for PushEngineObject.
    m_engineObject = luaL_ref(m_L, LUA_REGISTRYINDEX);

    OpenPersistence(m_L);
    // If sockets fail, construction still succeeds; the reason stays in m_lastText.
    OpenSocket();
}

CLua::~CLua()
{
    // The references are released while the state is still open, since luaL_unref needs it.
    ReleaseFilter(m_tagFilter);
    ReleaseFilter(m_eventFilter);
    ReleaseFilter(m_logFilter);
    lua_close(m_L);
}

CLua* CLua::CheckEngineObject(lua_State* L, int index)
{
    // luaL_checkudata raises a Lua error unless the value is userdata carrying the "CLua"
    // metatable.
    return static_cast<EngineHandle*>(luaL_checkudata(L, index, kClassName))->host;
}

// The class table holds the engine's functions; objects find them through their metatable, and
// calling the class table makes a detached object.
void CLua::RegisterEngineClass()
{
    lua_newtable(m_L);
    if (m_engine != nullptr) {
        // Walks the engine's list until its entry with a null name.
        for (const luaL_Reg* function = m_engine->GetLuaFunctions(); function->name != nullptr; ++function) {
            lua_pushcfunction(m_L, function->func);
            lua_setfield(m_L, -2, function->name);
        }
    }
    // The class table's own metatable makes the table callable as a constructor.
    lua_newtable(m_L);
    lua_pushcfunction(m_L, NewDetachedEngineObject);
    lua_setfield(m_L, -2, "__call");
    lua_setmetatable(m_L, -2);

    luaL_newmetatable(m_L, kClassName);
    // Setting __index to the class table lets obj:f() find the engine functions.
    lua_pushvalue(m_L, -2);
    lua_setfield(m_L, -2, "__index");
    lua_pushcfunction(m_L, EngineObjectToString);
    lua_setfield(m_L, -2, "__tostring");
    lua_pop(m_L, 1);

    // Pops the class table into the global, so the stack ends as it began.
    lua_setglobal(m_L, kClassName);
}

// Debian's LuaSocket loads as a module that leaves no global behind; scripts written for this
// engine expect the global "socket" with the version they were written against.
void CLua::OpenSocket()
{
    lua_getglobal(m_L, "require");
    lua_pushstring(m_L, "socket");
    // require is called under protection; on failure ProtectedCall has already popped the error.
    if (ProtectedCall(1, 1)) {
        // Without sockets the rest of the engine still runs; the reason stays in the last text.
        return;
    }
    if (lua_istable(m_L, -1)) {
        lua_pushstring(m_L, kSocketVersion);
        lua_setfield(m_L, -2, "_VERSION");
        lua_setglobal(m_L, "socket");
    } else {
        lua_pop(m_L, 1);
    }
}

std::string CLua::Message(const std::string& utf8) const
{
    // Without an engine, or with any encoding other than Shift_JIS, the UTF-8 text is returned
    // unchanged.
    return m_engine != nullptr && m_engine->GetEncoding() == Encoding::ShiftJis ? Utf8ToShiftJis(utf8) : utf8;
}

void CLua::PushEngineObject()
{
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_engineObject);
}

bool CLua::ProtectedCall(int argumentCount, int resultCount)
{
    // No message handler, so the stored text carries no traceback.
    if (lua_pcall(m_L, argumentCount, resultCount, 0) != 0) {
        m_lastText = ErrorText(m_L, -1);
        lua_pop(m_L, 1);
        return true;
    }
    return false;
}

bool CLua::DoString(const std::string& source)
{
    const int top = lua_gettop(m_L);
    // The chunk is named by its own source text, so CallerPlace never reports a place inside such
    // a chunk.
    if (luaL_loadbuffer(m_L, source.data(), source.size(), source.c_str()) != 0) {
        m_lastText = ErrorText(m_L, -1);
        lua_settop(m_L, top);
        return true;
    }
    RecordChunk(m_L, -1);
    const bool failed = ProtectedCall(0, 0);
    lua_settop(m_L, top);
    return failed;
}

bool CLua::CallFunction(const std::string& name, const AttributeMap& arguments)
{
    const int top = lua_gettop(m_L);
    std::vector<std::string> pieces;
    // Splits on "." in the engine's encoding, or in the system encoding when there is no engine.
    SplitText(name, pieces, ".", m_engine != nullptr ? m_engine->GetEncoding() : SystemEncoding);

    lua_pushvalue(m_L, LUA_GLOBALSINDEX);
    // Each step puts IndexValue beneath the current table and calls it with the next key,
    // replacing the table with the value. For "a.b.f" the stack holds globals, then a, then a.b,
    // then f.
    for (const std::string& piece : pieces) {
        lua_pushcfunction(m_L, IndexValue);
        lua_insert(m_L, -2);
        lua_pushlstring(m_L, piece.data(), piece.size());
        // An error raised by __index and a nil or false value are both reported as not found; any
        // Lua error text is discarded.
        if (lua_pcall(m_L, 2, 1, 0) != 0 || !lua_toboolean(m_L, -1)) {
            lua_settop(m_L, top);
            m_lastText = Message(kFunctionNotFound);
            return true;
        }
    }
    // Only real functions pass; tables with __call are refused.
    if (!lua_isfunction(m_L, -1)) {
        lua_settop(m_L, top);
        m_lastText = Message(kFunctionNotFound);
        return true;
    }
    PushEngineObject();
    int argumentCount = 1;
    // Scripts receive a second argument only when there are attributes to pass.
    if (!arguments.empty()) {
        PushStringTable(m_L, arguments);
        argumentCount = 2;
    }
    const bool failed = ProtectedCall(argumentCount, 0);
    lua_settop(m_L, top);
    return failed;
}

bool CLua::PushFilter(int reference)
{
    // LUA_REFNIL is what storing nil produces.
    if (reference == LUA_NOREF || reference == LUA_REFNIL) {
        return false;
    }
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, reference);
    // A filter stored as false also counts as unset.
    if (!lua_toboolean(m_L, -1)) {
        lua_pop(m_L, 1);
        return false;
    }
    return true;
}

// A filter that returns no number (no return at all, most likely) raises no objection.
bool CLua::ReadFilterResult(std::int32_t& result)
{
    // Always returns false, so the caller's || reads the result only after a successful call. A
    // numeric string such as "2.5" counts as a number and yields 2.
    result = lua_isnumber(m_L, -1) ? ToInteger(lua_tonumber(m_L, -1)) : 0;
    return false;
}

// Examples: 2.5 gives 2, 3.5 gives 4, 3e10 gives 2147483647, and -3e10 gives -2147483648.
std::int32_t CLua::ToInteger(double value)
{
    // The default rounding mode rounds halves to even.
    const double rounded = std::nearbyint(value);
    if (std::isnan(rounded)) {
        return 0;
    }
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(rounded);
}

std::string CLua::NumberToAttribute(double value)
{
    // Both infinities and NaN become "0".
    if (!std::isfinite(value)) {
        return "0";
    }
    // Adding 0 turns -0 into 0.
    const double floored = std::floor(value) + 0.0;
    // Large enough for the roughly 309 digits that %.0f prints for the largest double.
    char text[400];
    std::snprintf(text, sizeof(text), "%.0f", floored);
    return text;
}

bool CLua::HasTagFilter() const
{
    return m_tagFilter != LUA_NOREF && m_tagFilter != LUA_REFNIL;
}

// The tag filter is a table keyed by tag name. A missing entry or a value that is not a function
// returns false with result untouched, while an error in the table's __index returns true.
bool CLua::CallTagFilter(const CScriptBlock& block, std::int32_t& result)
{
    const int top = lua_gettop(m_L);
    if (!PushFilter(m_tagFilter)) {
        return false;
    }
    lua_pushcfunction(m_L, IndexValue);
    lua_insert(m_L, -2);
    lua_pushlstring(m_L, block.name.data(), block.name.size());
    if (ProtectedCall(2, 1)) {
        lua_settop(m_L, top);
        return true;
    }
    if (!lua_isfunction(m_L, -1)) {
        lua_settop(m_L, top);
        return false;
    }
    PushEngineObject();
    PushStringTable(m_L, block.attributes);
    // The function receives the engine object and the block's attributes.
    const bool failed = ProtectedCall(2, 1) || ReadFilterResult(result);
    lua_settop(m_L, top);
    return failed;
}

bool CLua::CallEventFilter(const CScriptBlock& block, std::int32_t& result)
{
    const int top = lua_gettop(m_L);
    if (!PushFilter(m_eventFilter)) {
        return false;
    }
    // The event filter is called directly with the engine object, the block name and the
    // attributes.
    PushEngineObject();
    lua_pushlstring(m_L, block.name.data(), block.name.size());
    PushStringTable(m_L, block.attributes);
    const bool failed = ProtectedCall(3, 1) || ReadFilterResult(result);
    lua_settop(m_L, top);
    return failed;
}

bool CLua::CallLogFilter(const std::string& line, std::int32_t& result)
{
    const int top = lua_gettop(m_L);
    if (!PushFilter(m_logFilter)) {
        return false;
    }
    PushEngineObject();
    lua_pushlstring(m_L, line.data(), line.size());
    const bool failed = ProtectedCall(2, 1) || ReadFilterResult(result);
    lua_settop(m_L, top);
    if (failed) {
        // Dropping the filter happens after the stack is restored and before the caller logs the
        // failure.
        ReleaseFilter(m_logFilter);
    }
    return failed;
}

void CLua::StoreFilter(int& reference, int index)
{
    // The value is copied before the old reference is released; luaL_ref then pops the copy, and a
    // nil value gives LUA_REFNIL.
    lua_pushvalue(m_L, index);
    ReleaseFilter(reference);
    reference = luaL_ref(m_L, LUA_REGISTRYINDEX);
}

void CLua::ReleaseFilter(int& reference)
{
    // luaL_unref ignores negative references, so unset filters can be released without a check.
    luaL_unref(m_L, LUA_REGISTRYINDEX, reference);
    reference = LUA_NOREF;
}

void CLua::SetTagFilter(int index)
{
    StoreFilter(m_tagFilter, index);
}

void CLua::SetEventFilter(int index)
{
    StoreFilter(m_eventFilter, index);
}

void CLua::SetLogFilter(int index)
{
    StoreFilter(m_logFilter, index);
}

bool CLua::CallerPlace(std::string& file, int& line) const
{
    lua_Debug where{};
    // Level 1 is the function that called the running C function; a source beginning with "@"
    // marks a chunk loaded from a file.
    if (lua_getstack(m_L, 1, &where) == 0 || lua_getinfo(m_L, "Sl", &where) == 0 || where.source[0] != '@') {
        return false;
    }
    file = where.source + 1;
    line = where.currentline;
    return true;
}

bool CLua::TableToBlock(lua_State* L, int index, CScriptBlock& block)
{
    const int type = lua_type(L, index);
    // A value of the wrong type returns true and leaves the block untouched.
    if (type != LUA_TSTRING && type != LUA_TTABLE) {
        return true;
    }
    block = CScriptBlock();
    block.line = -1;
    if (m_engine != nullptr && m_engine->GetDebugMode() != 0) {
        std::string file;
        int line = 0;
        if (CallerPlace(file, line)) {
            block.file = std::move(file);
            block.line = -line;
        }
    }
    if (type == LUA_TSTRING) {
        std::size_t length = 0;
        const char* name = lua_tolstring(L, index, &length);
        block.name.assign(name, length);
        return false;
    }
    // The index is made absolute because lua_next pushes onto the stack and would shift a negative
    // index.
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const int keyType = lua_type(L, -2);
        const int valueType = lua_type(L, -1);
        // Only a string at key 1 becomes the name; other numeric keys and values of other types
        // are skipped. For {"wait", time = 500.9}, the name is "wait" and time is "500".
        if (keyType == LUA_TNUMBER && lua_tonumber(L, -2) == 1 && valueType == LUA_TSTRING) {
            std::size_t length = 0;
            const char* name = lua_tolstring(L, -1, &length);
            block.name.assign(name, length);
        } else if (keyType == LUA_TSTRING && (valueType == LUA_TSTRING || valueType == LUA_TNUMBER)) {
            std::size_t keyLength = 0;
            const char* key = lua_tolstring(L, -2, &keyLength);
            std::string value;
            if (valueType == LUA_TSTRING) {
                std::size_t length = 0;
                const char* text = lua_tolstring(L, -1, &length);
                value.assign(text, length);
            } else {
                value = NumberToAttribute(lua_tonumber(L, -1));
            }
            block.attributes[std::string(key, keyLength)] = std::move(value);
        }
        // Pops the value but keeps the key, which lua_next needs for its next step.
        lua_pop(L, 1);
    }
    return false;
}

void CLua::BlockToTable(lua_State* L, const CScriptBlock& block)
{
    lua_createtable(L, 0, 3);
    lua_pushlstring(L, block.name.data(), block.name.size());
    lua_setfield(L, -2, "command");
    lua_pushnumber(L, block.line);
    lua_setfield(L, -2, "line");
    PushStringTable(L, block.attributes);
    lua_setfield(L, -2, "parameter");
}

void CLua::DebugPrint(std::int32_t level, const std::string& text, bool raw)
{
    // Nothing is written without an engine, while the debug mode is off, or when the level exceeds
    // the engine's debug level.
    if (m_engine == nullptr || m_engine->GetDebugMode() == 0 || m_engine->GetDebugLevel() < level) {
        return;
    }
    std::string line = LogIndent(m_engine->GetCallDepth());
    if (!raw) {
        // The script that called the engine function; with none (C++ called us) the plain form.
        std::string file;
        int number = 0;
        // The header reads like "main.lua(12): ", with "Lua: " used instead when no file caller is
        // found.
        if (CallerPlace(file, number)) {
            line += file;
            line += '(';
            line += std::to_string(number);
            line += "): ";
        } else {
            line += "Lua: ";
        }
    }
    line += text;
    line += '\n';
    m_engine->WriteLog(line);
}

void CLua::ReportError(std::int32_t level, const std::string& message)
{
    DebugPrint(level, Message(message), false);
}

}  // namespace solvane
