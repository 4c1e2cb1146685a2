/*
 * Creates the window and, when that fails, tries once more with a smaller client that keeps the
 * requested aspect ratio and fits the desktop inside the frame. Full-screen toggling switches the
 * platform window between full screen and the size and place of Create. While the user sizes the
 * window by hand, each Resized event is corrected to the fixed aspect ratio. The client size
 * recorded at Create and after every Resized event is the reference that tells a hand sizing from
 * the window's own corrections.
 */
#include "window/CGameWindow.h"

#include <cmath>

namespace solvane {

bool CGameWindow::Create(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         const std::string& className, const std::string& title, std::uint32_t style,
                         std::int32_t showCommand, CWindow* parent)
{
    bool failed = CWindow::Create(x, y, width, height, className, title, style, showCommand, parent);
    // CWindow::Create returns true on failure. A zero height would make the ratio a division by
    // zero, so no retry is made then.
    if (failed && GetScreenWidth() > 0 && height != 0) {
        // The largest client of the same aspect ratio that fits the desktop.
        const std::int32_t availableWidth = GetScreenWidth() - GetFrameWidth();
        const std::int32_t availableHeight = GetScreenHeight() - GetFrameHeight();
        const float ratio = static_cast<float>(width) / static_cast<float>(height);
        std::int32_t newWidth = availableWidth;
        std::int32_t newHeight = availableHeight;
        // The desktop's wider side sets the limit. For example, with 1264×985 available and a 16:9
        // request, 1264/985 is less than 1.78, so the width stays 1264. The height becomes
        // floor(1264/1.78+0.5) = 711, centred at y = (1024-711)/2 on a 1024-high screen.
        if (static_cast<float>(availableWidth) / static_cast<float>(availableHeight) > ratio) {
            newWidth = static_cast<std::int32_t>(std::floor(static_cast<float>(availableHeight) * ratio + 0.5f));
            x = (GetScreenWidth() - newWidth) / 2;
            y = 0;
        } else {
            newHeight = static_cast<std::int32_t>(std::floor(static_cast<float>(availableWidth) / ratio + 0.5f));
            x = 0;
            y = (GetScreenHeight() - newHeight) / 2;
        }
        failed = CWindow::Create(x, y, newWidth, newHeight, className, title, style, showCommand, parent);
    }
    // Recording the created client size means a first Resized event of that same size is not taken
    // for user sizing.
    if (!failed) {
        m_lastClientWidth = GetHandle()->ClientWidth();
        m_lastClientHeight = GetHandle()->ClientHeight();
    }
    return failed;
}

void CGameWindow::ToggleFullScreen()
{
    platform::Window* handle = GetHandle();
    if (handle == nullptr) {
        return;
    }
    // A minimized window is restored first, so the switch applies to a visible window.
    if (handle->IsMinimized()) {
        handle->Restore();
    }
    if (!m_fullScreen) {
        m_fullScreen = true;
        handle->SetStyle(true, false);
        handle->SetFullScreen(true);
        handle->Raise();
        return;
    }
    // Back to the place and size of Create, not to where the user moved it.
    m_fullScreen = false;
    handle->Hide();
    handle->SetFullScreen(false);
    Resize(CWindow::GetX(), CWindow::GetY(), GetWidth(), GetHeight(), GetStyle());
}

void CGameWindow::CorrectToAspect(std::int32_t& width, std::int32_t& height, std::int32_t previousWidth,
                                  std::int32_t previousHeight, float aspectRatio, bool& lastHeightDriven)
{
    // Worked example, with a previous size of 800×450 and 16:9. If the proposal is 1000×450 after
    // a width-driven sizing, the width changed, so the height becomes 562. If the proposal is
    // 1000×600 after a height-driven sizing, the height changed, so the width becomes 1066. The
    // result is truncated, not rounded.
    const bool widthDriven = lastHeightDriven ? height == previousHeight : width != previousWidth;
    if (widthDriven) {
        height = static_cast<std::int32_t>(static_cast<float>(width) / aspectRatio);
    } else {
        width = static_cast<std::int32_t>(static_cast<float>(height) * aspectRatio);
    }
    lastHeightDriven = !widthDriven;
}

void CGameWindow::KeepAspectOnResize(const platform::Event& message)
{
    if (message.kind != platform::EventKind::Resized) {
        return;
    }
    platform::Window* handle = GetHandle();
    std::int32_t width = message.x;
    std::int32_t height = message.y;
    // Maximized and full-screen sizes are left as the platform made them. A resize that keeps the
    // last recorded size needs no correction.
    const bool userSizing = m_fixedAspectRatio && !m_fullScreen && !m_correcting && handle != nullptr &&
                            !handle->IsMaximized() && (width != m_lastClientWidth || height != m_lastClientHeight);
    if (userSizing) {
        CorrectToAspect(width, height, m_lastClientWidth, m_lastClientHeight, GetAspectRatio(), m_lastHeightDriven);
        if (width != message.x || height != message.y) {
            // The flag makes a Resized event raised from inside SetClientSize pass uncorrected,
            // instead of correcting again.
            m_correcting = true;
            handle->SetClientSize(width, height);
            m_correcting = false;
        }
    }
    // The corrected size is recorded even before the platform reports it. The event that follows
    // from SetClientSize then matches and is skipped.
    m_lastClientWidth = width;
    m_lastClientHeight = height;
}

bool CGameWindow::OnMessage(const platform::Event& message)
{
    // The aspect check ignores every event kind but Resized. The result is true for all kinds.
    KeepAspectOnResize(message);
    return true;
}

}  // namespace solvane
