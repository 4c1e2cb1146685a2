/*
 * A minimal engine: Boot only checks that the configured boot script opens, and Render presents an
 * all-black frame sized to the window's client area.
 */
#include "app/CBootstrapEngine.h"

#include "app/CDynamicVariables.h"
#include "app/CFileFactory.h"
#include "app/CGameWindow.h"

namespace solvane {

CBootstrapEngine::CBootstrapEngine(CGameWindow& window) : m_window(window) {}

bool CBootstrapEngine::Boot()
{
    CFileFactory files;
    const std::shared_ptr<CFile> file = files.CreateFile();
    const std::string boot = CDynamicVariables::Instance().GetString("ini.Boot");
    // Boot answers true on failure: an empty name, or neither the name nor its .iet form opening.
    // Open answers false on success, so the .iet form is tried only when the plain name fails.
    if (boot.empty() || (file->Open(boot) && file->Open(boot + ".iet"))) {
        return true;
    }
    file->Close();
    return false;
}

void CBootstrapEngine::Render()
{
    platform::Window* handle = m_window.GetHandle();
    if (handle == nullptr) {
        return;
    }
    const int width = handle->ClientWidth();
    const int height = handle->ClientHeight();
    if (width <= 0 || height <= 0) {
        return;
    }
    // Four zero bytes per pixel, rebuilt each frame, so a changed client size needs no extra step.
    m_backBuffer.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u, 0);
    handle->Present(m_backBuffer.data(), width, height, width * 4);
}

void CBootstrapEngine::OnMaximize(bool maximize)
{
    if (!maximize) {
        m_window.ToggleFullScreen();
    }
}

}  // namespace solvane
