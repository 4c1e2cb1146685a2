/*
 * Declares the adapter through which the debugging server reads a running engine; each
 * IDebugEngine call forwards to that engine.
 */
#pragma once

#include "debug/IDebugEngine.h"

namespace solvane {

class CSolvane;

// The engine as the debugging server's pages see it.
class CSolvaneDebugEngine : public IDebugEngine {
public:
    explicit CSolvaneDebugEngine(CSolvane& engine) : m_engine(engine) {}

    void GetVariableTexts(std::map<std::string, std::string>& out) override;
    bool FindVariableText(const std::string& name, std::string& value) override;
    void GetScriptPositions(std::vector<std::pair<std::string, std::int32_t>>& out) override;
    CSurfaceManager* GetSurfaceManager() override;
    void SaveGlyphCache(const std::string& prefix) override;
    CLua* GetLua() override;

private:
    // Held by reference, so the engine must outlive this object.
    CSolvane& m_engine;
};

}  // namespace solvane
