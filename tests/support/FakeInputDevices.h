/*
 * Stands in for the platform input devices with public fields a test writes directly. Each query
 * override copies those fields out and ignores its std::uint32_t argument. MoveCursor writes the
 * cursor fields back, so a later CursorPosition reads the moved point.
 */
#pragma once

#include "platform/InputDevices.h"

namespace solvane::test {

// Input devices whose keys, cursor, focus and joystick a test sets by hand.
class FakeInputDevices : public platform::InputDevices {
public:
    std::array<bool, 256> keys{};
    bool foreground = true;
    int cursorX = 10;
    int cursorY = 10;
    // Counts MoveCursor calls, whatever point they move to.
    int cursorMoves = 0;
    int clientWidth = 640;
    int clientHeight = 480;
    bool joystick = false;
    platform::JoystickState joy;

    bool IsForeground(std::uint32_t) const override { return foreground; }
    void ReadKeys(std::array<bool, 256>& down) const override { down = keys; }
    bool CursorPosition(std::uint32_t, int& x, int& y) const override
    {
        x = cursorX;
        y = cursorY;
        return false;
    }
    // A move puts the cursor there and is counted.
    bool MoveCursor(std::uint32_t, int x, int y) override
    {
        cursorX = x;
        cursorY = y;
        ++cursorMoves;
        return false;
    }
    bool ClientSize(std::uint32_t, int& width, int& height) const override
    {
        width = clientWidth;
        height = clientHeight;
        return false;
    }
    bool SwapButtons() const override { return false; }
    bool OpenJoystick() override { return joystick; }
    bool ReadJoystick(platform::JoystickState& state) override
    {
        // The stored state is copied even when joystick is false; only the returned flag tells
        // them apart.
        state = joy;
        return joystick;
    }
};

}  // namespace solvane::test
