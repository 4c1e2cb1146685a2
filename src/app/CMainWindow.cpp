/*
 * The main window makes the engine once its platform window exists, turns window events into
 * engine calls, and drives the engine from the loop's Update and Draw. While a modal loop kind is
 * set, a second thread runs frames, and the next Update clears the kind and joins that thread
 * before the main frame uses the engine. A memory failure on that thread only sets an atomic flag,
 * which Update hands to OnOutOfMemory. OnDestroy saves once and quits, whichever path reaches it
 * first: a close, the engine's exit state or a memory failure.
 */
#include "app/CMainWindow.h"

#include "base/CDynamicVariables.h"
#include "platform/Video.h"
#include "window/CInputBase.h"
#include "window/CMessageBox.h"

#include <cstdio>
#include <new>

namespace solvane {
namespace {

constexpr int kVirtualKeyReturn = 0x0D;
constexpr int kVirtualKeyMenu = 0x12;
constexpr int kVirtualKeyF4 = 0x73;
constexpr int kVirtualKeyF10 = 0x79;
constexpr int kExitState = 14;
constexpr const char* kOutOfMemory = "メモリが足りなくなったため終了します。";

}  // namespace

CMainWindow::CMainWindow(EngineFactory makeEngine) : m_makeEngine(std::move(makeEngine))
{
}

CMainWindow::~CMainWindow()
{
    // The kind is cleared before the join so the modal thread's loop ends. The thread must be gone
    // before the engine it uses is reset, and the dialog handler keyed by this is removed.
    m_modalLoopKind = 0;
    JoinModalLoop();
    if (m_engine) {
        if (CWindow* dialog = m_engine->GetDialogWindow()) {
            dialog->RemoveMessageHandler(reinterpret_cast<std::uintptr_t>(this));
        }
    }
    m_engine.reset();
    CWindow::Destroy();
}

bool CMainWindow::Create(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         const std::string& className, const std::string& title, std::uint32_t style,
                         std::int32_t showCommand, CWindow* parent)
{
    // The base Create answers true on failure, and so does this one: no engine, a refused desktop
    // size or a failed Boot all answer true.
    if (CGameWindow::Create(x, y, width, height, className, title, style, showCommand, parent)) {
        return true;
    }
    CDynamicVariables& values = CDynamicVariables::Instance();
    SetFixedAspectRatio(values.GetBool("ini.FixedAspectRatio"));
    m_screenSaverMode = values.GetBool("ini.ScreenSaver");
    if (m_makeEngine) {
        m_engine = m_makeEngine(*this);
    }
    if (!m_engine) {
        return true;
    }
    if (m_engine->IsSoftwareRenderer()) {
        // A window that did not get the requested size is refused for the software renderer.
        if (GetWidth() != width || GetHeight() != height) {
            m_refusedForDesktopSize = true;
            CMessageBox::Show("", "デスクトップ解像度が不足しているため起動できません。", this);
            return true;
        }
        // The software renderer never gets a sizing border or a maximise box.
        Resize(x, y, width, height, GetStyle() & ~(WindowStyle::ThickFrame | WindowStyle::MaximizeBox));
    }
    if (CWindow* dialog = m_engine->GetDialogWindow()) {
        dialog->AddMessageHandler(
            reinterpret_cast<std::uintptr_t>(this),
            [this](CWindow& window, const platform::Event& message) { return OnModalLoopMessage(window, message); });
    }
    return m_engine->Boot();
}

void CMainWindow::OnDestroy()
{
    // The close paths can post more than one destroy; the save data is written once.
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    // A state of kExitState, which Update turns into a destroy, skips the save. Otherwise
    // "autosave.dat" is passed when the auto-save mode is non-zero, and an empty name when it is
    // zero.
    if (m_engine && m_engine->GetState() != kExitState) {
        m_engine->SaveOnClose(m_engine->GetAutoSaveMode() != 0 ? "autosave.dat" : "");
    }
    Quit();
}

bool CMainWindow::OnKeyDown(const platform::Event& message)
{
    // Reached only through OnMessage after its engine check, so m_engine is set here; in
    // screen-saver mode any key posts a destroy and is still handled below.
    if (m_screenSaverMode) {
        PostDestroy();
    }
    if (message.virtualKey == kVirtualKeyMenu || message.virtualKey == kVirtualKeyF10) {
        return false;  // never opens the system menu
    }
    if (!message.alt) {
        return true;
    }
    if (message.virtualKey == kVirtualKeyReturn) {
        if (message.repeat || m_engine->OnWindowButton(1)) {
            return false;
        }
        // The flag is set only for the length of the OnMaximize(false) call; meanwhile, Resized
        // and Maximized messages are not forwarded to the engine.
        m_togglingFullScreen = true;
        m_engine->OnMaximize(false);
        m_togglingFullScreen = false;
        return false;
    }
    if (message.virtualKey == kVirtualKeyF4) {
        if (!m_engine->OnWindowButton(0)) {
            PostDestroy();
        }
        return false;
    }
    return true;
}

bool CMainWindow::OnMessage(const platform::Event& message)
{
    using platform::EventKind;
    // Runs for every message, even with no engine; a posted destroy is handled before the engine
    // check, so a window without an engine still quits.
    KeepAspectOnResize(message);
    if (message.kind == EventKind::Posted && message.code == WindowMessage::Destroy) {
        OnDestroy();
        return false;
    }
    if (!m_engine) {
        return true;
    }
    platform::Window* handle = GetHandle();
    switch (message.kind) {
    case EventKind::Resized:
        // Resizes during a modal loop or the full-screen toggle, or while maximised or minimised,
        // do not reach OnResize.
        if (m_modalLoopKind == 0 && !m_togglingFullScreen && handle != nullptr && !handle->IsMaximized() &&
            !handle->IsMinimized()) {
            m_engine->OnResize();
        }
        return true;
    case EventKind::Maximized:
        // The platform maximised already: a request the engine takes is undone.
        if (m_engine->OnWindowButton(1)) {
            if (handle != nullptr) {
                handle->Restore();
            }
            return false;
        }
        if (m_modalLoopKind == 0 && !m_togglingFullScreen) {
            m_engine->OnMaximize(true);
        }
        return true;
    case EventKind::Minimized:
        if (m_engine->OnWindowButton(2)) {
            if (handle != nullptr) {
                handle->Restore();
            }
            return false;
        }
        return true;
    case EventKind::Exposed:
        if (m_engine->GetPowerSavingMode() != 0) {
            m_engine->SetPowerSavingMode(2);
        }
        return true;
    case EventKind::Quit:
        // The system asks the program to end (SIGTERM, SIGINT, the session's end): no script may
        // keep it, whatever runs or waits on screen; it ends as a closed window does.
        PostDestroy();
        return true;
    case EventKind::Close:
        if (m_engine->OnWindowButton(0)) {
            return false;
        }
        PostDestroy();
        return true;
    case EventKind::KeyDown: return OnKeyDown(message);
    case EventKind::MouseDown:
        if (m_screenSaverMode) {
            PostDestroy();
        }
        return true;
    case EventKind::MouseMove:
        if (m_screenSaverMode) {
            // The first move records the pointer while the stored position is still (0, 0); a
            // later move to any other position ends the screen saver.
            if (m_firstPointerPosition.GetX() == 0 && m_firstPointerPosition.GetY() == 0) {
                m_firstPointerPosition = TPoint<std::int32_t>(message.x, message.y);
            } else if (m_firstPointerPosition.GetX() != message.x || m_firstPointerPosition.GetY() != message.y) {
                PostDestroy();
            }
        }
        if (m_engine->GetCursorHideDelay() != 0 && !m_engine->IsCursorHiddenByTag()) {
            // When the last-move time is zero, the cursor is made visible; then the move is
            // stamped with the engine's frame time.
            if (m_engine->GetLastMouseMoveTime() == 0) {
                platform::SetCursorVisible(true);
            }
            m_engine->SetLastMouseMoveTime(m_engine->GetFrameTime());
        }
        return true;
    case EventKind::Wheel:
        if (m_screenSaverMode) {
            PostDestroy();
        }
        if (CInputBase* input = m_engine->GetInput()) {
            input->AddWheelDelta(message.wheelDelta);
        }
        return true;
    default: return true;
    }
}

bool CMainWindow::OnModalLoopMessage(CWindow&, const platform::Event&)
{
    // The dialog's sizing and menus never hold the event loop here, so no modal frames start.
    return true;
}

void CMainWindow::Update()
{
    // Any modal loop ends at the start of a main frame, so the thread and this frame never drive
    // the engine at once.
    if (m_modalLoopKind != 0) {
        m_modalLoopKind = 0;
        JoinModalLoop();
    }
    // exchange reads and clears the flag in one step, so each failure on the modal thread is
    // handled once.
    if (m_modalOutOfMemory.exchange(false)) {
        OnOutOfMemory();
        return;
    }
    if (!m_engine) {
        return;
    }
    m_engine->Update(m_fps->GetNow());
    if (m_engine->GetState() == kExitState) {
        PostDestroy();
    }
    m_fps->SetFastForward(m_engine->IsSkipping());
}

void CMainWindow::Draw()
{
    if (m_engine) {
        m_engine->Render();
    }
}

void CMainWindow::StartModalLoop(int kind)
{
    // Kind 0, a loop already running or no engine starts nothing. The earlier thread is joined
    // because assigning to a joinable std::thread calls std::terminate.
    if (kind == 0 || m_modalLoopKind != 0 || !m_engine) {
        return;
    }
    JoinModalLoop();
    m_modalLoopKind = kind;
    m_modalLoopThread = std::thread([this] { ModalLoopThread(); });
}

void CMainWindow::StopModalLoop(int kind)
{
    if (kind == 0 || m_modalLoopKind != kind) {
        return;
    }
    m_modalLoopKind = 0;
    JoinModalLoop();
}

void CMainWindow::JoinModalLoop()
{
    if (m_modalLoopThread.joinable()) {
        m_modalLoopThread.join();
    }
}

void CMainWindow::ModalLoopThread()
{
    try {
        while (m_modalLoopKind != 0) {
            m_fps->Wait();
            m_engine->UpdateModalFrame(m_fps->GetNow());
            if (!m_fps->IsSkipDraw()) {
                m_engine->Render();
            }
        }
    } catch (const std::bad_alloc&) {
        // The loop ends here; the next main Update turns the flag into OnOutOfMemory.
        m_modalOutOfMemory = true;
    }
}

void CMainWindow::OnOutOfMemory()
{
    // The message goes to stderr first; another allocation failure in the engine's report or the
    // save is swallowed, and Quit still ends the loop.
    std::fputs(kOutOfMemory, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    try {
        if (m_engine) {
            m_engine->ReportOutOfMemory();
        }
        OnDestroy();
    } catch (const std::bad_alloc&) {
        // Nothing more can be done in order; the loop still ends.
    }
    Quit();
}

}  // namespace solvane
