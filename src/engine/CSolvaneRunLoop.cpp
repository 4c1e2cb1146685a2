#include "engine/CSolvane.h"
#include "engine/CSolvaneHttp.h"
#include "engine/CSolvaneInput.h"
#include "engine/CSolvaneKeyConfig.h"

#include "base/CSerializer.h"
#include "base/TweenTable.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneVariables.h"
#include "lua/CLua.h"
#include "media/movie/CVideo.h"
#include "media/sound/CSoundManager.h"
#include "platform/Events.h"
#include "save/CSaveData.h"
#include "window/CInput.h"
#include "window/CKeyConfig.h"
#include "window/CWindow.h"

#include <chrono>
#include <string_view>

namespace solvane {

namespace {

constexpr int kF5 = 116;

// A script that never waits still hears a stop request: after this much running in one frame the
// loop looks at the queue, and ends the frame only when a stop waits there, so that a script that
// merely runs long computes and shows exactly what it would have.
constexpr auto kLookForStopAfter = std::chrono::milliseconds(100);
constexpr std::uint32_t kStepsBetweenClockReads = 1024;

bool StopRequestedWhileRunning(std::chrono::steady_clock::time_point& lastLook)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook < kLookForStopAfter) {
        return false;
    }
    lastLook = now;
    return platform::IsQuitPending(WindowMessage::Destroy);
}

}  // namespace

CSolvane::ScriptView* CSolvane::CurrentScriptView()
{
    if (m_viewsGeneration != m_scriptGeneration) {
        m_scriptViews.clear();
        m_currentView = nullptr;
        m_viewsGeneration = m_scriptGeneration;
    }
    if (m_caret.file.empty()) {
        return nullptr;
    }
    if (m_currentView != nullptr && m_currentViewName == m_caret.file) {
        return m_currentView;
    }
    auto found = m_scriptViews.find(m_caret.file);
    if (found == m_scriptViews.end()) {
        // A missing script is not remembered: a later load files it.
        const BlockList* blocks = FindScript(m_caret.file);
        if (blocks == nullptr) {
            m_currentView = nullptr;
            return nullptr;
        }
        found = m_scriptViews.emplace(m_caret.file, ScriptView{blocks, {}, m_alreadyReadGeneration}).first;
    }
    m_currentView = &found->second;
    m_currentViewName = m_caret.file;
    return m_currentView;
}

void CSolvane::MarkRead(ScriptView& view, std::size_t index)
{
    if (view.read.size() <= index) {
        view.read.resize(view.blocks->size());
    }
    view.read[index] = 1;
}

// One pass in state 0; true when the frame ends.
bool CSolvane::RunDispatchStep(bool& stop)
{
    if (!m_caret.pending.empty()) {
        CScriptBlock block = std::move(m_caret.pending.front());
        m_caret.pending.pop_front();
        DispatchTag(std::move(block), false);
    } else {
        ScriptView* view = CurrentScriptView();
        const std::size_t index = static_cast<std::size_t>(m_caret.index);
        if (view != nullptr && m_caret.index >= 0 && index < view->blocks->size()) {
            const CScriptBlock& block = *(*view->blocks)[index];
            if (m_readTracking && block.name != std::string_view("alreadyread")) {
                if (view->readGeneration != m_alreadyReadGeneration) {
                    view->read.clear();
                    view->readGeneration = m_alreadyReadGeneration;
                }
                if (index < view->read.size() && view->read[index] != 0) {
                    if (!m_alreadyReadStatus) {
                        m_variables->SetInt("s.status.alreadyread", 1);
                        m_alreadyReadStatus = true;
                    }
                } else {
                    auto& read = m_alreadyRead[m_caret.file];
                    if (read.count(m_caret.index) == 0) {
                        if (!m_unreadSkipAllowed) {
                            const std::string file = m_caret.file;
                            const std::int32_t at = m_caret.index;
                            const std::uint64_t scripts = m_scriptGeneration;
                            SetCommandSkip(false, false);
                            if (m_caret.file != file || m_caret.index != at || m_scriptGeneration != scripts) {
                                return false;
                            }
                        }
                        m_alreadyRead[m_caret.file].insert(m_caret.index);
                        if (m_alreadyReadStatus) {
                            m_variables->SetInt("s.status.alreadyread", 0);
                            m_alreadyReadStatus = false;
                        }
                    } else if (!m_alreadyReadStatus) {
                        m_variables->SetInt("s.status.alreadyread", 1);
                        m_alreadyReadStatus = true;
                    }
                    MarkRead(*view, index);
                }
            }
            ++m_caret.index;
            // A handler may load files and move the caret: it gets a copy of the block.
            DispatchStored(block);
        } else if (PopCall()) {
            SetState(State::Exit);
            return true;
        }
    }
    if (m_caret.state == State::Exit) {
        return true;
    }
    if (m_caret.state != State::Run) {
        stop = true;
    }
    return false;
}

void CSolvane::EndDebugSkip()
{
    m_debugSkipTarget = 0;
    // The skip ran the tags without building the screen: the recorded blocks rebuild it, through
    // the same state a slot save holds, written and read back at once.
    CSerializer state;
    state.SetUntagged(true);
    m_saveData->WriteState(state, true);
    CSerializer reader;
    reader.SetUntagged(true);
    reader.Open(state.Finalize());
    m_saveData->RestoreState(reader, SaveFileHeader::kVersion);
    CallNamedLuaHandler(LuaHandler::DebugSkipOut, "luaOnDebugSkipOut");
}

// The right-click routine, hide mode and backlog mode, entered by their keys (when asked) or by
// a pending request: -1 nothing was entered, 0 the loop goes on, 1 the frame ends.
int CSolvane::RunModeEntries(bool keys)
{
    if (!m_inRightClick) {
        if ((keys && m_rightClickAllowed && IsRoleDecided(KeyRole::Cancel)) || m_rightClickRequested) {
            m_rightClickRequested = false;
            // A routine that cannot be called is not entered: the engine would otherwise
            // stay "in" it, with hide and backlog mode shut off, until some later return.
            if (!m_rightClickScript.empty() && !Call(m_rightClickScript, std::string(), false)) {
                m_inRightClick = true;
                m_rightClickDepth = 0;
                return 0;
            }
        }
    } else if ((keys && IsRoleDecided(KeyRole::LeaveRightClick)) || m_rightClickRequested) {
        m_rightClickRequested = false;
        while (m_rightClickDepth != 0) {
            PopCall();
        }
        Jump("leave", m_rightClickScript);
        return 0;
    }
    if (!m_inRightClick && ((keys && m_hideAllowed && IsRoleDecided(KeyRole::EnterHide)) || m_hideRequested)) {
        m_hideRequested = false;
        EnterHideMode();
        return 1;
    }
    // Role 5 is asked whenever this point is reached: it may take a wheel notch.
    const bool backlogKey = keys && IsRoleDecided(KeyRole::OpenBacklog);
    if (!m_inRightClick && ((m_backlogAllowed && backlogKey) || m_backlogRequested)) {
        m_backlogRequested = false;
        EnterBacklogMode();
        return 1;
    }
    return -1;
}

// One pass in states 1, 3 and 4; true when the frame ends.
bool CSolvane::RunWait(std::uint32_t now, bool& stop)
{
    const EngineState state = m_caret.state;
    if (m_debugSkipTarget != 0) {
        if (m_debugSkipTarget <= m_caret.index || state == State::Stopped) {
            EndDebugSkip();
            return true;
        }
        if (state == State::TimedWait) {
            SetState(State::Run);
            return false;
        }
    }
    if (state == State::ClickWait || state == State::Stopped) {
        CInputBase* input = m_input.get();
        for (auto* handlers : {&m_pushHandlers, &m_repeatPushHandlers}) {
            const bool repeat = handlers == &m_repeatPushHandlers;
            for (const auto& [key, event] : *handlers) {
                const bool pressed = input != nullptr && (repeat ? input->IsPush(key) : input->IsDecide(key));
                if (pressed && !RunEvent(event)) {
                    return true;
                }
            }
        }
        if (m_screenDirection != m_previousScreenDirection) {
            m_variables->SetInt("s.status.screendirection", m_screenDirection);
            m_variables->SetInt("s.status.screendirectionprevious", m_previousScreenDirection);
            m_previousScreenDirection = m_screenDirection;
            if (!RunEvent(GetEngineEventBlock(EngineEvent::DirectionChange))) {
                return false;
            }
        }
        const int entered = RunModeEntries(true);
        if (entered >= 0) {
            return entered != 0;
        }
        if (IsRoleDecided(KeyRole::StartAutoMode)) {
            SetAutoMode(true, false);
            return true;
        }
        if (IsRoleDecided(KeyRole::StartCommandSkip)) {
            SetCommandSkip(true, false);
            return true;
        }
        if (m_debugMode != 0 && input != nullptr && input->IsDecide(kF5)) {
            DebugReload();
        }
    } else if (m_rightClickRequested || m_hideRequested || m_backlogRequested) {
        // A timed wait has no key of its own to end it: the request ends it and is served now,
        // so that leaving the mode or the routine goes on with the script instead of coming
        // back to a wait that nothing ends.
        SetState(State::Run);
        const int entered = RunModeEntries(false);
        return entered > 0;
    }
    const auto& messageLayer = m_stage->GetCurrentMessageLayer();
    bool textShown = !messageLayer || messageLayer->IsShowTweenDone();
    if (state == State::ClickWait) {
        if (IsRoleDecided(KeyRole::Decide) || IsSkipping()) {
            if (textShown) {
                if (m_caret.AnyWaitFlag()) {
                    m_variables->SetInt("s.clickskip", 1);
                }
                SetState(State::Run);
                return false;
            }
            messageLayer->FinishShowTweens();
            m_variables->SetInt("s.clickskip", 1);
            // The glyph, the auto-mode deadline and a text wait start from the completed text now.
            textShown = messageLayer->IsShowTweenDone();
        }
        if (!m_caret.AnyWaitFlag() && textShown) {
            ShowClickWaitGlyph();
            if (m_caret.deadline == 0 && m_autoMode) {
                m_caret.deadline = now + static_cast<std::uint32_t>(m_variables->GetInt("s.automodewait"));
            }
        }
    }
    if (m_caret.deadline != 0 && m_caret.deadline < now) {
        bool held = false;
        if (m_autoMode) {
            for (const std::string& id : m_autoModeSyncList) {
                const auto sound = m_effectSoundIds.find(id);
                held = held || (sound != m_effectSoundIds.end() && m_effectManager->GetState(sound->second) == 1);
            }
        }
        if (!held) {
            SetState(State::Run);
            return false;
        }
    }
    bool done = false;
    if (m_caret.waitText) {
        done = textShown;
    } else if (m_caret.waitClear) {
        done = !messageLayer || messageLayer->IsClearTweenDone();
    } else if (m_caret.waitSound) {
        done = m_effectManager->GetState(m_caret.waitedSoundId) == 0;
    } else if (m_caret.waitMovie) {
        // Looked up anew each frame: the layer may have been deleted or replaced meanwhile.
        const auto layer =
            std::dynamic_pointer_cast<CSolvaneLayer>(m_stage->GetRootLayer()->FindLayer(m_caret.waitedLayerPath));
        done = !layer || !layer->IsVideoPlaying();
    }
    if (done) {
        SetState(State::Run);
        return false;
    }
    stop = true;
    return false;
}

void CSolvane::RunLoop(std::uint32_t now)
{
    bool stop = false;
    std::uint32_t steps = 0;
    auto lastLook = std::chrono::steady_clock::now();
    for (;;) {
        const EngineState state = m_caret.state;
        // A debug skip passes the waits it can end; a state that nothing in the loop leaves
        // ends the frame instead of spinning.
        if (stop && (m_debugSkipTarget == 0 || state >= State::Hide)) {
            return;
        }
        switch (state) {
        case State::Run:
            if (RunDispatchStep(stop)) {
                return;
            }
            if (++steps % kStepsBetweenClockReads == 0 && StopRequestedWhileRunning(lastLook)) {
                return;
            }
            break;
        case State::ClickWait:
        case State::Stopped:
        case State::TimedWait:
            if (RunWait(now, stop)) {
                return;
            }
            break;
        case State::Transition:
            if (IsRoleDecided(KeyRole::Decide) || IsSkipping()) {
                FinishTransition();
                m_variables->SetInt("s.clickskip", 1);
            }
            stop = true;
            break;
        case State::Hide:
            if (IsRoleDecided(KeyRole::LeaveHide)) {
                RestoreState();
                LeaveHideMode();
            }
            stop = true;
            break;
        case State::Backlog:
            if (IsRoleDecided(KeyRole::LeaveBacklog) || BacklogScrolledOut()) {
                RestoreState();
                LeaveBacklogMode();
            }
            stop = true;
            break;
        case State::Movie: {
            CVideo& video = *m_stage->GetVideo();
            if (!video.IsPlaying()) {
                RestoreState();
            } else if ((m_movieSkipMode == 1 && (IsRoleDecided(KeyRole::Decide) || IsSkipping())) ||
                       (m_movieSkipMode == 2 && IsRoleDecided(KeyRole::Cancel))) {
                video.Stop();
                RestoreState();
                m_variables->SetInt("s.clickskip", 1);
            }
            stop = true;
            break;
        }
        case State::Http:
            GetHttp().Poll();
            stop = true;
            break;
        case State::Exit: return;
        default: stop = true; break;
        }
    }
}

}  // namespace solvane
