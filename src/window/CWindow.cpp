/*
 * Creates and sizes top-level windows over the platform layer. It converts between client size and
 * outer size with a fixed frame model, and it passes each event through a keyed handler map before
 * the class's own OnMessage. Create pushes each parentless window onto WindowStack, and the front
 * one is the main window. The destructor takes the window off again. The stored screen size comes
 * from the desktop and is refreshed on display changes.
 */
#include "window/CWindow.h"

#include "platform/Video.h"

#include <algorithm>
#include <vector>

namespace solvane {

// Ordered by creation; GetMainWindow depends on the first parentless window staying at the front.
std::deque<CWindow*> WindowStack;

CWindow* GetMainWindow()
{
    return WindowStack.empty() ? nullptr : WindowStack.front();
}

CWindow::~CWindow()
{
    // The qualified call runs this class's Destroy and not any override.
    CWindow::Destroy();
    const auto found = std::find(WindowStack.begin(), WindowStack.end(), this);
    if (found != WindowStack.end()) {
        WindowStack.erase(found);
    }
}

void CWindow::FrameSize(std::uint32_t style, std::int32_t& frameWidth, std::int32_t& frameHeight)
{
    frameWidth = 0;
    frameHeight = 0;
    // Caption has two bits, and both must be set; a popup or a window without a caption gets no
    // frame.
    if ((style & WindowStyle::Popup) != 0 || (style & WindowStyle::Caption) != WindowStyle::Caption) {
        return;
    }
    // A fixed border of 3 pixels, a sizing border of 8, and a caption of 23 above the client.
    const std::int32_t border = (style & WindowStyle::ThickFrame) != 0 ? 8 : 3;
    frameWidth = 2 * border;
    frameHeight = 2 * border + 23;
}

void CWindow::RefreshScreenSize()
{
    int w = 0;
    int h = 0;
    // DesktopSize reports failure with true, and then the previous screen size stays.
    if (!platform::DesktopSize(w, h)) {
        m_screenWidth = w;
        m_screenHeight = h;
    }
}

bool CWindow::Create(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     const std::string& className, const std::string& title, std::uint32_t style,
                     std::int32_t showCommand, CWindow* parent)
{
    // Any existing window is dropped first; ClipChildren is always added to the stored style.
    CWindow::Destroy();
    style |= WindowStyle::ClipChildren;
    m_className = className;
    m_showCommand = showCommand;
    m_style = style;
    m_parent = parent;
    if (platform::InitVideo()) {
        return true;
    }
    RefreshScreenSize();
    std::int32_t outerWidth = m_screenWidth;
    std::int32_t outerHeight = m_screenHeight;
    // Either size being 0 makes the client area the full screen with no frame.
    if (width != 0 && height != 0) {
        FrameSize(style, m_frameWidth, m_frameHeight);
        outerWidth = width + m_frameWidth;
        outerHeight = height + m_frameHeight;
    } else {
        m_frameWidth = 0;
        m_frameHeight = 0;
    }
    if (outerWidth > m_screenWidth || outerHeight > m_screenHeight) {
        return true;
    }
    // On a 1920-wide screen with an outer width of 816, x becomes 552.
    if (x == kCentred) {
        x = (m_screenWidth - outerWidth) / 2;
    }
    if (y == kCentred) {
        y = (m_screenHeight - outerHeight) / 2;
    }
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    m_aspectRatio = static_cast<float>(width) / static_cast<float>(height);

    platform::Window::Options options;
    options.title = title;
    // The platform size is the client size, or the screen size when either size was 0.
    options.width = outerWidth - m_frameWidth;
    options.height = outerHeight - m_frameHeight;
    options.frameless = (style & WindowStyle::Popup) != 0 || (style & WindowStyle::Caption) != WindowStyle::Caption;
    options.resizable = (style & WindowStyle::ThickFrame) != 0;
    options.hidden = showCommand == 0;
    options.openGl = m_forOpenGl;
    // The platform places the client area; the frame lies around it.
    options.x = x + m_frameWidth / 2;
    options.y = y + m_frameHeight - m_frameWidth / 2;
    m_handle = platform::Window::Create(options);
    if (!m_handle) {
        m_className.clear();
        return true;
    }
    m_handle->SetOwner(this);
    // Only parentless windows join WindowStack, so a child can never become the main window.
    if (parent == nullptr) {
        WindowStack.push_back(this);
    }
    return false;
}

int CWindow::Resize(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t style)
{
    // The frame sizes are written to the members even when no handle exists and 0 is returned.
    FrameSize(style, m_frameWidth, m_frameHeight);
    const std::int32_t outerWidth = width + m_frameWidth;
    const std::int32_t outerHeight = height + m_frameHeight;
    if (x == kCentred) {
        x = (m_screenWidth - outerWidth) / 2;
    }
    if (y == kCentred) {
        y = (m_screenHeight - outerHeight) / 2;
    }
    if (!m_handle) {
        return 0;
    }
    m_handle->SetStyle((style & WindowStyle::Popup) != 0 || (style & WindowStyle::Caption) != WindowStyle::Caption,
                       (style & WindowStyle::ThickFrame) != 0);
    m_handle->SetClientSize(width, height);
    m_handle->SetPosition(x + m_frameWidth / 2, y + m_frameHeight - m_frameWidth / 2);
    m_handle->Show();
    return 1;
}

void CWindow::Destroy()
{
    if (m_handle) {
        // Clearing the owner before the reset stops the platform window from pointing at this
        // object.
        m_handle->SetOwner(nullptr);
        m_handle.reset();
    }
    m_className.clear();
}

void CWindow::SetClientSize(std::int32_t width, std::int32_t height)
{
    if (m_handle) {
        m_handle->SetClientSize(width, height);
    }
}

void CWindow::AddMessageHandler(std::uintptr_t key, MessageHandler handler)
{
    // A handler added under an existing key replaces the old one at the same place in key order.
    m_handlers[key] = std::move(handler);
}

void CWindow::RemoveMessageHandler(std::uintptr_t key)
{
    m_handlers.erase(key);
}

bool CWindow::OnMessage(const platform::Event&)
{
    return true;
}

bool CWindow::WindowProc(const platform::Event& message)
{
    if (message.kind == platform::EventKind::DisplayChanged) {
        // The screen size is refreshed before any handler sees the event.
        RefreshScreenSize();
    }
    // A handler may remove itself or others while it runs: walk a copy of the keys.
    std::vector<std::uintptr_t> keys;
    keys.reserve(m_handlers.size());
    for (const auto& entry : m_handlers) {
        keys.push_back(entry.first);
    }
    for (std::uintptr_t key : keys) {
        const auto found = m_handlers.find(key);
        if (found == m_handlers.end()) {
            continue;
        }
        // The handler is copied so that it stays alive if it removes itself from the map.
        const MessageHandler handler = found->second;
        // The first handler that consumes the event stops the chain; OnMessage is then skipped.
        if (!handler(*this, message)) {
            return false;
        }
    }
    return OnMessage(message);
}

void CWindow::PostMessage(int code)
{
    if (m_handle) {
        // Without a handle the message is dropped.
        platform::PostEvent(m_handle->Id(), code);
    }
}

CWindow* CWindow::FromEvent(const platform::Event& message)
{
    return static_cast<CWindow*>(platform::Window::FindOwner(message.windowId));
}

}  // namespace solvane
