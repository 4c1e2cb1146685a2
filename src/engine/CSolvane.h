#pragma once

#include "app/Encoding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

namespace solvane {

class CLua;
class CSaveData;
class CSolvaneVariables;

// File name -> indices of the blocks of that file already shown.
using AlreadyReadRecord = std::map<std::string, std::unordered_set<std::int32_t>>;

// The slots of the Lua handler names (onClickWait and onClickWaitIn share one).
enum class LuaHandler : std::int32_t {
    EnterFrame = 0,
    ClickWaitIn,
    ClickWaitOut,
    Save,
    Load,
    InputEvent,
    DebugSkipOut,
    Count,
};

// The engine object: one per game window; it owns every other object of the running game.
// Only the members that the Lua host and the save files use are here so far: the window, the
// stage, the caret and call stack, the tag table and the rest come with the engine itself.
class CSolvane {
public:
    // Builds the variables, then the save data, then the Lua host.
    CSolvane();
    ~CSolvane();
    CSolvane(const CSolvane&) = delete;
    CSolvane& operator=(const CSolvane&) = delete;

    // The engine's text encoding, copied from SystemEncoding when the engine was built.
    Encoding GetEncoding() const { return m_encoding; }

    // 0 off, 1 console, 2 debugger channel.
    std::int32_t GetDebugMode() const { return m_debugMode; }
    void SetDebugMode(std::int32_t mode) { m_debugMode = mode; }
    // Lines of a level above this one are not written.
    std::int32_t GetDebugLevel() const { return m_debugLevel; }
    void SetDebugLevel(std::int32_t level) { m_debugLevel = level; }

    // Entries of the call stack: log lines are indented by two blanks for each.
    std::size_t GetCallDepth() const { return 0; }

    // One log line (level 1 errors, 2 warnings, 3 trace): nothing unless the debug mode is on
    // and the level is at most the debug level; indented, offered to the Lua log filter, then
    // written with a line feed. Formats are UTF-8 literals, given to engines that do not run in
    // UTF-8 in Shift_JIS.
    void Log(std::int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The sink: mode 1 the console (standard output, UTF-8), mode 2 the text for the debugger.
    void WriteLog(const std::string& line);
    // What mode 2 has gathered for the debugger since it was last sent.
    const std::string& GetDebuggerLogText() const { return m_debuggerLogText; }

    // The stored Lua handler name of a slot; empty when the handler is off.
    std::string& LuaHandlerName(LuaHandler slot) { return m_luaHandlerNames[static_cast<std::size_t>(slot)]; }

    CSolvaneVariables& GetVariables() { return *m_variables; }
    AlreadyReadRecord& GetAlreadyReadRecord() { return m_alreadyRead; }
    const std::shared_ptr<CSaveData>& GetSaveData() const { return m_saveData; }
    const std::shared_ptr<CLua>& GetLua() const { return m_lua; }

private:
    Encoding m_encoding;
    std::int32_t m_debugMode = 0;
    std::int32_t m_debugLevel = 0;
    std::string m_debuggerLogText;
    std::array<std::string, static_cast<std::size_t>(LuaHandler::Count)> m_luaHandlerNames;
    AlreadyReadRecord m_alreadyRead;
    std::shared_ptr<CSolvaneVariables> m_variables;
    std::shared_ptr<CSaveData> m_saveData;
    std::shared_ptr<CLua> m_lua;
};

}  // namespace solvane
