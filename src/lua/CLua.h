#pragma once

#include "base/CScriptBlock.h"
#include "base/LogLevel.h"
#include "lua/IScriptLua.h"

#include <cstdint>
#include <string>

struct lua_State;

namespace solvane {

class ILuaEngine;

// The engine's one Lua 5.1 interpreter. Scripts reach the engine through one object of the Lua
// class "CLua", which every function the engine calls receives as its first argument; no global
// names it. Every entry point catches Lua errors: they end up in the last text and a true answer.
class CLua : public IScriptLua {
public:
    // Without an engine (a host of its own, for tools and tests) the engine object has no
    // functions and debug lines go nowhere.
    explicit CLua(ILuaEngine* engine);
    ~CLua() override;
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    // Runs the text as one chunk named by the text itself; true on failure.
    bool DoString(const std::string& source) override;
    // The last error caught by an entry point, or the reply text a script set.
    std::string GetLastText() const override { return m_lastText; }
    void SetLastText(std::string text) { m_lastText = std::move(text); }

    // Calls the global function named by a dotted path with the engine object and, when the map
    // is not empty, a table of its strings; true on failure.
    bool CallFunction(const std::string& name, const AttributeMap& arguments);

    // The filters: each answers through result (rounded to the nearest integer) and is true only
    // on a Lua error, which leaves result as the caller set it. An unset filter changes nothing.
    bool CallTagFilter(const CScriptBlock& block, std::int32_t& result);
    // False when no tag filter is set, so that none can run.
    bool HasTagFilter() const;
    bool CallEventFilter(const CScriptBlock& block, std::int32_t& result);
    // A failing log filter is dropped, so that the line reporting its failure meets none.
    bool CallLogFilter(const std::string& line, std::int32_t& result);

    // Store the Lua value at the index of the host's stack as a filter (the engine functions
    // setTagFilter, setEventFilter and setLogFilter check the value's type first).
    void SetTagFilter(int index);
    void SetEventFilter(int index);
    void SetLogFilter(int index);

    // A debug line straight to the engine's log writer, past the log filter: indented by call
    // depth and, unless raw, headed by the calling script's place.
    void DebugPrint(std::int32_t level, const std::string& text, bool raw);
    // DebugPrint of a built-in message (a UTF-8 literal, given in Shift_JIS to Shift_JIS games).
    void ReportError(std::int32_t level, const std::string& message);

    // A scenario block from a tag name (string) or a block table ({[1] = name, key = value});
    // true when the value at the index is neither. While the debug mode is on the block carries
    // the calling script's file and its line negated; otherwise line -1.
    bool TableToBlock(lua_State* L, int index, CScriptBlock& block);
    // Pushes {command = name, line = line, parameter = {attributes}}.
    static void BlockToTable(lua_State* L, const CScriptBlock& block);
    // A Lua number as the engine's integers take it: the nearest integer (halves to even),
    // held to the 32-bit range; NaN gives 0.
    static std::int32_t ToInteger(double value);
    // A number as an attribute value: its integer part taken down (500.9 "500", -1.5 "-2"),
    // every digit kept.
    static std::string NumberToAttribute(double value);

    lua_State* GetState() const { return m_L; }
    ILuaEngine* GetEngine() const { return m_engine; }
    // Pushes the engine object onto the host's stack.
    void PushEngineObject();
    // The host behind the engine object at the index, or null for an object a script made with
    // CLua() (no host behind it); raises a Lua error when the value is no engine object.
    static CLua* CheckEngineObject(lua_State* L, int index);

private:
    // Text in the engine's encoding from a UTF-8 literal.
    std::string Message(const std::string& utf8) const;
    void RegisterEngineClass();
    // The file (without the "@") and current line of the script one level up on the host's
    // own state; false when it was not loaded from a file or there is none.
    bool CallerPlace(std::string& file, int& line) const;
    void OpenSocket();
    // Runs the function under its arguments on the stack; on an error takes the message into the
    // last text. True on failure; the stack is left as it was below the function either way.
    bool ProtectedCall(int argumentCount, int resultCount);
    // Pushes the filter's value; false (and nothing pushed) when the filter is not set.
    bool PushFilter(int reference);
    bool ReadFilterResult(std::int32_t& result);
    void StoreFilter(int& reference, int index);
    void ReleaseFilter(int& reference);

    std::string m_lastText;
    lua_State* m_L = nullptr;
    ILuaEngine* m_engine = nullptr;
    int m_tagFilter;
    int m_eventFilter;
    int m_logFilter;
    int m_engineObject;
};

}  // namespace solvane
