#include "app/CGameApplication.h"

#include "platform/Events.h"
#include "window/CWindow.h"

namespace solvane {

CGameApplication::CGameApplication() : m_fps(std::make_shared<CFps>(60))
{
}

int CGameApplication::Run()
{
    while (!m_quit) {
        platform::Event event;
        if (platform::PollEvent(event)) {
            // Events of no window (the system's quit request) go to the main window.
            CWindow* window = event.windowId != 0 ? CWindow::FromEvent(event) : GetMainWindow();
            if (window != nullptr) {
                window->WindowProc(event);
            }
            continue;
        }
        m_fps->Wait();
        Update();
        if (!m_fps->IsSkipDraw()) {
            Draw();
        }
    }
    return 0;
}

}  // namespace solvane
