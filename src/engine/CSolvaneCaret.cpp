/*
 * Moves the script caret (its file, block index, run state, pending blocks and current block) and
 * saves and restores it. Jump and Call place the caret at a label. Call also pushes the old caret
 * onto the call stack and opens a local variable scope, and PopCall undoes both. Layer events,
 * dialogs, transitions and text input come back here, either running event blocks or restoring the
 * state they suspended. The bool methods return true on failure and false on success.
 */
#include "engine/CSolvane.h"

#include "display/CStage.h"
#include "engine/CSolvaneInput.h"
#include "engine/CSolvaneKeyConfig.h"

#include "base/CSerializer.h"
#include "base/MultibyteText.h"
#include "engine/CSolvaneVariables.h"
#include "engine/ScriptBlockCache.h"
#include "lua/CLua.h"
#include "save/CSaveData.h"
#include "window/CInput.h"
#include "window/CMultiTouch.h"

namespace solvane {

// Writes tags 1 to 4, the pending count under tag 6 with the blocks untagged after it, and the
// current block under tag 8; tag 5 is not written.
void CSolvane::CCaret::Save(CSerializer& archive) const
{
    const bool waiting = AnyWaitFlag();
    // A wait is not saved: the caret comes back running, and hide or backlog mode comes back as
    // the state under it.
    const EngineState restored = waiting ? State::Run : (state < State::Hide ? state : previousState);
    archive.Write32(restored, 1);
    // Tag 2 holds the wait state itself when the caret is waiting, otherwise previousState as it
    // stands.
    archive.Write32(waiting ? state : previousState, 2);
    archive.WriteString(file, 3);
    archive.Write32(index, 4);
    archive.Write32(static_cast<std::uint32_t>(pending.size()), 6);
    for (const CScriptBlock& entry : pending) {
        archive.WriteObject(entry);
    }
    archive.WriteObject(block, 8);
}

// Reads in Save's order; pending is cleared first, so blocks from before the load do not mix with
// the loaded ones.
void CSolvane::CCaret::Load(CSerializer& archive)
{
    archive.Read32(state, 1);
    archive.Read32(previousState, 2);
    archive.ReadString(file, 3);
    archive.Read32(index, 4);
    // Older saves kept the wait deadline; an untagged archive has only what Save writes.
    if (!archive.IsUntagged()) {
        archive.Read32(deadline, 5);
    }
    pending.clear();
    std::uint32_t count = 0;
    archive.Read32(count, 6);
    // The stored count is not trusted: reading stops at the first block that is not there.
    for (std::uint32_t i = 0; i < count; ++i) {
        CScriptBlock entry;
        if (archive.ReadObject(entry)) {
            break;
        }
        pending.push_back(std::move(entry));
    }
    archive.ReadObject(block, 8);
}

// Every other field goes back to a default caret's, so the old place's state, pending blocks and
// current block are dropped.
void CSolvane::PlaceCaret(const std::string& file, std::int32_t index)
{
    // A fresh caret at the place, assigned over the current one so that its storage is kept.
    static const CCaret fresh;
    m_caret = fresh;
    m_caret.file = file;
    m_caret.index = index;
}

// An empty file means the caret's current file, and an empty label means index 0. Returns true
// when the script cannot be loaded or has no such label, leaving the caret where it was.
bool CSolvane::Jump(const std::string& label, const std::string& file)
{
    // A block that jumps again to the same place finds it without looking up the script or the
    // label; dropping the scripts forgets every such target.
    CScriptBlockCache* const memo =
        m_dispatchCache != nullptr && m_dispatchScripts == m_scriptGeneration ? m_dispatchCache : nullptr;
    const std::string& asked = file.empty() ? m_caret.file : file;
    if (memo != nullptr && memo->target.known && memo->target.scripts == m_scriptGeneration &&
        memo->target.label == label && memo->target.file == asked) {
        PlaceCaret(memo->target.name, memo->target.index);
        HideClickWaitGlyph();
        return false;
    }
    // LoadScript may append ".iet" to name, so the memo keeps both the file asked for and the name
    // found.
    std::string name = asked;
    if (LoadScript(name)) {
        return true;
    }
    std::int32_t index = 0;
    if (!label.empty()) {
        const auto labels = m_scriptLabels.find(name);
        if (labels == m_scriptLabels.end()) {
            return true;
        }
        const auto found = labels->second.find(label);
        if (found == labels->second.end()) {
            return true;
        }
        index = found->second;
    }
    // Example: Jump("a", "") while in "b", with the label at block 12, stores asked "b", label
    // "a", name "b" and index 12; the next such jump from the same block skips both lookups.
    if (memo != nullptr && m_dispatchScripts == m_scriptGeneration) {
        memo->target = {file.empty() ? m_caret.file : file, label, name, index, m_scriptGeneration, true};
    }
    PlaceCaret(name, index);
    HideClickWaitGlyph();
    return false;
}

// The caret is pushed before the jump so that a failed jump can pop it back.
bool CSolvane::Call(const std::string& file, const std::string& label, bool fresh)
{
    if (IsCallStackFull()) {
        return true;
    }
    m_callStack.push_back(m_caret);
    // Both empty with fresh gives a blank caret, so an event's handler runs in its own frame and
    // returns to the caller.
    if (file.empty() && label.empty() && fresh) {
        m_caret = CCaret();
        HideClickWaitGlyph();
    } else if (Jump(label, file) && !fresh) {
        m_callStack.pop_back();
        return true;
    }
    // Calls made inside the right-click routine are counted, so PopCall can tell the routine's own
    // return from a nested one.
    if (m_inRightClick) {
        ++m_rightClickDepth;
    }
    m_variables->PushLocalScope();
    return false;
}

// Also false when the script cannot be loaded.
bool CSolvane::HasLabel(const std::string& file, const std::string& label)
{
    std::string name = file;
    if (LoadScript(name)) {
        return false;
    }
    const auto labels = m_scriptLabels.find(name);
    return labels != m_scriptLabels.end() && labels->second.count(label) != 0;
}

// Logs an error and returns true only when the call stack is already full.
bool CSolvane::RefuseDeepCall(const CScriptBlock& block)
{
    if (!IsCallStackFull()) {
        return false;
    }
    ScriptError(LogLevel::Error, block, "呼び出しが深すぎます（%zu段）。returnのない呼び出しか、終わらない再帰です。",
                kMaxCallDepth);
    return true;
}

// Returns true when there is no caller to return to.
bool CSolvane::PopCall()
{
    if (m_callStack.empty()) {
        return true;
    }
    // Copied, not moved: a moved caret leaves its pending list to be made anew.
    m_caret = m_callStack.back();
    m_callStack.pop_back();
    // Touch hold is on only when auto mode is allowed and the restored caret waits for a click.
    if (m_touch) {
        m_touch->SetUseTouchHold(m_autoModeAllowed && m_caret.state == State::ClickWait);
    }
    if (m_inRightClick) {
        // Depth 0 is the return from the right-click routine itself: right-click mode ends and a
        // save request is made.
        if (m_rightClickDepth == 0) {
            m_inRightClick = false;
            m_saveData->Save(SaveRequest{false, false, std::string()});
        } else {
            --m_rightClickDepth;
        }
    }
    if (m_variables->GetLocalScopeCount() != 0) {
        m_variables->PopLocalScope();
    }
    return false;
}

// Returns true on failure, that is, an event with no name or a jump or call that fails.
bool CSolvane::RunEvent(const CScriptBlock& event)
{
    if (event.name.empty()) {
        return true;
    }
    std::int32_t result = 0;
    // A Lua error is logged and the event goes on unfiltered; a result of 2 fails the event, and
    // any other nonzero result counts it as handled.
    if (m_lua && m_lua->CallEventFilter(event, result)) {
        Log(LogLevel::Error, "[Lua] EventFilter %s: %s", event.name.c_str(), m_lua->GetLastText().c_str());
    } else if (result != 0) {
        return result == 2;
    }
    const auto& attributes = event.attributes;
    const bool hasHandler = attributes.count("handler") != 0;
    // With neither file nor label, a handler alone gets a blank frame from Call; with no handler,
    // the caret does not move.
    if (attributes.count("file") == 0 && attributes.count("label") == 0) {
        if (hasHandler) {
            Call(std::string(), std::string(), true);
        }
    } else {
        const auto call = attributes.find("call");
        // A missing call attribute or call="0" jumps; any other value calls.
        const bool jump = call == attributes.end() || call->second == "0";
        const bool failed =
            jump ? Jump(event.Get("label"), event.Get("file")) : Call(event.Get("file"), event.Get("label"), false);
        if (failed) {
            return true;
        }
    }
    // The handler runs after the caret has moved, as a pending block carrying all of the event's
    // attributes.
    if (hasHandler) {
        CScriptBlock handler(event.Get("handler"));
        handler.attributes = attributes;
        m_caret.pending.push_back(std::move(handler));
    }
    return false;
}

bool CSolvane::CallLuaHandler(const std::string& name)
{
    return m_lua->CallFunction(name, AttributeMap());
}

// A non-penetrating click or rollover runs only while its taken flag is clear, and then sets the
// flag; penetrating events and other kinds always pass.
void CSolvane::OnLayerEvent(std::int32_t kind, bool penetrating, const CScriptBlock& event)
{
    if (m_avoid) {
        return;
    }
    if (!penetrating) {
        bool& taken = kind == LayerEventClick ? m_clickEventTaken : m_rolloverEventTaken;
        if (kind == LayerEventClick || kind == LayerEventRollover) {
            if (taken) {
                return;
            }
            taken = true;
        }
    }
    const EngineState state = m_caret.state;
    // Events arriving in any other state are queued instead of running now.
    if (state == State::Run || state == State::ClickWait || state == State::Stopped || state == State::TimedWait) {
        RunEvent(event);
    } else {
        m_queuedLayerEvents.push_back(event);
    }
}

void CSolvane::OnTransitionFinished()
{
    m_stage->Flip();
    RestoreState();
}

// Stores the result and the text, cut to the limit in characters of the engine's encoding, then
// clears input and touches before the suspended state resumes.
void CSolvane::OnDialogClosed(std::int32_t result, const std::string& utf8Text)
{
    if (!m_dialogResultVariable.empty()) {
        m_variables->SetInt(m_dialogResultVariable, result);
    }
    if (!m_dialogTextVariable.empty()) {
        std::string text = ToEngineEncoding(utf8Text);
        if (m_dialogTextLimit != 0) {
            text = SubstringByCharacters(text, 0, m_dialogTextLimit, m_encoding);
        }
        m_variables->SetString(m_dialogTextVariable, text);
    }
    if (m_input) {
        m_input->Clear();
    }
    if (m_touch) {
        m_touch->CancelAll();
    }
    SuspendTouch(false);
    RestoreState();
}

void CSolvane::SetVariableFromText(const std::string& name, const std::string& utf8Text)
{
    m_variables->SetString(name, ToEngineEncoding(utf8Text));
}

void CSolvane::OnTextInputFinished()
{
    // Released at the start of the next frame, not inside their own callback.
    m_deferredCalls.emplace_back([this] { m_textField.reset(); });
    m_deferredCalls.emplace_back([this] { m_ime.reset(); });
    RestoreState();
}

}  // namespace solvane
