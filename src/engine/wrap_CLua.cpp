#include "engine/wrap_CLua.h"

#include "engine/CSolvane.h"
#include "lua/CLua.h"

#include <lua.hpp>

namespace solvane {

namespace {

// Every function takes the engine object and nothing more (arity 1) or one further value
// (arity 2); another count matches no function, as the binding has it.
CSolvane* CheckCall(lua_State* L, const char* name, int arity)
{
    if (lua_gettop(L) != arity) {
        luaL_error(L, "no matching overload of CLua.%s for %d argument(s)", name, lua_gettop(L));
    }
    return luax_checkengine(L, 1);
}

// The functions whose work comes with the engine's script API: they say so and answer nil.
int Pending(lua_State* L, const char* name, int arity, bool returnsValue)
{
    CSolvane* engine = CheckCall(L, name, arity);
    if (engine != nullptr) {
        engine->GetLua()->ReportError(1, std::string(name) + " is not available yet");
    }
    if (!returnsValue) {
        return 0;
    }
    lua_pushnil(L);
    return 1;
}

int w_CLua_include(lua_State* L) { return Pending(L, "include", 2, false); }
int w_CLua_debug(lua_State* L) { return Pending(L, "debug", 2, false); }
int w_CLua_debugSkip(lua_State* L) { return Pending(L, "debugSkip", 2, false); }
int w_CLua_setHttpResponse(lua_State* L) { return Pending(L, "setHttpResponse", 2, false); }
int w_CLua_now(lua_State* L) { return Pending(L, "now", 1, true); }
int w_CLua_random(lua_State* L) { return Pending(L, "random", 1, true); }
int w_CLua_convertEncoding(lua_State* L) { return Pending(L, "convertEncoding", 2, true); }
int w_CLua_file(lua_State* L) { return Pending(L, "file", 2, true); }
int w_CLua_isFileExists(lua_State* L) { return Pending(L, "isFileExists", 2, true); }
int w_CLua_setMagicPath(lua_State* L) { return Pending(L, "setMagicPath", 2, false); }
int w_CLua_tag(lua_State* L) { return Pending(L, "tag", 2, false); }
int w_CLua_enqueueTag(lua_State* L) { return Pending(L, "enqueueTag", 2, false); }
int w_CLua_var(lua_State* L) { return Pending(L, "var", 2, true); }
int w_CLua_setTagFilter(lua_State* L) { return Pending(L, "setTagFilter", 2, false); }
int w_CLua_setEventFilter(lua_State* L) { return Pending(L, "setEventFilter", 2, false); }
int w_CLua_setLogFilter(lua_State* L) { return Pending(L, "setLogFilter", 2, false); }
int w_CLua_getScriptStatus(lua_State* L) { return Pending(L, "getScriptStatus", 1, true); }
int w_CLua_setScriptStatus(lua_State* L) { return Pending(L, "setScriptStatus", 2, false); }
int w_CLua_getScriptWaitReason(lua_State* L) { return Pending(L, "getScriptWaitReason", 1, true); }
int w_CLua_getScriptStack(lua_State* L) { return Pending(L, "getScriptStack", 1, true); }
int w_CLua_setScriptStack(lua_State* L) { return Pending(L, "setScriptStack", 2, false); }
int w_CLua_getScriptBlock(lua_State* L) { return Pending(L, "getScriptBlock", 2, true); }
int w_CLua_restoreFontCache(lua_State* L) { return Pending(L, "restoreFontCache", 2, false); }
int w_CLua_setEventHandler(lua_State* L) { return Pending(L, "setEventHandler", 2, false); }
int w_CLua_bindSurface(lua_State* L) { return Pending(L, "bindSurface", 2, false); }
int w_CLua_bindSurfaceAsync(lua_State* L) { return Pending(L, "bindSurfaceAsync", 2, false); }
int w_CLua_unbindSurface(lua_State* L) { return Pending(L, "unbindSurface", 2, false); }
int w_CLua_clearSurfaceLoadQueue(lua_State* L) { return Pending(L, "clearSurfaceLoadQueue", 1, false); }
int w_CLua_isLoadingSurface(lua_State* L) { return Pending(L, "isLoadingSurface", 2, true); }
int w_CLua_loadPngComments(lua_State* L) { return Pending(L, "loadPngComments", 2, true); }
int w_CLua_isPush(lua_State* L) { return Pending(L, "isPush", 2, true); }
int w_CLua_isDown(lua_State* L) { return Pending(L, "isDown", 2, true); }
int w_CLua_isDownEdge(lua_State* L) { return Pending(L, "isDownEdge", 2, true); }
int w_CLua_isUpEdge(lua_State* L) { return Pending(L, "isUpEdge", 2, true); }
int w_CLua_isDecide(lua_State* L) { return Pending(L, "isDecide", 2, true); }
int w_CLua_getMousePoint(lua_State* L) { return Pending(L, "getMousePoint", 1, true); }
int w_CLua_getTouchCount(lua_State* L) { return Pending(L, "getTouchCount", 1, true); }
int w_CLua_getTouchPoint(lua_State* L) { return Pending(L, "getTouchPoint", 1, true); }
int w_CLua_setUseMultiTouch(lua_State* L) { return Pending(L, "setUseMultiTouch", 2, false); }
int w_CLua_setUseTouchHold(lua_State* L) { return Pending(L, "setUseTouchHold", 2, false); }
int w_CLua_setFlickSensitivity(lua_State* L) { return Pending(L, "setFlickSensitivity", 2, false); }
int w_CLua_overrideKey(lua_State* L) { return Pending(L, "overrideKey", 2, false); }
int w_CLua_callShellExecute(lua_State* L) { return Pending(L, "callShellExecute", 2, true); }
int w_CLua_writeClipboard(lua_State* L) { return Pending(L, "writeClipboard", 2, false); }
int w_CLua_dumpMemoryStatus(lua_State* L) { return Pending(L, "dumpMemoryStatus", 1, true); }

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
    CLua* host = CLua::CheckEngineObject(L, index);
    return host != nullptr ? static_cast<CSolvane*>(host->GetEngine()) : nullptr;
}

const luaL_Reg* CSolvane::GetLuaFunctions() const
{
    return kFunctions;
}

}  // namespace solvane
