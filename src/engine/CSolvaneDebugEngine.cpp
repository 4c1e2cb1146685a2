/*
 * Answers the debugging server from the engine: variables as text, the script places of the caret
 * and of each caller, the stage's surface manager, the glyph cache and the Lua state.
 */
#include "engine/CSolvaneDebugEngine.h"

#include "display/CStage.h"
#include "engine/CSolvane.h"
#include "engine/CSolvaneVariables.h"
#include "engine/CVariant.h"
#include "lua/CLua.h"
#include "media/font/FontCache.h"

namespace solvane {

namespace {

// The line of the block at a caret's place; 0 when the place holds no block.
std::int32_t LineAt(const CSolvane& engine, const CSolvane::CCaret& caret)
{
    const BlockList* blocks = engine.FindScript(caret.file);
    if (blocks == nullptr || caret.index < 0 || static_cast<std::size_t>(caret.index) >= blocks->size()) {
        return 0;
    }
    return (*blocks)[static_cast<std::size_t>(caret.index)]->line;
}

}  // namespace

void CSolvaneDebugEngine::GetVariableTexts(std::map<std::string, std::string>& out)
{
    m_engine.GetVariables().GetAllAsStrings(out);
}

bool CSolvaneDebugEngine::FindVariableText(const std::string& name, std::string& value)
{
    const CVariant* variable = m_engine.GetVariables().Find(name);
    if (variable == nullptr) {
        return false;
    }
    value = variable->ToString();
    return true;
}

void CSolvaneDebugEngine::GetScriptPositions(std::vector<std::pair<std::string, std::int32_t>>& out)
{
    const CSolvane::CCaret& caret = m_engine.GetCaret();
    out.emplace_back(caret.file, LineAt(m_engine, caret));
    const auto& stack = m_engine.GetCallStack();
    for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry) {
        out.emplace_back(entry->file, LineAt(m_engine, *entry));
    }
}

CSurfaceManager* CSolvaneDebugEngine::GetSurfaceManager()
{
    // Null when the engine has no stage.
    return m_engine.GetStage() ? m_engine.GetStage()->GetSurfaceManager().get() : nullptr;
}

void CSolvaneDebugEngine::SaveGlyphCache(const std::string& prefix)
{
    SaveFontCache(prefix, m_engine.GetEncoding());
}

CLua* CSolvaneDebugEngine::GetLua()
{
    return m_engine.GetLua().get();
}

}  // namespace solvane
