#include "engine/CSolvane.h"

#include "base/ITween.h"
#include "base/TweenTable.h"
#include "display/CLinkableTextLayer.h"
#include "display/CSolvaneLayer.h"
#include "display/CStage.h"
#include "engine/CSolvaneHttp.h"
#include "engine/CSolvaneVariables.h"
#include "media/movie/CVideo.h"
#include "media/render/CGpuRenderer.h"
#include "media/render/CSurfaceManager.h"
#include "media/render/IGraphicsRenderer.h"
#include "save/CSaveData.h"
#include "window/CDialog.h"
#include "window/CGameWindow.h"
#include "window/CWindow.h"

namespace solvane {

void CSolvane::ResetStage()
{
    CStage& stage = *m_stage;
    stage.SetRootLayer(std::make_shared<CSolvaneLayer>(stage.GetRenderer(), stage.GetSurfaceManager()));
    auto& tweenIds = stage.GetLayerTweens();
    for (const auto& [name, entry] : stage.GetMessageLayers()) {
        const auto tweens = tweenIds.find(name);
        if (tweens == tweenIds.end()) {
            continue;
        }
        for (const std::int32_t id : tweens->second) {
            if (ITween* tween = FindTweenById(id)) {
                tween->Stop();
            }
        }
    }
    stage.GetMessageLayers().clear();
    stage.GetUIObjects().clear();
    tweenIds.clear();
    stage.SelectMessageLayer("backlog", 0);
    stage.SelectMessageLayer(std::string(), 0);
}

bool CSolvane::IsSoftwareRenderer() const
{
    return m_stage->IsSoftwareRendering();
}

void CSolvane::Render()
{
    m_stage->Render();
    // The saves of this frame's state change, now that the player sees it.
    m_saveData->WriteDeferred();
}

int CSolvane::GetPowerSavingMode() const
{
    return m_stage->GetPowerSaving();
}

void CSolvane::SetPowerSavingMode(int mode)
{
    m_stage->SetPowerSaving(mode);
}

bool CSolvane::OnWindowButton(int button)
{
    const auto found = m_windowButtonHandlers.find(button);
    const CScriptBlock& handler =
        found != m_windowButtonHandlers.end() ? found->second : GetEngineEventBlock(EngineEvent::WindowButton);
    if (found == m_windowButtonHandlers.end() && handler.name.empty()) {
        return false;
    }
    if (m_avoid) {
        if (m_avoidButtonMode == 0) {
            return true;
        }
        if (m_avoidButtonMode == 1) {
            return false;
        }
        if (m_avoidButtonMode == 2) {
            SetAvoid(false);  // leaves avoid mode, so the script may run again
        }
    }
    switch (m_caret.state) {
    case State::Hide:
        RestoreState();
        LeaveHideMode();
        break;
    case State::Backlog:
        RestoreState();
        LeaveBacklogMode();
        break;
    case State::Movie:
        m_stage->GetVideo()->Stop();
        RestoreState();
        break;
    case State::Http:
        // The request ends with the wait; left running it would block every later one.
        GetHttp().Cancel();
        RestoreState();
        break;
    case State::Dialog:
        OnDialogClosed(0, std::string());
        m_dialog->Destroy();
        break;
    default:
        if (m_stage->GetTransitionState() != CStage::kNoTransition) {
            FinishTransition();
        }
        break;
    }
    m_variables->SetInt("s.status.windowbutton", button);
    return !RunEvent(handler);
}

void CSolvane::OnResize()
{
    // The software renderer keeps its buffer; the window scales what it presents.
    if (m_stage->IsSoftwareRendering()) {
        return;
    }
    const auto& surfaces = m_stage->GetSurfaceManager();
    surfaces->StopThread();
    // The result is not needed: a renderer that cannot take the new size keeps drawing the old one.
    if (const auto gpu = std::dynamic_pointer_cast<CGpuRenderer>(m_stage->GetRenderer())) {
        gpu->ResetForWindow(m_window != nullptr ? m_window->GetHandle() : nullptr);
    }
    surfaces->StartThread();
    if (m_stage->GetTransitionState() != CStage::kNoTransition) {
        m_stage->MarkBackPageDirty();
    }
    m_stage->UpdateViewport();
    // The ime tag's text field follows the screen's new place and scale.
    if (m_textField) {
        PlaceTextField(std::string());
    }
}

void CSolvane::OnMaximize(bool byMaximize)
{
    if (m_stage->IsSoftwareRendering()) {
        return;
    }
    if (!byMaximize || m_variables->GetInt("s.enablemaximizedwindow") == 0) {
        if (auto* window = dynamic_cast<CGameWindow*>(m_window)) {
            window->ToggleFullScreen();
        }
    }
    OnResize();
}

}  // namespace solvane
