#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace solvane {

class CLua;
class CSurfaceManager;

// What the debugging server's pages read from the running game; the engine implements it.
class IDebugEngine {
public:
    virtual ~IDebugEngine() = default;

    // Every script variable of the main table as text, by name.
    virtual void GetVariableTexts(std::map<std::string, std::string>& out) = 0;
    // The text of the variable so named (local scopes first); false when there is none.
    virtual bool FindVariableText(const std::string& name, std::string& value) = 0;
    // File and line of the current script position, then of each call-stack entry from the most
    // recent to the oldest.
    virtual void GetScriptPositions(std::vector<std::pair<std::string, std::int32_t>>& out) = 0;
    // The stage's image cache.
    virtual CSurfaceManager* GetSurfaceManager() = 0;
    // Writes the drawn glyphs under the prefix.
    virtual void SaveGlyphCache(const std::string& prefix) = 0;
    // The game's Lua host; null when it has none.
    virtual CLua* GetLua() = 0;
};

}  // namespace solvane
