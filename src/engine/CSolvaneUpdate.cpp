/*
 * Drives the engine's per-frame work and its mode switches. Update writes deferred saves, opens
 * the sound device after the first frame, advances tweens, input, stage and sound, runs queued
 * deferred calls and the onEnterFrame Lua handler, then checks the key roles that end auto mode or
 * skips or toggle the avoid cover before running the script loop. UpdateModalFrame is a reduced
 * pass without input, deferred calls, Lua handler or script. SetState and RestoreState move the
 * caret's state and fire the matching Lua handlers, engine events and saves, while the auto and
 * skip setters keep flags, status variables and events in step.
 */
#include "engine/CSolvane.h"
#include "engine/CSolvaneInput.h"
#include "engine/CSolvaneKeyConfig.h"

#include "base/TweenTable.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "lua/CLua.h"
#include "media/sound/CSoundManager.h"
#include "media/sound/CSoundPlayerFactory.h"
#include "platform/Video.h"
#include "save/CSaveData.h"
#include "window/CInput.h"
#include "window/CKeyConfig.h"
#include "window/CMultiTouch.h"

namespace solvane {

// Command or control skip counts only while skipping is allowed; a nonzero debug skip target
// counts regardless.
bool CSolvane::IsSkipping() const
{
    return (m_skipAllowed && (m_commandSkip || m_controlSkip)) || m_debugSkipTarget != 0;
}

bool CSolvane::IsRoleDecided(std::int32_t role)
{
    return m_keyConfig->IsRoleDecided(role);
}

// A handler whose call reports failure is logged with the Lua error text and its name cleared, so
// it is not called again on later frames.
void CSolvane::CallNamedLuaHandler(LuaHandler slot, const char* label)
{
    std::string& name = LuaHandlerName(slot);
    if (!name.empty() && CallLuaHandler(name)) {
        Log(LogLevel::Error, "[Lua] %s %s: %s", label, name.c_str(), m_lua->GetLastText().c_str());
        name.clear();
    }
}

void CSolvane::SetState(EngineState state)
{
    // Once loading has stopped the state is fixed: no later state change, handler or save request
    // happens.
    if (m_caret.state == State::LoadStopped) {
        return;
    }
    m_caret.SetState(state);
    if (m_touch) {
        // Touch hold is used only while waiting for a click with auto mode allowed.
        m_touch->SetUseTouchHold(m_autoModeAllowed && state == State::ClickWait);
    }
    switch (state) {
    case State::Run:
        // onClickWaitOut fires only when a click wait gives way to Run.
        if (m_caret.previousState == State::ClickWait) {
            CallNamedLuaHandler(LuaHandler::ClickWaitOut, "onClickWaitOut");
        }
        m_caret.ClearWait();
        HideClickWaitGlyph();
        break;
    // A click wait first fires onClickWaitIn and then shares Stopped's save request.
    case State::ClickWait: CallNamedLuaHandler(LuaHandler::ClickWaitIn, "onClickWaitIn"); [[fallthrough]];
    case State::Stopped:
        if (!IsSkipping()) {
            // No save is requested while skipping; with auto save mode 2 the request names
            // autosave.dat, otherwise it carries an empty name.
            m_saveData->SaveAfterFrame(SaveRequest{false, false, m_autoSaveMode == 2 ? "autosave.dat" : ""});
        }
        break;
    case State::Hide: RunEvent(GetEngineEventBlock(EngineEvent::HideIn)); break;
    case State::Backlog: RunEvent(GetEngineEventBlock(EngineEvent::BacklogIn)); break;
    case State::Exit: m_saveData->SaveAfterFrame(SaveRequest{false, true, std::string()}); break;
    default: break;
    }
}

// Returns to the state the caret recorded before the current one; the queued layer events run in
// reverse of their queue order.
void CSolvane::RestoreState()
{
    const EngineState old = m_caret.state;
    m_caret.state = m_caret.previousState;
    if (m_touch) {
        m_touch->SetUseTouchHold(m_autoModeAllowed && m_caret.state == State::ClickWait);
    }
    std::deque<CScriptBlock> queued;
    // Swapped out first, so events queued while these run wait for a later restore instead of
    // growing this loop.
    queued.swap(m_queuedLayerEvents);
    for (auto event = queued.rbegin(); event != queued.rend(); ++event) {
        RunEvent(*event);
    }
    // The leave events of hide and backlog run after the queued events.
    if (old == State::Hide) {
        RunEvent(GetEngineEventBlock(EngineEvent::HideOut));
    } else if (old == State::Backlog) {
        RunEvent(GetEngineEventBlock(EngineEvent::BacklogOut));
    }
}

// Turning on is refused unless allowed or forced; turning off always applies, and a call that
// changes nothing returns before any variable or event.
void CSolvane::SetAutoMode(bool on, bool forced)
{
    if (on == m_autoMode || (on && !forced && !m_autoModeAllowed)) {
        return;
    }
    m_autoMode = on;
    // operator[] makes an empty indicator for a layer that has none, and an empty path shows or
    // hides nothing.
    const CIconInfo& indicator = m_autoModeIndicators[m_currentMessageLayerName];
    if (on && indicator.shown && !indicator.path.empty()) {
        SetLayerVisible(indicator.path, true);
    } else if (!on && !indicator.path.empty()) {
        SetLayerVisible(indicator.path, false);
    }
    m_variables->SetInt("s.status.automode", on ? 1 : 0);
    if (!on && !m_caret.AnyWaitFlag()) {
        // Only the auto-mode page wait ends here; a timed wait keeps its deadline.
        m_caret.deadline = 0;
    }
    RunEvent(GetEngineEventBlock(on ? EngineEvent::AutoModeIn : EngineEvent::AutoModeOut));
}

// Disallowing also ends both skips, each firing its out event if it was on.
void CSolvane::AllowSkip(bool allow)
{
    if (!allow) {
        SetCommandSkip(false, false);
        SetControlSkip(false);
    }
    m_skipAllowed = allow;
}

// Same gate as SetAutoMode: on needs permission or force, off always applies, and no change means
// no variable write or event.
void CSolvane::SetCommandSkip(bool on, bool forced)
{
    if (on == m_commandSkip || (on && !forced && !m_skipAllowed)) {
        return;
    }
    m_commandSkip = on;
    m_variables->SetInt("s.status.commandskip", on ? 1 : 0);
    RunEvent(GetEngineEventBlock(on ? EngineEvent::CommandSkipIn : EngineEvent::CommandSkipOut));
}

// Control skip has no forced path; Update switches it to follow the held key.
void CSolvane::SetControlSkip(bool on)
{
    if (on == m_controlSkip || (on && !m_skipAllowed)) {
        return;
    }
    m_controlSkip = on;
    m_variables->SetInt("s.status.controlskip", on ? 1 : 0);
    RunEvent(GetEngineEventBlock(on ? EngineEvent::ControlSkipIn : EngineEvent::ControlSkipOut));
}

// A frame with no input, deferred calls, Lua handler or script: only time, tweens, stage, sound
// and the debug server advance.
void CSolvane::UpdateModalFrame(std::uint32_t now)
{
    m_frameTime = now;
    UpdateAllTweens(now);
    m_stage->Update();
    m_playerFactory->Update();
    m_musicManager->UpdatePlayers();
    m_effectManager->UpdatePlayers();
    PollDebugServer();
}

void CSolvane::Update(std::uint32_t now)
{
    // A frame whose drawing was skipped did not write them.
    m_saveData->WriteDeferred();
    // The sound device is looked for once the first frame is out, unless a sound wanted it sooner.
    if (m_firstFrameDone) {
        // Reached only from the second Update on, since the flag is set after this check.
        m_playerFactory->OpenDevice();
    }
    m_firstFrameDone = true;
    m_frameTime = now;
    UpdateAllTweens(now);
    // Touch and key input are not read while a dialog is up.
    if (m_caret.state != State::Dialog) {
        if (m_touch) {
            m_touch->Update();
        }
        if (m_input) {
            m_input->Update(now);
        }
    }
    m_stage->Update();
    m_clickEventTaken = m_rolloverEventTaken = false;
    m_playerFactory->Update();
    m_musicManager->UpdatePlayers();
    m_effectManager->UpdatePlayers();
    ServeDebugging();

    // Swapped out so calls added by a deferred call run next frame rather than in this loop.
    std::vector<std::function<void()>> deferred;
    deferred.swap(m_deferredCalls);
    for (auto& call : deferred) {
        call();
    }
    CallNamedLuaHandler(LuaHandler::EnterFrame, "onEnterFrame");
    SyncVolumes();

    // Clearing m_lastMouseMoveTime hides the cursor once per idle spell; with a delay of 3000 and
    // a last move at 1000, it hides at now 4000. The unsigned subtraction also holds across a wrap
    // of now.
    if (m_cursorHideDelay != 0 && m_lastMouseMoveTime != 0 && now - m_lastMouseMoveTime >= m_cursorHideDelay) {
        if (m_window != nullptr) {
            platform::SetCursorVisible(false);
        }
        m_lastMouseMoveTime = 0;
    }

    // m_autoModeStopsOnClick chooses which key role ends auto mode.
    const std::int32_t stopAutoMode = m_autoModeStopsOnClick ? KeyRole::StopAutoModeOnClick : KeyRole::StopAutoMode;
    // Ending auto mode or command skip returns before the script loop, so that frame runs no
    // script.
    if (m_autoMode && IsRoleDecided(stopAutoMode)) {
        SetAutoMode(false, false);
        return;
    }
    if (m_commandSkip && IsRoleDecided(KeyRole::StopCommandSkip)) {
        SetCommandSkip(false, false);
        return;
    }
    // Control skip tracks the key: on while ControlSkip is held, off on release.
    const bool controlHeld = m_keyConfig->IsRoleDown(KeyRole::ControlSkip);
    if (!m_controlSkip && controlHeld) {
        SetControlSkip(true);
    } else if (m_controlSkip && !controlHeld) {
        SetControlSkip(false);
    }
    // The avoid keys work only while an avoid image is set.
    if (!m_avoidImage.empty()) {
        if (!m_avoid) {
            if (IsRoleDecided(KeyRole::AvoidOn)) {
                SetAvoid(true);
                return;
            }
        } else {
            if (IsRoleDecided(KeyRole::AvoidOff)) {
                SetAvoid(false);
            }
            // The script does not run behind the cover, not even in the frame it is lifted.
            return;
        }
    }
    RunLoop(now);
}

}  // namespace solvane
