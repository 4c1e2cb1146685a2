/*
 * Provides the functions Lua scripts call on the engine object. Each one checks its argument count
 * and engine object, validates the second argument and forwards the call to the engine, its Lua
 * host, stage, input or touch object. Table arguments are read key by key through WalkTable, which
 * leaves the Lua stack as it found it. Results go back as numbers, strings, booleans or tables,
 * with nil or an empty table when the engine object is missing or an argument is wrong. Wrong
 * arguments are reported through the Lua host and not raised, but a wrong argument count raises a
 * Lua error. GetLuaFunctions hands out the nullptr-terminated list, and luax_checkengine turns the
 * first argument back into the engine.
 */
#include "engine/wrap_CLua.h"

#include "base/CFile.h"
#include "base/CSolvanePackFile.h"
#include "base/SystemFunctions.h"
#include "base/TextConversion.h"
#include "display/CStage.h"
#include "engine/CSolvane.h"
#include "engine/CSolvaneInput.h"
#include "engine/CSolvaneVariables.h"
#include "lua/CLua.h"
#include "lua/LuaHalts.h"
#include "media/font/FontCache.h"
#include "media/image/CImageLoaders.h"
#include "media/image/CPng.h"
#include "media/render/CSurfaceManager.h"
#include "platform/Clipboard.h"
#include "window/CMultiTouchBase.h"

#include <lua.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace solvane {

namespace {

// Every function takes the engine object and nothing more (arity 1) or one further value
// (arity 2); another count matches no function, as the binding has it.
CSolvane* CheckCall(lua_State* L, const char* name, int arity)
{
    // luaL_error does not return: a wrong count raises a Lua error in the script that names the
    // function; otherwise index 1 must hold the engine object, and every caller checks for a null
    // result.
    if (lua_gettop(L) != arity) {
        luaL_error(L, "no matching overload of CLua.%s for %d argument(s)", name, lua_gettop(L));
    }
    return luax_checkengine(L, 1);
}

int NoResult()
{
    // For functions that push nothing; Lua then receives no return values.
    return 0;
}

int NilResult(lua_State* L)
{
    // A single nil result, used when a function that normally returns a value cannot.
    lua_pushnil(L);
    return 1;
}

void Report(CSolvane* engine, const std::string& message)
{
    // Reported through the Lua host at error level; the calling script keeps running.
    engine->GetLua()->ReportError(LogLevel::Error, message);
}

// The common message of a wrong argument: the function's name and "の引数が不正です".
void ReportArgument(CSolvane* engine, const char* name)
{
    Report(engine, std::string(name) + "の引数が不正です");
}

std::string ToText(lua_State* L, int index)
{
    // Uses the explicit length, so strings with embedded zero bytes survive the copy.
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

bool IsString(lua_State* L, int index)
{
    // lua_type is exact: a number does not count as a string here, unlike with lua_isstring.
    return lua_type(L, index) == LUA_TSTRING;
}

bool IsNumber(lua_State* L, int index)
{
    // Likewise, a numeric string does not count as a number here.
    return lua_type(L, index) == LUA_TNUMBER;
}

// Walks the table at the index with next; visit sees the key at -2 and the value at -1 and
// answers false to stop the walk.
template <typename Visit>
void WalkTable(lua_State* L, int index, Visit visit)
{
    // The index must be absolute, and every caller passes 2, because each push would shift a
    // negative index; lua_next needs a nil key to start.
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const bool goOn = visit();
        // Pops the value and leaves the key for lua_next to continue from.
        lua_pop(L, 1);
        if (!goOn) {
            // On an early stop the key is still on the stack and is popped too, so the stack is
            // balanced on both exits.
            lua_pop(L, 1);
            return;
        }
    }
}

// The key of the walk when it is a string, else nullptr.
const char* StringKey(lua_State* L)
{
    // Only real string keys count; a numeric key gives nullptr and matches no name.
    return IsString(L, -2) ? lua_tostring(L, -2) : nullptr;
}

bool KeyIs(lua_State* L, const char* name)
{
    const char* key = StringKey(L);
    // Nonstring keys never match any name.
    return key != nullptr && std::string(key) == name;
}

void SetNumberField(lua_State* L, const char* name, double value)
{
    lua_pushnumber(L, value);
    // -2 is the table under the pushed value, so the table must be on top when this is called.
    lua_setfield(L, -2, name);
}

void SetStringField(lua_State* L, const char* name, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, name);
}

void PushPoint(lua_State* L, double x, double y)
{
    // Space for the two fields is reserved up front.
    lua_createtable(L, 0, 2);
    SetNumberField(L, "x", x);
    SetNumberField(L, "y", y);
}

// Loads and runs a chunk on the calling thread; true with the message on the stack on failure.
bool RunLoaded(lua_State* L, int loadStatus)
{
    // A failed load skips the call; either way, a failure leaves the error value on top of the
    // stack.
    return loadStatus != 0 || lua_pcall(L, 0, 0, 0) != 0;
}

// ---- Script control.

int w_CLua_include(lua_State* L)
{
    // Needs exactly the engine and one value; a non-string path is reported and nothing runs.
    CSolvane* engine = CheckCall(L, "include", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!IsString(L, 2)) {
        ReportArgument(engine, "include");
        return NoResult();
    }
    const std::string name = ToText(L, 2);
    // Remembered so every exit trims the stack back, which also drops chunk errors.
    const int top = lua_gettop(L);
    // A disk file first, under the path its file object reports; whatever fails there is tried
    // again through the pack-aware layer, and only that error is shown.
    auto disk = std::make_shared<CFile>();
    // Open answers false on success; the chunk is loaded from the path the file object reports,
    // and any error it leaves is dropped by the settop below in favour of the pack route.
    if (!disk->Open(name)) {
        const std::string path = disk->GetPath();
        disk.reset();
        const int status = luaL_loadfile(L, path.c_str());
        // RecordChunk sees the loaded function at -1 before lua_pcall consumes it.
        if (status == 0) {
            RecordChunk(L, -1);
        }
        // A chunk that ran cleanly ends the call; otherwise the pack route below gets its turn.
        if (!RunLoaded(L, status)) {
            lua_settop(L, top);
            return NoResult();
        }
        lua_settop(L, top);
    }
    auto packed = std::make_shared<CSolvanePackFile>();
    // Not found in the pack either: this is reported and nothing runs.
    if (packed->Open(name)) {
        Report(engine, "includeで対象のファイルが見つかりません");
        return NoResult();
    }
    // A negative size counts as 0, and the buffer keeps one extra zero byte after the data.
    const std::int32_t size = std::max<std::int32_t>(packed->GetSize(), 0);
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    // A negative read counts as 0; only the bytes actually read are loaded, with the requested
    // name as the chunk name.
    const std::int32_t read = size > 0 ? std::max<std::int32_t>(packed->Read(buffer.data(), size), 0) : 0;
    packed.reset();
    const int status = luaL_loadbuffer(L, buffer.data(), static_cast<std::size_t>(read), name.c_str());
    if (status == 0) {
        RecordChunk(L, -1);
    }
    if (RunLoaded(L, status)) {
        // The message is copied before settop removes it; a non-string error object gets a fixed
        // text.
        const std::string message = lua_isstring(L, -1) ? ToText(L, -1) : std::string("(error object is not a string)");
        lua_settop(L, top);
        // Printed at error level and not raised, so the calling script continues.
        engine->GetLua()->DebugPrint(LogLevel::Error, message, false);
    }
    lua_settop(L, top);
    return NoResult();
}

int w_CLua_debug(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "debug", 2);
    // Outside debug mode the call does nothing, even when the argument is wrong.
    if (engine == nullptr || engine->GetDebugMode() == 0) {
        return NoResult();
    }
    if (IsString(L, 2)) {
        // A plain string is printed at the Always level and not raw.
        engine->GetLua()->DebugPrint(LogLevel::Always, ToText(L, 2), false);
        return NoResult();
    }
    if (!lua_istable(L, 2)) {
        ReportArgument(engine, "debug");
        return NoResult();
    }
    // Fields that are not given stay at level 0, empty data and not raw.
    std::int32_t level = 0;
    std::string data;
    bool raw = false;
    bool valid = true;
    WalkTable(L, 2, [&] {
        if (KeyIs(L, "level") && IsNumber(L, -1)) {
            level = CLua::ToInteger(lua_tonumber(L, -1));
        } else if (KeyIs(L, "data") && IsString(L, -1)) {
            data = ToText(L, -1);
        } else if (KeyIs(L, "raw") && lua_isboolean(L, -1)) {
            raw = lua_toboolean(L, -1) != 0;
        } else {
            // Any other key, or a known key of the wrong type, stops the walk and rejects the
            // whole call, so nothing is printed.
            valid = false;
        }
        return valid;
    });
    if (!valid) {
        ReportArgument(engine, "debug");
        return NoResult();
    }
    engine->GetLua()->DebugPrint(level, data, raw);
    return NoResult();
}

int w_CLua_debugSkip(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "debugSkip", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!lua_istable(L, 2)) {
        ReportArgument(engine, "debugSkip");
        return NoResult();
    }
    // -1 marks index and line as not given; keys of the wrong type are skipped without a report.
    std::int32_t index = -1;
    std::int32_t line = -1;
    std::string label;
    WalkTable(L, 2, [&] {
        if (KeyIs(L, "index") && IsNumber(L, -1)) {
            index = CLua::ToInteger(lua_tonumber(L, -1));
        } else if (KeyIs(L, "line") && IsNumber(L, -1)) {
            line = CLua::ToInteger(lua_tonumber(L, -1));
        } else if (KeyIs(L, "label") && IsString(L, -1)) {
            label = ToText(L, -1);
        }
        return true;
    });
    // SetDebugSkip answers true when no target matches; that is reported, not raised.
    if (engine->SetDebugSkip(index, line, label)) {
        Report(engine,
               "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください");
    }
    return NoResult();
}

int w_CLua_setHttpResponse(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "setHttpResponse", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!IsString(L, 2)) {
        ReportArgument(engine, "setHttpResponse");
        return NoResult();
    }
    // Stored as the Lua host's last text; the call returns nothing.
    engine->GetLua()->SetLastText(ToText(L, 2));
    return NoResult();
}

int w_CLua_now(lua_State* L)
{
    if (CheckCall(L, "now", 1) == nullptr) {
        return NilResult(L);
    }
    // Masked to 31 bits so the number stays non-negative; it wraps to 0 after 2^31 ms, about 24.8
    // days.
    lua_pushnumber(L, GetMilliseconds() & 0x7FFFFFFFu);
    return 1;
}

int w_CLua_random(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "random", 1);
    if (engine == nullptr) {
        return NilResult(L);
    }
    // The engine's DrawRandom result, returned to Lua as a number.
    lua_pushnumber(L, engine->DrawRandom());
    return 1;
}

int w_CLua_convertEncoding(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "convertEncoding", 2);
    if (engine == nullptr) {
        return NilResult(L);
    }
    if (!lua_istable(L, 2)) {
        ReportArgument(engine, "convertEncoding");
        return NilResult(L);
    }
    std::string source;
    std::string fromName;
    std::string toName;
    // Only string values are read; other keys and values are skipped silently.
    WalkTable(L, 2, [&] {
        if (IsString(L, -1)) {
            if (KeyIs(L, "source")) {
                source = ToText(L, -1);
            } else if (KeyIs(L, "from")) {
                fromName = ToText(L, -1);
            } else if (KeyIs(L, "to")) {
                toName = ToText(L, -1);
            }
        }
        return true;
    });
    CharacterCode to = CharacterCode::Utf8;
    // The target code must parse; otherwise the call is reported and nil is returned.
    if (!ParseCharacterCode(toName, to)) {
        ReportArgument(engine, "convertEncoding");
        return NilResult(L);
    }
    CharacterCode from = CharacterCode::Utf8;
    if (!ParseCharacterCode(fromName, from)) {
        // A source code that does not parse is not an error: it is guessed from the source text.
        from = DetectCharacterCode(source);
    }
    const std::string converted = ConvertCharacterCode(source, from, to);
    lua_pushlstring(L, converted.data(), converted.size());
    return 1;
}

int w_CLua_file(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "file", 2);
    if (engine == nullptr) {
        return NilResult(L);
    }
    if (!IsString(L, 2)) {
        ReportArgument(engine, "file");
        return NilResult(L);
    }
    auto file = std::make_shared<CSolvanePackFile>();
    // Open answers true on failure; the pack-aware file finds packed files as well.
    if (file->Open(ToText(L, 2))) {
        Report(engine, "指定されたファイルが見つかりません");
        return NilResult(L);
    }
    const std::int32_t size = std::max<std::int32_t>(file->GetSize(), 0);
    std::string content(static_cast<std::size_t>(size), '\0');
    // A negative size or read counts as 0, and only the bytes actually read are returned, so a
    // short read gives a shorter string.
    const std::int32_t read = size > 0 ? std::max<std::int32_t>(file->Read(content.data(), size), 0) : 0;
    lua_pushlstring(L, content.data(), static_cast<std::size_t>(read));
    return 1;
}

int w_CLua_isFileExists(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "isFileExists", 2);
    if (engine == nullptr) {
        return NilResult(L);
    }
    if (!IsString(L, 2)) {
        ReportArgument(engine, "isFileExists");
        return NilResult(L);
    }
    CSolvanePackFile file;
    // Open answers false on success, hence the negation.
    lua_pushboolean(L, !file.Open(ToText(L, 2)));
    return 1;
}

int w_CLua_setMagicPath(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "setMagicPath", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!lua_istable(L, 2)) {
        ReportArgument(engine, "setMagicPath");
        return NoResult();
    }
    std::string parts[2];
    for (int i = 0; i < 2; ++i) {
        // Array slots 1 and 2 are read raw; a missing or non-string slot is passed on as an empty
        // string.
        lua_rawgeti(L, 2, i + 1);
        if (IsString(L, -1)) {
            parts[i] = ToText(L, -1);
        }
        lua_pop(L, 1);
    }
    SetMagicPath(parts[0], parts[1]);
    return NoResult();
}

int w_CLua_tag(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "tag", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    CScriptBlock block;
    // TableToBlock answers true on failure.
    if (engine->GetLua()->TableToBlock(L, 2, block)) {
        ReportArgument(engine, "tag");
        return NoResult();
    }
    // Runs the tag at once, not as a replay.
    engine->DispatchTag(std::move(block), false);
    return NoResult();
}

int w_CLua_enqueueTag(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "enqueueTag", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    CScriptBlock block;
    if (engine->GetLua()->TableToBlock(L, 2, block)) {
        ReportArgument(engine, "tag");
        return NoResult();
    }
    // Appended to the current caret's pending list and not run now; getScriptStack shows this list
    // as reservedCommands.
    engine->GetCaret().pending.push_back(std::move(block));
    return NoResult();
}

int w_CLua_var(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "var", 2);
    if (engine == nullptr) {
        return NilResult(L);
    }
    if (!IsString(L, 2)) {
        ReportArgument(engine, "var");
        return NilResult(L);
    }
    // The text goes through the variable store's Evaluate, and the result comes back as a string.
    const std::string value = engine->GetVariables().Evaluate(ToText(L, 2));
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

// The three filters: the argument must be of the filter's kind, else the call is reported.
int SetFilter(lua_State* L, const char* name, bool isTable, void (CLua::*set)(int))
{
    // The filters share one shape: isTable chooses whether a table or a function is accepted, and
    // set receives stack index 2, where the accepted value sits.
    CSolvane* engine = CheckCall(L, name, 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (isTable ? !lua_istable(L, 2) : !lua_isfunction(L, 2)) {
        ReportArgument(engine, name);
        return NoResult();
    }
    ((*engine->GetLua()).*set)(2);
    return NoResult();
}

int w_CLua_setTagFilter(lua_State* L)
{
    // The tag filter must be a table; the event and log filters below must be functions.
    return SetFilter(L, "setTagFilter", true, &CLua::SetTagFilter);
}

int w_CLua_setEventFilter(lua_State* L)
{
    return SetFilter(L, "setEventFilter", false, &CLua::SetEventFilter);
}

int w_CLua_setLogFilter(lua_State* L)
{
    return SetFilter(L, "setLogFilter", false, &CLua::SetLogFilter);
}

int w_CLua_getScriptStatus(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "getScriptStatus", 1);
    if (engine == nullptr) {
        return NilResult(L);
    }
    // The caret's state, returned as a number.
    lua_pushnumber(L, engine->GetCaret().state);
    return 1;
}

int w_CLua_setScriptStatus(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "setScriptStatus", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!IsNumber(L, 2)) {
        ReportArgument(engine, "setScriptStatus");
        return NoResult();
    }
    // The state only: no entry or exit action runs.
    engine->GetCaret().SetState(CLua::ToInteger(lua_tonumber(L, 2)));
    return NoResult();
}

int w_CLua_getScriptWaitReason(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "getScriptWaitReason", 1);
    if (engine == nullptr) {
        return NilResult(L);
    }
    const CSolvane::CCaret& caret = engine->GetCaret();
    // Fields appear only for waits that are active, so the table is empty when nothing waits; time
    // carries the deadline and both tween fields are always 1.
    lua_newtable(L);
    if (caret.timedWait) {
        SetNumberField(L, "time", caret.deadline);
    }
    if (caret.waitText) {
        SetNumberField(L, "textTween", 1);
    }
    if (caret.waitClear) {
        SetNumberField(L, "textClearTween", 1);
    }
    if (caret.waitSound) {
        SetStringField(L, "sound", caret.waitedEffectId);
    }
    if (caret.waitMovie) {
        SetStringField(L, "video", caret.waitedLayerPath);
    }
    return 1;
}

void PushStackEntry(lua_State* L, const CSolvane::CCaret& caret)
{
    // Three fields: file, index, and reservedCommands, which holds the caret's pending blocks as
    // an array from 1.
    lua_createtable(L, 0, 3);
    SetStringField(L, "file", caret.file);
    SetNumberField(L, "index", caret.index);
    lua_createtable(L, static_cast<int>(caret.pending.size()), 0);
    int position = 1;
    for (const CScriptBlock& block : caret.pending) {
        CLua::BlockToTable(L, block);
        // -2 is the array below the block table just pushed.
        lua_rawseti(L, -2, position++);
    }
    lua_setfield(L, -2, "reservedCommands");
}

int w_CLua_getScriptStack(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "getScriptStack", 1);
    if (engine == nullptr) {
        return NilResult(L);
    }
    const auto& calls = engine->GetCallStack();
    // One slot more than the saved calls, for the current caret pushed last.
    lua_createtable(L, static_cast<int>(calls.size()) + 1, 0);
    int position = 1;
    // The call stack's back is the newest call: the array runs from the oldest upwards.
    for (const CSolvane::CCaret& caret : calls) {
        PushStackEntry(L, caret);
        lua_rawseti(L, -2, position++);
    }
    // The current caret comes last: with two saved calls it is entry 3.
    PushStackEntry(L, engine->GetCaret());
    lua_rawseti(L, -2, position);
    return 1;
}

int w_CLua_setScriptStack(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "setScriptStack", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!lua_istable(L, 2)) {
        ReportArgument(engine, "setScriptStack");
        return NoResult();
    }
    CSolvane::CCaret& caret = engine->GetCaret();
    // Only the current caret changes, and only its file and index; other keys and wrongly typed
    // values are ignored, and the saved calls are untouched.
    WalkTable(L, 2, [&] {
        if (KeyIs(L, "file") && IsString(L, -1)) {
            caret.file = ToText(L, -1);
        } else if (KeyIs(L, "index") && IsNumber(L, -1)) {
            caret.index = CLua::ToInteger(lua_tonumber(L, -1));
        }
        return true;
    });
    return NoResult();
}

int w_CLua_getScriptBlock(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "getScriptBlock", 2);
    if (engine == nullptr) {
        return NilResult(L);
    }
    if (!lua_istable(L, 2)) {
        ReportArgument(engine, "getScriptBlock");
        // A wrong argument still returns a table, empty, rather than nil.
        lua_newtable(L);
        return 1;
    }
    std::string file;
    std::int32_t index = 0;
    WalkTable(L, 2, [&] {
        if (KeyIs(L, "file") && IsString(L, -1)) {
            file = ToText(L, -1);
        } else if (KeyIs(L, "index") && IsNumber(L, -1)) {
            index = CLua::ToInteger(lua_tonumber(L, -1));
        }
        return true;
    });
    // An unknown file or an index outside 0 to size - 1 is reported and answered with an empty
    // table; a missing index reads as 0.
    const BlockList* blocks = engine->FindScript(file);
    if (blocks == nullptr || index < 0 || static_cast<std::size_t>(index) >= blocks->size()) {
        Report(engine, "getScriptBlockの引数が不正です。指定されたブロックは見つかりません");
        lua_newtable(L);
        return 1;
    }
    CLua::BlockToTable(L, *(*blocks)[static_cast<std::size_t>(index)]);
    return 1;
}

int w_CLua_setEventHandler(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "setEventHandler", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!lua_istable(L, 2)) {
        ReportArgument(engine, "setEventHandler");
        return NoResult();
    }
    // onClickWait and onClickWaitIn fill the same slot; if a table has both, the one lua_next
    // visits last wins, and Lua leaves that order unspecified.
    static const std::map<std::string, LuaHandler> kSlots = {
        {"onEnterFrame", LuaHandler::EnterFrame},
        {"onClickWait", LuaHandler::ClickWaitIn},
        {"onClickWaitIn", LuaHandler::ClickWaitIn},
        {"onClickWaitOut", LuaHandler::ClickWaitOut},
        {"onSave", LuaHandler::Save},
        {"onLoad", LuaHandler::Load},
        {"onInputEvent", LuaHandler::InputEvent},
        {"onDebugSkipOut", LuaHandler::DebugSkipOut},
    };
    WalkTable(L, 2, [&] {
        const char* key = StringKey(L);
        if (key != nullptr && IsString(L, -1)) {
            if (const auto slot = kSlots.find(key); slot != kSlots.end()) {
                // Stores the handler's name, not a function; unknown keys and non-string values
                // are ignored.
                engine->LuaHandlerName(slot->second) = ToText(L, -1);
            }
        }
        return true;
    });
    return NoResult();
}

int w_CLua_callShellExecute(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "callShellExecute", 2);
    if (engine == nullptr) {
        return NilResult(L);
    }
    if (!lua_istable(L, 2)) {
        ReportArgument(engine, "callShellExecute");
        return NilResult(L);
    }
    std::string file;
    std::string option;
    bool block = false;
    WalkTable(L, 2, [&] {
        if (KeyIs(L, "file") && IsString(L, -1)) {
            file = ToText(L, -1);
        } else if (KeyIs(L, "option") && IsString(L, -1)) {
            option = ToText(L, -1);
        } else if (KeyIs(L, "block") && lua_isboolean(L, -1)) {
            block = lua_toboolean(L, -1) != 0;
        }
        return true;
    });
    std::uint32_t exitCode = 0;
    // The exit code is requested only when block is true; RunProgram answers true on failure, so a
    // failure or a non-blocking run returns 0.
    if (RunProgram(file, option, block, block ? &exitCode : nullptr)) {
        exitCode = 0;
    }
    lua_pushnumber(L, exitCode);
    return 1;
}

int w_CLua_writeClipboard(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "writeClipboard", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!IsString(L, 2)) {
        ReportArgument(engine, "writeClipboard");
        return NoResult();
    }
    std::string error;
    // The text is converted from the engine's encoding first; SetClipboardText answers true on
    // failure and fills error.
    if (platform::SetClipboardText(engine->FromEngineEncoding(ToText(L, 2)), error)) {
        engine->GetLua()->DebugPrint(LogLevel::Error, "writeClipboard: " + error, false);
    }
    return NoResult();
}

int w_CLua_dumpMemoryStatus(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "dumpMemoryStatus", 1);
    if (engine != nullptr) {
        // The call only warns and always returns nil.
        engine->GetLua()->ReportError(LogLevel::Warning, "dumpMemoryStatusはVitaのみをサポートします");
    }
    return NilResult(L);
}

// ---- Surfaces, input and system.

int w_CLua_restoreFontCache(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "restoreFontCache", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!IsString(L, 2)) {
        ReportArgument(engine, "loadFontCache");
        return NoResult();
    }
    const std::shared_ptr<CStage>& stage = engine->GetStage();
    // A fresh pack file object lets LoadFontCache read the named cache with the stage's renderer
    // and image loaders.
    LoadFontCache(std::make_shared<CSolvanePackFile>(), stage->GetRenderer(), stage->GetImageLoaders(), ToText(L, 2));
    return NoResult();
}

// bindSurface, bindSurfaceAsync and unbindSurface: a name for the stage's surface manager.
int SurfaceCall(lua_State* L, const char* name, void (*act)(CSurfaceManager&, const std::string&))
{
    CSolvane* engine = CheckCall(L, name, 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!IsString(L, 2)) {
        ReportArgument(engine, name);
        return NoResult();
    }
    // The lambdas below capture nothing, so each converts to the plain function pointer act.
    act(*engine->GetStage()->GetSurfaceManager(), ToText(L, 2));
    return NoResult();
}

int w_CLua_bindSurface(lua_State* L)
{
    // The surface GetSurface returns is discarded.
    return SurfaceCall(L, "bindSurface",
                       [](CSurfaceManager& manager, const std::string& name) { manager.GetSurface(name); });
}

int w_CLua_bindSurfaceAsync(lua_State* L)
{
    return SurfaceCall(L, "bindSurfaceAsync",
                       [](CSurfaceManager& manager, const std::string& name) { manager.RequestSurface(name, true); });
}

int w_CLua_unbindSurface(lua_State* L)
{
    return SurfaceCall(L, "unbindSurface",
                       [](CSurfaceManager& manager, const std::string& name) { manager.Unbind(name); });
}

int w_CLua_clearSurfaceLoadQueue(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "clearSurfaceLoadQueue", 1);
    if (engine != nullptr) {
        // Takes no argument besides the engine.
        engine->GetStage()->GetSurfaceManager()->ClearQueue();
    }
    return NoResult();
}

int w_CLua_isLoadingSurface(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "isLoadingSurface", 2);
    if (engine == nullptr) {
        return NilResult(L);
    }
    CSurfaceManager& manager = *engine->GetStage()->GetSurfaceManager();
    // A string asks about that one name; any other second value, even nil, asks whether anything
    // is loading at all.
    lua_pushboolean(L, IsString(L, 2) ? manager.IsQueued(ToText(L, 2)) : manager.IsLoading());
    return 1;
}

int w_CLua_loadPngComments(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "loadPngComments", 2);
    if (engine == nullptr) {
        return NilResult(L);
    }
    if (!IsString(L, 2)) {
        ReportArgument(engine, "loadPngComments");
        return NilResult(L);
    }
    auto file = std::make_shared<CSolvanePackFile>();
    // Open answers true on failure; a missing file and unreadable comments get different messages,
    // and both return nil.
    if (file->Open(ToText(L, 2))) {
        Report(engine, "loadPngCommentsで対象のファイルが見つかりません");
        return NilResult(L);
    }
    std::map<std::string, std::string> comments;
    if (CPng().ReadComments(file, comments)) {
        Report(engine, "loadPngCommentsで対象のファイルからコメントを読み込めません");
        return NilResult(L);
    }
    // One field per keyword; the map's sorted order does not carry over into the Lua table.
    lua_createtable(L, 0, static_cast<int>(comments.size()));
    for (const auto& [keyword, text] : comments) {
        SetStringField(L, keyword.c_str(), text);
    }
    return 1;
}

// The five key queries: a key code for the engine's input object (false without one).
int KeyQuery(lua_State* L, const char* name, bool (CSolvane::CSolvaneInput::*query)(int))
{
    CSolvane* engine = CheckCall(L, name, 2);
    if (engine == nullptr) {
        return NilResult(L);
    }
    if (!IsNumber(L, 2)) {
        ReportArgument(engine, name);
        return NilResult(L);
    }
    CSolvane::CSolvaneInput* input = engine->GetSolvaneInput();
    // A missing input object answers false, not nil; the key code is converted by CLua::ToInteger.
    lua_pushboolean(L, input != nullptr && (input->*query)(CLua::ToInteger(lua_tonumber(L, 2))));
    return 1;
}

int w_CLua_isPush(lua_State* L)
{
    return KeyQuery(L, "isPush", &CSolvane::CSolvaneInput::IsPush);
}

int w_CLua_isDown(lua_State* L)
{
    return KeyQuery(L, "isDown", &CSolvane::CSolvaneInput::IsDown);
}

int w_CLua_isDownEdge(lua_State* L)
{
    return KeyQuery(L, "isDownEdge", &CSolvane::CSolvaneInput::IsDownEdge);
}

int w_CLua_isUpEdge(lua_State* L)
{
    return KeyQuery(L, "isUpEdge", &CSolvane::CSolvaneInput::IsUpEdge);
}

int w_CLua_isDecide(lua_State* L)
{
    return KeyQuery(L, "isDecide", &CSolvane::CSolvaneInput::IsDecide);
}

int w_CLua_getMousePoint(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "getMousePoint", 1);
    if (engine == nullptr) {
        return NilResult(L);
    }
    CSolvane::CSolvaneInput* input = engine->GetSolvaneInput();
    // Without an input object the point is 0, 0.
    const TPoint<float> point = input != nullptr ? input->GetMousePoint() : TPoint<float>{0.0f, 0.0f};
    PushPoint(L, point.GetX(), point.GetY());
    return 1;
}

int w_CLua_getTouchCount(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "getTouchCount", 1);
    if (engine == nullptr) {
        return NilResult(L);
    }
    CMultiTouchBase* touch = engine->GetTouch();
    // 0 when there is no touch object.
    lua_pushnumber(L, touch != nullptr ? touch->GetTouchCount() : 0);
    return 1;
}

int w_CLua_getTouchPoint(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "getTouchPoint", 1);
    if (engine == nullptr) {
        return NilResult(L);
    }
    // The table is pushed first, so a missing touch or input object still returns it, empty.
    lua_newtable(L);
    CMultiTouchBase* touch = engine->GetTouch();
    CSolvane::CSolvaneInput* input = engine->GetSolvaneInput();
    if (touch == nullptr || input == nullptr) {
        return 1;
    }
    // Window pixels to stage pixels, to the nearest integer, in single precision.
    const float scale = input->GetMouseScale();
    const float offsetX = input->GetMouseOffsetX();
    const float offsetY = input->GetMouseOffsetY();
    for (const auto& [id, record] : touch->GetTouches()) {
        // Example: x 101, offset 10 and scale 0.5 give 91 * 0.5 = 45.5, and adding 0.5 then
        // flooring gives 46; halves round up.
        const float x = std::floor((static_cast<float>(record.current.GetX()) - offsetX) * scale + 0.5f);
        const float y = std::floor((static_cast<float>(record.current.GetY()) - offsetY) * scale + 0.5f);
        lua_pushnumber(L, id);
        PushPoint(L, x, y);
        // Keyed by touch id: -3 is the result table under the id and the point.
        lua_rawset(L, -3);
    }
    return 1;
}

// setUseMultiTouch and setFlickSensitivity: a number for the touch object.
int TouchNumber(lua_State* L, const char* name, void (CMultiTouchBase::*set)(std::int32_t))
{
    // Shared by both setters: the number is converted by CLua::ToInteger and, when there is no
    // touch object, dropped silently after the type check.
    CSolvane* engine = CheckCall(L, name, 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!IsNumber(L, 2)) {
        ReportArgument(engine, name);
        return NoResult();
    }
    if (CMultiTouchBase* touch = engine->GetTouch()) {
        (touch->*set)(CLua::ToInteger(lua_tonumber(L, 2)));
    }
    return NoResult();
}

int w_CLua_setUseMultiTouch(lua_State* L)
{
    // The number becomes the touch object's maximum touch count.
    return TouchNumber(L, "setUseMultiTouch", &CMultiTouchBase::SetMaxTouches);
}

int w_CLua_setUseTouchHold(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "setUseTouchHold", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!lua_isboolean(L, 2)) {
        ReportArgument(engine, "setUseTouchHold");
        return NoResult();
    }
    if (CMultiTouchBase* touch = engine->GetTouch()) {
        // Without a touch object the value is dropped after the type check.
        touch->SetUseTouchHold(lua_toboolean(L, 2) != 0);
    }
    return NoResult();
}

int w_CLua_setFlickSensitivity(lua_State* L)
{
    return TouchNumber(L, "setFlickSensitivity", &CMultiTouchBase::SetFlickSensitivity);
}

int w_CLua_overrideKey(lua_State* L)
{
    CSolvane* engine = CheckCall(L, "overrideKey", 2);
    if (engine == nullptr) {
        return NoResult();
    }
    if (!lua_istable(L, 2)) {
        ReportArgument(engine, "overrideKey");
        return NoResult();
    }
    std::int32_t key = -1;
    std::int32_t status = -1;
    WalkTable(L, 2, [&] {
        if (KeyIs(L, "key") && IsNumber(L, -1)) {
            key = CLua::ToInteger(lua_tonumber(L, -1));
        } else if (KeyIs(L, "status") && IsNumber(L, -1)) {
            status = CLua::ToInteger(lua_tonumber(L, -1));
        }
        return true;
    });
    CSolvane::CSolvaneInput* input = engine->GetSolvaneInput();
    // The key must lie in -1 to kOverrideCodes - 1, and -1 is also what a missing key leaves; an
    // out-of-range key is reported without calling OverrideKey, which itself answers true on
    // failure, while an in-range key with no input object does nothing.
    if (key < -1 || key >= CSolvane::CSolvaneInput::kOverrideCodes ||
        (input != nullptr && input->OverrideKey(key, status))) {
        ReportArgument(engine, "overrideKey");
    }
    return NoResult();
}

// In the order scripts were promised them.
const luaL_Reg kFunctions[] = {
    {"include", w_CLua_include},
    {"debug", w_CLua_debug},
    {"debugSkip", w_CLua_debugSkip},
    {"setHttpResponse", w_CLua_setHttpResponse},
    {"now", w_CLua_now},
    {"random", w_CLua_random},
    {"convertEncoding", w_CLua_convertEncoding},
    {"file", w_CLua_file},
    {"isFileExists", w_CLua_isFileExists},
    {"setMagicPath", w_CLua_setMagicPath},
    {"tag", w_CLua_tag},
    {"enqueueTag", w_CLua_enqueueTag},
    {"var", w_CLua_var},
    {"setTagFilter", w_CLua_setTagFilter},
    {"setEventFilter", w_CLua_setEventFilter},
    {"setLogFilter", w_CLua_setLogFilter},
    {"getScriptStatus", w_CLua_getScriptStatus},
    {"setScriptStatus", w_CLua_setScriptStatus},
    {"getScriptWaitReason", w_CLua_getScriptWaitReason},
    {"getScriptStack", w_CLua_getScriptStack},
    {"setScriptStack", w_CLua_setScriptStack},
    {"getScriptBlock", w_CLua_getScriptBlock},
    {"restoreFontCache", w_CLua_restoreFontCache},
    {"setEventHandler", w_CLua_setEventHandler},
    {"bindSurface", w_CLua_bindSurface},
    {"bindSurfaceAsync", w_CLua_bindSurfaceAsync},
    {"unbindSurface", w_CLua_unbindSurface},
    {"clearSurfaceLoadQueue", w_CLua_clearSurfaceLoadQueue},
    {"isLoadingSurface", w_CLua_isLoadingSurface},
    {"loadPngComments", w_CLua_loadPngComments},
    {"isPush", w_CLua_isPush},
    {"isDown", w_CLua_isDown},
    {"isDownEdge", w_CLua_isDownEdge},
    {"isUpEdge", w_CLua_isUpEdge},
    {"isDecide", w_CLua_isDecide},
    {"getMousePoint", w_CLua_getMousePoint},
    {"getTouchCount", w_CLua_getTouchCount},
    {"getTouchPoint", w_CLua_getTouchPoint},
    {"setUseMultiTouch", w_CLua_setUseMultiTouch},
    {"setUseTouchHold", w_CLua_setUseTouchHold},
    {"setFlickSensitivity", w_CLua_setFlickSensitivity},
    {"overrideKey", w_CLua_overrideKey},
    {"callShellExecute", w_CLua_callShellExecute},
    {"writeClipboard", w_CLua_writeClipboard},
    {"dumpMemoryStatus", w_CLua_dumpMemoryStatus},
    {nullptr, nullptr},
};

}  // namespace

CSolvane* luax_checkengine(lua_State* L, int index)
{
    // A null from CheckEngineObject becomes nullptr; otherwise the host's engine pointer is cast
    // to CSolvane.
    CLua* host = CLua::CheckEngineObject(L, index);
    return host != nullptr ? static_cast<CSolvane*>(host->GetEngine()) : nullptr;
}

const luaL_Reg* CSolvane::GetLuaFunctions() const
{
    // The array ends with a nullptr pair, the end mark luaL_Reg lists need.
    return kFunctions;
}

}  // namespace solvane
