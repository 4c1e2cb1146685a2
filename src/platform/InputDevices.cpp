/*
 * Reads the keyboard, mouse, cursor, window size and first joystick through SDL for the input
 * object's per-frame polling. ReadKeys turns SDL's scancode state and mouse buttons into the 256
 * Windows virtual-key flags. The cursor and size calls look a window up by its SDL id and answer
 * true when it is gone. OpenJoystick opens a device once and starts SDL's joystick subsystem only
 * for as long as one is held. ReadJoystick then refreshes and scales its state on each call, and
 * the destructor closes it.
 */
#include "platform/InputDevices.h"

#include "platform/PressLatch.h"
#include "platform/VirtualKeys.h"

#include <SDL.h>

namespace solvane::platform {
namespace {

// Only the four straight and four diagonal positions map to angles; centred, and any other
// combination of bits, reads as 0xFFFFFFFF.
std::uint32_t HatAngle(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
    }
}

class SystemInputDevices final : public InputDevices {
public:
    ~SystemInputDevices() override
    {
        if (m_joystick != nullptr) {
            SDL_JoystickClose(m_joystick);
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        }
    }

    bool IsForeground(std::uint32_t windowId) const override
    {
        SDL_Window* focus = SDL_GetKeyboardFocus();
        return focus != nullptr && SDL_GetWindowID(focus) == windowId;
    }

    void ReadKeys(std::array<bool, 256>& down) const override
    {
        down.fill(false);
        // Without SDL video there is no keyboard state to read: every key reads as up, and no
        // latched presses are taken.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
            return;
        }
        // Pumping refreshes the array SDL_GetKeyboardState returns, so it reflects this frame's
        // events.
        SDL_PumpEvents();
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        for (int scancode = 0; scancode < count; ++scancode) {
            if (keys[scancode] == 0) {
                continue;
            }
            // Each pressed scancode sets both its left- or right-specific code and its generic
            // one, as for Left Shift and Shift. A code of 0 or one outside 1-255 sets nothing.
            const int specific = VirtualKeyOfScancode(scancode, false);
            const int generic = VirtualKeyOfScancode(scancode, true);
            if (specific > 0 && specific < 256) {
                down[static_cast<std::size_t>(specific)] = true;
            }
            if (generic > 0 && generic < 256) {
                down[static_cast<std::size_t>(generic)] = true;
            }
        }
        // The mouse entries are written after the keys, so they hold the button state whatever a
        // scancode mapped there set.
        const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
        down[1] = (buttons & SDL_BUTTON_LMASK) != 0;
        down[2] = (buttons & SDL_BUTTON_RMASK) != 0;
        down[4] = (buttons & SDL_BUTTON_MMASK) != 0;
        down[5] = (buttons & SDL_BUTTON_X1MASK) != 0;
        down[6] = (buttons & SDL_BUTTON_X2MASK) != 0;
        // Runs last, on the full array of keys and buttons.
        TakeLatchedPresses(down);
    }

    bool CursorPosition(std::uint32_t windowId, int& x, int& y) const override
    {
        SDL_Window* window = SDL_GetWindowFromID(windowId);
        if (window == nullptr) {
            return true;
        }
        if (SDL_GetMouseFocus() == window) {
            // The window's own view, kept by its motion events; while a button is held it follows
            // the pointer beyond the window's edges too. On X11 the global query is refreshed by
            // raw device motion only, and misses moves that no device made (a warped pointer, as
            // desktop automation moves it).
            SDL_GetMouseState(&x, &y);
            return false;
        }
        // The pointer is not the window's: where it is on the desktop, in the window's client
        // pixels (outside them).
        int gx = 0;
        int gy = 0;
        int wx = 0;
        int wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(window, &wx, &wy);
        // Example: the pointer at desktop (900, 300) with the window at (800, 200) gives (100,
        // 100); a pointer left of the window gives a negative x.
        x = gx - wx;
        y = gy - wy;
        return false;
    }

    bool MoveCursor(std::uint32_t windowId, int x, int y) override
    {
        SDL_Window* window = SDL_GetWindowFromID(windowId);
        if (window == nullptr) {
            return true;
        }
        SDL_WarpMouseInWindow(window, x, y);
        return false;
    }

    bool ClientSize(std::uint32_t windowId, int& width, int& height) const override
    {
        SDL_Window* window = SDL_GetWindowFromID(windowId);
        if (window == nullptr) {
            return true;
        }
        SDL_GetWindowSize(window, &width, &height);
        return false;
    }

    bool SwapButtons() const override { return false; }

    bool OpenJoystick() override
    {
        // Answers true at once when a joystick is already held, without opening a second one.
        if (m_joystick != nullptr) {
            return true;
        }
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
            return false;
        }
        for (int i = 0; i < SDL_NumJoysticks() && m_joystick == nullptr; ++i) {
            m_joystick = SDL_JoystickOpen(i);
        }
        if (m_joystick == nullptr) {
            // Quitting here keeps the subsystem started only while a joystick is held, which
            // matches the single quit in the destructor.
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
            return false;
        }
        return true;
    }

    bool ReadJoystick(JoystickState& state) override
    {
        // A device unplugged since OpenJoystick reads as failure; its handle stays open until
        // destruction.
        if (m_joystick == nullptr || SDL_JoystickGetAttached(m_joystick) == SDL_FALSE) {
            return false;
        }
        SDL_JoystickUpdate();
        state = JoystickState{};
        const int buttons = SDL_JoystickNumButtons(m_joystick);
        // Buttons, axes and hats beyond the 32, 8 and 4 slots of JoystickState are dropped.
        for (int b = 0; b < buttons && b < 32; ++b) {
            state.buttons[static_cast<std::size_t>(b)] = SDL_JoystickGetButton(m_joystick, b) != 0;
        }
        const int axes = SDL_JoystickNumAxes(m_joystick);
        for (int a = 0; a < axes && a < 8; ++a) {
            const int raw = SDL_JoystickGetAxis(m_joystick, a);
            // Negative values divide by 32768 and positive ones by 32767, so both ends reach
            // exactly -1000 and 1000. For example, 16384 gives 16384000 / 32767 = 500 after
            // truncation.
            state.axes[static_cast<std::size_t>(a)] = raw * 1000 / (raw < 0 ? 32768 : 32767);
        }
        const int hats = SDL_JoystickNumHats(m_joystick);
        for (int h = 0; h < hats && h < 4; ++h) {
            state.hats[static_cast<std::size_t>(h)] = HatAngle(SDL_JoystickGetHat(m_joystick, h));
        }
        return true;
    }

private:
    SDL_Joystick* m_joystick = nullptr;
};

}  // namespace

std::unique_ptr<InputDevices> CreateSystemInputDevices()
{
    return std::make_unique<SystemInputDevices>();
}

}  // namespace solvane::platform
