#pragma once

#include "app/CGameApplication.h"
#include "base/TPoint.h"
#include "window/CGameWindow.h"
#include "window/IMainWindowEngine.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace solvane {

// The one application object: the message loop and the game window; owns the engine and turns
// window messages into engine requests.
class CMainWindow : public CGameApplication, public CGameWindow {
public:
    using EngineFactory = std::function<std::shared_ptr<IMainWindowEngine>(CMainWindow& window)>;

    // The factory makes the engine when the window has been created.
    explicit CMainWindow(EngineFactory makeEngine);
    ~CMainWindow() override;

    bool Create(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const std::string& className,
                const std::string& title, std::uint32_t style, std::int32_t showCommand, CWindow* parent) override;
    bool OnMessage(const platform::Event& message) override;
    void Update() override;
    void Draw() override;
    // Reported on standard error and in the engine's log; then the program ends as a closed
    // window does, with the saves of a close.
    void OnOutOfMemory() override;

    // The handler registered on the engine's dialog window.
    bool OnModalLoopMessage(CWindow& window, const platform::Event& message);

    // Frames run on a second thread while the platform holds the main thread in a modal loop
    // (kind: what started it, never 0). X11 and Wayland never do, so nothing starts it there.
    void StartModalLoop(int kind);
    void StopModalLoop(int kind);
    int GetModalLoopKind() const { return m_modalLoopKind.load(); }

    IMainWindowEngine* GetEngine() const { return m_engine.get(); }

    // Create refused a window that had to be shrunk for the software renderer, and said so.
    bool IsRefusedForDesktopSize() const { return m_refusedForDesktopSize; }

private:
    void ModalLoopThread();
    void JoinModalLoop();
    void OnDestroy();
    void PostDestroy() { PostMessage(WindowMessage::Destroy); }
    bool OnKeyDown(const platform::Event& message);

    EngineFactory m_makeEngine;
    std::shared_ptr<IMainWindowEngine> m_engine;
    std::thread m_modalLoopThread;
    std::atomic<int> m_modalLoopKind{0};
    // The modal-loop thread met a failed allocation; the main thread ends the program.
    std::atomic<bool> m_modalOutOfMemory{false};
    bool m_togglingFullScreen = false;
    bool m_screenSaverMode = false;
    bool m_destroyed = false;
    bool m_refusedForDesktopSize = false;
    TPoint<std::int32_t> m_firstPointerPosition{0, 0};
};

}  // namespace solvane
