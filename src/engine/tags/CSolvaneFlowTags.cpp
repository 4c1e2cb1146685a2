/*
 * Binds the control-flow tags: jumps, calls, returns, exit, Lua and plugin calls, click and timed
 * waits, conditions and the macro file list. Most handlers only move m_caret, either its index for
 * a jump or its state and wait fields for a wait, and leave the engine's frame loop to act on the
 * result. Conditions and the hidden jump read a target index that the parser stored under
 * kHiddenIndex. Failures are reported through ScriptError together with the block that caused
 * them.
 */
#include "engine/CSolvane.h"

#include "base/MultibyteText.h"
#include "base/PluginModules.h"
#include "base/SystemFunctions.h"
#include "engine/CSolvaneVariables.h"
#include "lua/CLua.h"
#include "media/sound/CSoundManager.h"
#include "save/CSaveData.h"
#include "window/CMultiTouch.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace solvane {

CSolvane::TagGroup CSolvane::FlowTags()
{
    // First the parser's hidden jump, which ties the branches of "if", "elseif" and "loop" together.
    static const TagBinding tags[] = {
        {kHiddenGoto, &CSolvane::TagGoto},    {"tag", &CSolvane::TagTag},
        {"stop", &CSolvane::TagStop},         {"jump", &CSolvane::TagJump},
        {"call", &CSolvane::TagCall},         {"return", &CSolvane::TagReturn},
        {"exit", &CSolvane::TagExit},         {"lua", &CSolvane::TagNoOperation},
        {"calllua", &CSolvane::TagCallLua},   {"callnative", &CSolvane::TagCallNative},
        {"@", &CSolvane::TagClickWait},       {"wait", &CSolvane::TagWait},
        {"if", &CSolvane::TagCondition},      {"elseif", &CSolvane::TagCondition},
        {"loop", &CSolvane::TagCondition},    {"macroadd", &CSolvane::TagMacroAdd},
        {"macrodel", &CSolvane::TagMacroDel},
    };
    // The array is static, so it is built once and outlives the call that returns it.
    return tags;
}

void CSolvane::TagGoto(CScriptBlock& block, bool)
{
    // The jump is unconditional. The parser supplies the index of the block where execution
    // continues.
    m_caret.index = block.GetInt(kHiddenIndex);
}

void CSolvane::TagCondition(CScriptBlock& block, bool)
{
    // A condition that was never closed has no target and falls through.
    if (block.GetInt("estimate") == 0 && block.Has(kHiddenIndex)) {
        m_caret.index = block.GetInt(kHiddenIndex);
    }
}

void CSolvane::TagTag(CScriptBlock& block, bool replay)
{
    std::vector<std::string> pieces;
    // The data attribute is split at commas, with the backslash passed as the escape character.
    SplitText(block.Get("data"), pieces, ",", "\\", m_encoding);
    // A valid list is a tag name followed by key/value pairs, so its size is odd. Example:
    // "font,size,20" builds the tag font with size=20, while "font,size" has two pieces and is
    // refused.
    if (pieces.size() % 2 == 0 && !pieces.empty()) {
        ScriptError(LogLevel::Error, block, "パラメータが不正です。");
        return;
    }
    CScriptBlock built(pieces.empty() ? std::string() : pieces[0]);
    for (std::size_t i = 1; i + 1 < pieces.size(); i += 2) {
        built.attributes[pieces[i]] = pieces[i + 1];
    }
    // The built tag is dispatched with the same replay flag, so it acts exactly as if it had been
    // written directly.
    DispatchTag(std::move(built), replay);
}

void CSolvane::TagJump(CScriptBlock& block, bool)
{
    // Jump returning true is taken as failure to find the label or file.
    if (Jump(block.Get("label"), block.Get("file"))) {
        ScriptError(LogLevel::Error, block, "指定された場所は見つかりません。");
    }
}

void CSolvane::TagCall(CScriptBlock& block, bool)
{
    // When RefuseDeepCall refuses, no call is made.
    if (RefuseDeepCall(block)) {
        return;
    }
    if (Call(block.Get("file"), block.Get("label"), false)) {
        ScriptError(LogLevel::Error, block, "指定された場所は見つかりません。");
    }
}

void CSolvane::TagReturn(CScriptBlock&, bool)
{
    // When PopCall returns true, the engine moves to Exit instead of continuing at a caller.
    if (PopCall()) {
        SetState(State::Exit);
    }
}

void CSolvane::TagExit(CScriptBlock&, bool)
{
    SetState(State::Exit);
}

void CSolvane::TagCallLua(CScriptBlock& block, bool)
{
    // The Lua function receives all of the tag's attributes. A true result is reported with Lua's
    // last text.
    if (m_lua->CallFunction(block.Get("function"), block.attributes)) {
        ScriptError(LogLevel::Error, block, "%s", m_lua->GetLastText().c_str());
    }
}

void CSolvane::TagCallNative(CScriptBlock& block, bool)
{
    const std::string result = CallPluginFunction(block.Get("module"), block.Get("method"), block.Get("param"));
    // The plugin's returned text is stored as a string variable named by the "result" attribute.
    m_variables->SetString(block.Get("result"), result);
}

void CSolvane::TagClickWait(CScriptBlock&, bool)
{
    // Pending text is shown first, with the flag cleared while skipping, and then the engine waits
    // for a click.
    ShowPendingText(!IsSkipping());
    SetState(State::ClickWait);
}

void CSolvane::TagStop(CScriptBlock&, bool)
{
    ShowPendingText(!IsSkipping());
    // A stop during LoadStopped keeps that state and saves nothing. Otherwise the engine stops,
    // turns touch hold off and, unless it is skipping, saves: the file is named "autosave.dat"
    // only when m_autoSaveMode is 2, and the name is left empty otherwise.
    if (m_caret.state != State::LoadStopped) {
        m_caret.SetState(State::Stopped);
        if (m_touch) {
            m_touch->SetUseTouchHold(false);
        }
        if (!IsSkipping()) {
            m_saveData->Save(SaveRequest{false, false, m_autoSaveMode == 2 ? "autosave.dat" : ""});
        }
    }
    // This runs in every state, including LoadStopped.
    if (m_autoModeStopsOnStop) {
        SetAutoMode(false, false);
    }
}

void CSolvane::TagWait(CScriptBlock& block, bool)
{
    const std::int32_t input = block.GetInt("input");
    // With input=2 the wait vanishes entirely while skipping.
    if (input == 2 && IsSkipping()) {
        return;
    }
    const auto& attributes = block.attributes;
    // The attributes are checked in priority order: "se" first, then "video", then "scenario" and
    // "time".
    if (attributes.count("se") != 0) {
        const auto effect = m_effectSoundIds.find(block.Get("se"));
        if (effect == m_effectSoundIds.end()) {
            // An effect name that is not known sets no wait and leaves the state unchanged.
            return;
        }
        // Without "time" the wait lasts until the sound ends. With "time" it lasts until the
        // sound's start plus that many milliseconds, e.g. a start of 5000 and time=300 give a
        // deadline of 5300. A start of 0 sets no wait at all.
        if (attributes.count("time") == 0) {
            m_caret.waitSound = true;
            m_caret.waitedEffectId = effect->first;
            m_caret.waitedSoundId = effect->second;
        } else {
            const std::uint32_t start = m_effectManager->GetStartTime(effect->second);
            if (start == 0) {
                return;
            }
            m_caret.timedWait = true;
            m_caret.deadline = start + static_cast<std::uint32_t>(block.GetInt("time"));
        }
    } else if (attributes.count("video") != 0) {
        m_caret.waitMovie = true;
        m_caret.waitedLayerPath = block.Get("video");
    } else {
        // scenario=1 waits for the text to appear, 2 waits for it to clear, and any other value
        // waits "time" milliseconds from now.
        switch (block.GetInt("scenario")) {
        case 1:
            m_caret.waitText = true;
            // The wait is for the appearance itself, so it is played even while skipping.
            ShowPendingText(true);
            break;
        case 2: m_caret.waitClear = true; break;
        default:
            m_caret.timedWait = true;
            m_caret.deadline = GetMilliseconds() + static_cast<std::uint32_t>(block.GetInt("time"));
            ShowPendingText(!IsSkipping());
            break;
        }
    }
    // input=1 lets a click end the wait. Every other wait goes to TimedWait, and the flags set
    // above decide what ends it.
    SetState(input == 1 ? State::ClickWait : State::TimedWait);
}

void CSolvane::TagMacroAdd(CScriptBlock& block, bool)
{
    const std::string& file = block.Get("file");
    // Adding is ignored when the file is already listed, so the list holds no duplicates and
    // macrodel removes the only copy.
    if (std::find(m_macroFiles.begin(), m_macroFiles.end(), file) == m_macroFiles.end()) {
        m_macroFiles.push_back(file);
    }
}

void CSolvane::TagMacroDel(CScriptBlock& block, bool)
{
    const auto found = std::find(m_macroFiles.begin(), m_macroFiles.end(), block.Get("file"));
    if (found != m_macroFiles.end()) {
        m_macroFiles.erase(found);
    }
}

}  // namespace solvane
