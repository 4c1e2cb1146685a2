/*
 * Per-frame polling of one window's input. Update first applies injected states and wheel notches
 * from CInputBase, then polls each key code not driven by injection or touch, then the joystick.
 * Queries pass through Ask, which answers false unless the window is in front, and which consumes
 * wheel notches. The mouse point is read from the system at most once per Update, on first need,
 * unless injected input has fixed it.
 */
#include "window/CInput.h"

#include "window/CMultiTouchBase.h"

namespace solvane {
namespace {

// Hundredths of a degree to one of the four directions (0 left, 1 up, 2 right, 3 down).
int HatDirection(std::uint32_t angle)
{
    // Angles in hundredths of a degree, clockwise from up. For example, 9000 maps to 2 (right),
    // 18000 to 3 (down), 27000 to 0 (left), and 0 or 35000 to 1 (up).
    if (angle >= 22500 && angle < 31500) {
        return 0;
    }
    if (angle < 4500 || angle >= 31500) {
        return 1;
    }
    if (angle < 13500) {
        return 2;
    }
    return 3;
}

}  // namespace

CInput::CInput(std::uint32_t windowId, std::shared_ptr<platform::InputDevices> devices)
    : m_window(windowId), m_devices(devices ? std::move(devices) : platform::CreateSystemInputDevices())
{
    // The button swap is read once, here. A later system change is not seen until a new object is
    // made.
    m_swapButtons = m_devices->SwapButtons();
    Clear();
}

CInput::~CInput() = default;

void CInput::SetTouch(std::shared_ptr<CMultiTouchBase> touch)
{
    m_touch = std::move(touch);
}

bool CInput::MoveCursor(int clientX, int clientY)
{
    return m_devices->MoveCursor(m_window, clientX, clientY);
}

void CInput::Clear()
{
    CInputBase::Clear();
    m_joyState.fill(KeyUp);
    m_joyPressTime.fill(0);
}

void CInput::Update(std::uint32_t now)
{
    TakeQueuedStates();
    TakePendingNotches();
    m_mousePointFixed = false;
    std::array<bool, 256> down{};
    m_devices->ReadKeys(down);
    const bool touching = m_touch && m_touch->GetTouchCount() > 0;
    for (int code = 0; code < 256; ++code) {
        // The wheel codes are driven only by AddWheelDelta and TakePendingNotches, never by
        // polling.
        if (code == InputKey::WheelUp || code == InputKey::WheelDown) {
            continue;
        }
        // Injected input or an active touch owns these codes this frame. It also fixes the mouse
        // point, so RefreshMousePoint does not overwrite a point set with it.
        if (IsPushed(code) || HasQueue(code) || (code == InputKey::LeftButton && touching)) {
            m_mousePointFixed = true;
            continue;
        }
        int polled = code;
        // With swapped buttons, codes 1 and 2 read each other's physical button (3-1=2, 3-2=1).
        if (m_swapButtons && (code == 1 || code == 2)) {
            polled = 3 - code;
        }
        Advance(State(code), PressTime(code), down[static_cast<std::size_t>(polled)], now, GetRepeatDelay());
    }
    // The joystick is looked for from the second frame on: the system's device scan would hold
    // the first one back, and a press needs a frame before it anyway.
    if (m_joystickSearch < 2 && ++m_joystickSearch == 2) {
        m_hasJoystick = m_devices->OpenJoystick();
    }
    if (m_hasJoystick) {
        UpdateJoystick(now);
    }
}

void CInput::UpdateJoystick(std::uint32_t now)
{
    platform::JoystickState joy;
    if (!m_devices->ReadJoystick(joy)) {
        return;  // the codes keep their states this frame
    }
    // Joystick codes: 0-31 buttons, 32-47 axis directions past ±500, and 48-63 hats with four
    // directions each.
    std::array<bool, 64> active{};
    for (std::size_t b = 0; b < 32; ++b) {
        active[b] = joy.buttons[b];
    }
    // Axis order X, Y, Z, Rx, Ry, Rz, slider 0, slider 1; codes 288-303 as the pad table lays
    // them out (negative and positive directions).
    const auto& a = joy.axes;
    const bool axis[16] = {a[0] <= -500, a[1] <= -500, a[0] >= 500,  a[1] >= 500, a[2] <= -500, a[2] >= 500,
                           a[3] <= -500, a[4] <= -500, a[3] >= 500,  a[4] >= 500, a[5] <= -500, a[5] >= 500,
                           a[6] <= -500, a[6] >= 500,  a[7] <= -500, a[7] >= 500};
    for (std::size_t i = 0; i < 16; ++i) {
        active[32 + i] = axis[i];
    }
    for (std::size_t h = 0; h < 4; ++h) {
        // A hat whose low 16 bits are all set reports no direction and activates none of its
        // codes.
        if ((joy.hats[h] & 0xFFFFu) == 0xFFFFu) {
            continue;
        }
        active[48 + 4 * h + static_cast<std::size_t>(HatDirection(joy.hats[h]))] = true;
    }
    for (std::size_t i = 0; i < 64; ++i) {
        Advance(m_joyState[i], m_joyPressTime[i], active[i], now, GetRepeatDelay());
    }
}

KeyState CInput::StateOf(int code) const
{
    // Pad codes read the joystick arrays at code minus PadButton. All others read the base states.
    if (code >= InputKey::PadButton && code < InputKey::Count) {
        return m_joyState[static_cast<std::size_t>(code - InputKey::PadButton)];
    }
    return GetState(code);
}

bool CInput::Ask(int code, Query query)
{
    if (code < 0 || code >= InputKey::Count || !m_devices->IsForeground(m_window)) {
        return false;
    }
    // Mouse buttons count only while the cursor is over the client area.
    if ((code == InputKey::LeftButton || code == InputKey::RightButton) && !IsMouseInClient()) {
        return false;
    }
    const KeyState s = StateOf(code);
    bool answer = false;
    switch (query) {
    case Query::Push: answer = s == KeyPressed || s == KeyRepeating; break;
    case Query::Down: answer = s == KeyPressed || s == KeyHeld || s == KeyRepeating; break;
    case Query::DownEdge: answer = s == KeyPressed; break;
    case Query::UpEdge: answer = s == KeyReleased; break;
    }
    // Each wheel notch is seen by one query only.
    if (answer && query != Query::UpEdge && (code == InputKey::WheelUp || code == InputKey::WheelDown)) {
        // Setting the state back to KeyUp makes the next query false. It also lets
        // TakePendingNotches press the next pending notch at the following Update.
        State(code) = KeyUp;
    }
    return answer;
}

bool CInput::IsPush(int code)
{
    return Ask(code, Query::Push);
}
bool CInput::IsDown(int code)
{
    return Ask(code, Query::Down);
}
bool CInput::IsDownEdge(int code)
{
    return Ask(code, Query::DownEdge);
}
bool CInput::IsUpEdge(int code)
{
    return Ask(code, Query::UpEdge);
}

bool CInput::IsDecide(int code)
{
    // Injected input answers on release, polled input on press.
    return HasQueue(code) ? IsUpEdge(code) : IsDownEdge(code);
}

void CInput::RefreshMousePoint()
{
    if (m_mousePointFixed) {
        return;
    }
    int x = -1;
    int y = -1;
    // CursorPosition returns false on success. A window in the background or a failed read leaves
    // the point at (-1, -1).
    if (m_devices->IsForeground(m_window) && !m_devices->CursorPosition(m_window, x, y)) {
        CInputBase::SetMousePoint(TPoint<std::int32_t>(x, y));
    } else {
        m_mousePointInt = TPoint<std::int32_t>(-1, -1);
        m_mousePoint = TPoint<float>(-1.0f, -1.0f);
    }
    m_mousePointFixed = true;
}

bool CInput::IsMouseInRect(const TRect<float>& rect)
{
    RefreshMousePoint();
    return CInputBase::IsMouseInRect(rect);
}

bool CInput::IsMouseInClient()
{
    RefreshMousePoint();
    int w = 0;
    int h = 0;
    // ClientSize returns true on failure, and then the cursor is taken as outside. The (-1, -1)
    // point also fails the test.
    if (m_devices->ClientSize(m_window, w, h)) {
        return false;
    }
    const int x = m_mousePointInt.GetX();
    const int y = m_mousePointInt.GetY();
    return x >= 0 && y >= 0 && x <= w && y <= h;
}

TPoint<float> CInput::GetMousePoint()
{
    RefreshMousePoint();
    return m_mousePoint;
}

TPoint<std::int32_t> CInput::GetMousePointInt()
{
    RefreshMousePoint();
    return m_mousePointInt;
}

}  // namespace solvane
