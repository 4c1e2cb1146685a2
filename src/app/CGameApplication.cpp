#include "app/CGameApplication.h"

#include "platform/Events.h"
#include "window/CWindow.h"

#include <new>

namespace solvane {

CGameApplication::CGameApplication() : m_fps(std::make_shared<CFps>(60))
{
}

int CGameApplication::Run()
{
    while (!m_quit) {
        // A failed allocation (a script's data, a huge picture) is caught here, where the frame
        // it broke has unwound: the program still ends in order, with its saves, not by abort.
        try {
            Step();
        } catch (const std::bad_alloc&) {
            OnOutOfMemory();
        }
    }
    return 0;
}

void CGameApplication::Step()
{
    platform::Event event;
    if (platform::PollEvent(event)) {
        // Events of no window (the system's quit request) go to the main window.
        CWindow* window = event.windowId != 0 ? CWindow::FromEvent(event) : GetMainWindow();
        if (window != nullptr) {
            window->WindowProc(event);
        }
        return;
    }
    m_fps->Wait();
    Update();
    if (!m_fps->IsSkipDraw()) {
        Draw();
    }
}

}  // namespace solvane
