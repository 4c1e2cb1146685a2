/*
 * Connects one window's finger events to the gesture tracking of CMultiTouchBase. The constructor
 * hangs a handler on the window, keyed by this object's address, and the destructor removes it
 * under the same key. The handler passes finger down, move and up to the base with the current
 * time and consumes them; it lets every other event go on.
 */
#include "window/CMultiTouch.h"

#include "base/SystemFunctions.h"
#include "platform/Video.h"
#include "window/CWindow.h"

namespace solvane {

CMultiTouch::CMultiTouch(CWindow& window) : m_window(window)
{
    // Finger events reach every window; the handler stays even before a screen is attached.
    m_window.AddMessageHandler(reinterpret_cast<std::uintptr_t>(this),
                               [this](CWindow&, const platform::Event& message) { return OnTouchMessage(message); });
    // The touch device is checked once, here; the handler is hung whether or not a device is
    // found.
    m_registered = platform::HasTouchDevice();
}

CMultiTouch::~CMultiTouch()
{
    m_window.RemoveMessageHandler(reinterpret_cast<std::uintptr_t>(this));
}

bool CMultiTouch::OnTouchMessage(const platform::Event& message)
{
    const auto id = static_cast<std::int32_t>(message.fingerId);
    const TPoint<std::int32_t> point(message.x, message.y);
    switch (message.kind) {
    case platform::EventKind::FingerDown: OnTouchDown(id, point, GetMilliseconds()); return false;
    case platform::EventKind::FingerMove: OnTouchMove(id, point, GetMilliseconds()); return false;
    case platform::EventKind::FingerUp: OnTouchUp(id, point, GetMilliseconds()); return false;
    default: return true;
    }
}

}  // namespace solvane
