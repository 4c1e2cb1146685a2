#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace solvane::platform {

// One reading of the first joystick: buttons, axes scaled to -1000..1000 (X, Y, Z, Rx, Ry, Rz,
// slider 0, slider 1) and hats in hundredths of a degree clockwise from up (0xFFFFFFFF centred).
struct JoystickState {
    std::array<bool, 32> buttons{};
    std::array<std::int32_t, 8> axes{};
    std::array<std::uint32_t, 4> hats{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

// What the input object polls once per frame. Tests hand in their own.
class InputDevices {
public:
    virtual ~InputDevices() = default;

    // The window has the keyboard focus (is in front).
    virtual bool IsForeground(std::uint32_t windowId) const = 0;

    // Down state of every Windows virtual-key code 0-255 (1, 2, 4, 5, 6 the mouse buttons; the
    // generic Shift, Ctrl and Alt codes as well as their left and right ones).
    virtual void ReadKeys(std::array<bool, 256>& down) const = 0;

    // The cursor in the window's client pixels (may lie outside the client area); true on failure.
    virtual bool CursorPosition(std::uint32_t windowId, int& x, int& y) const = 0;

    // Moves the system cursor to a point in the window's client pixels; true on failure (devices
    // without a cursor of their own cannot).
    virtual bool MoveCursor(std::uint32_t windowId, int x, int y) { return true; }

    // The window's client size in pixels; true on failure.
    virtual bool ClientSize(std::uint32_t windowId, int& width, int& height) const = 0;

    // The system swaps the primary and secondary buttons.
    virtual bool SwapButtons() const = 0;

    // The first attached joystick; false when there is none or it cannot be read.
    virtual bool OpenJoystick() = 0;
    virtual bool ReadJoystick(JoystickState& state) = 0;
};

// The devices of the running system (SDL keyboard, mouse and joystick).
std::unique_ptr<InputDevices> CreateSystemInputDevices();

}  // namespace solvane::platform
