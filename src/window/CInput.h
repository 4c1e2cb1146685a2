#pragma once

#include "platform/InputDevices.h"
#include "window/CInputBase.h"

#include <memory>

namespace solvane {

class CMultiTouchBase;

// Polls the keyboard, the mouse buttons and the first joystick of one window each frame, and
// answers queries only while that window is in front.
class CInput : public CInputBase {
public:
    // devices: what to poll; null uses the running system's.
    explicit CInput(std::uint32_t windowId, std::shared_ptr<platform::InputDevices> devices = nullptr);
    ~CInput() override;

    void Update(std::uint32_t now) override;
    void Clear() override;
    bool IsPush(int code) override;
    bool IsDown(int code) override;
    bool IsDownEdge(int code) override;
    bool IsUpEdge(int code) override;
    bool IsDecide(int code) override;
    bool IsMouseInRect(const TRect<float>& rect) override;
    bool IsMouseInClient() override;
    TPoint<float> GetMousePoint() override;
    TPoint<std::int32_t> GetMousePointInt() override;

    // Moves the system cursor to a point of the window's client area; true on failure.
    bool MoveCursor(int clientX, int clientY);

    // While the touch object reports a touch, the left button is not polled.
    void SetTouch(std::shared_ptr<CMultiTouchBase> touch);

private:
    enum class Query { Push, Down, DownEdge, UpEdge };
    bool Ask(int code, Query query);
    KeyState StateOf(int code) const;
    void RefreshMousePoint();
    void UpdateJoystick(std::uint32_t now);

    std::uint32_t m_window;
    std::shared_ptr<platform::InputDevices> m_devices;
    std::shared_ptr<CMultiTouchBase> m_touch;
    bool m_swapButtons = false;
    bool m_mousePointFixed = false;
    bool m_hasJoystick = false;
    int m_joystickSearch = 0;  // frames run before the joystick is looked for
    std::array<KeyState, 64> m_joyState{};
    std::array<std::uint32_t, 64> m_joyPressTime{};
};

}  // namespace solvane
