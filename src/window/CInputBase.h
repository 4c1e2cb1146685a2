#pragma once

#include "base/TPoint.h"
#include "base/TRect.h"

#include <array>
#include <cstdint>
#include <deque>

namespace solvane {

// Per-frame state of one key code.
enum KeyState : std::int32_t {
    KeyUp = 0,
    KeyPressed = 1,  // pressed this frame
    KeyHeld = 2,
    KeyRepeating = 3,  // held past the repeat delay
    KeyReleased = 4,  // released this frame
};

// The key-code space: Windows virtual-key codes 0-255 plus pseudo codes.
namespace InputKey {
constexpr int LeftButton = 1;
constexpr int RightButton = 2;
constexpr int WheelUp = 136;
constexpr int WheelDown = 137;
constexpr int TwoFingerTouch = 139;
constexpr int ThreeFingerTouch = 140;
constexpr int LongPress = 143;
constexpr int FlickUp = 151;
constexpr int FlickRight = 152;
constexpr int FlickDown = 153;
constexpr int FlickLeft = 154;
constexpr int PadButton = 256;
constexpr int PadAxis = 288;
constexpr int PadHat = 304;
constexpr int Count = 320;
}  // namespace InputKey

// The key table with injected-state queues, the repeat delay and the mouse point; polls nothing.
class CInputBase {
public:
    CInputBase();
    CInputBase(const CInputBase&) = delete;
    CInputBase& operator=(const CInputBase&) = delete;
    virtual ~CInputBase();

    virtual void Update(std::uint32_t now);
    virtual void Clear();
    virtual bool IsPush(int code);
    virtual bool IsDown(int code);
    virtual bool IsDownEdge(int code);
    virtual bool IsUpEdge(int code);
    virtual bool IsDecide(int code) = 0;
    virtual bool IsMouseInRect(const TRect<float>& rect);
    virtual bool IsMouseInClient();
    virtual TPoint<float> GetMousePoint();
    virtual TPoint<std::int32_t> GetMousePointInt();
    virtual std::uint32_t GetRepeatDelay() const { return m_repeatDelay; }
    virtual float GetMouseScale() const { return m_mouseScale; }
    virtual float GetMouseOffsetX() const { return m_mouseOffsetX; }
    virtual float GetMouseOffsetY() const { return m_mouseOffsetY; }
    virtual void SetRepeatDelay(std::uint32_t milliseconds) { m_repeatDelay = milliseconds; }
    virtual void SetMouseScale(float scale) { m_mouseScale = scale; }
    virtual void SetMouseOffset(float x, float y);
    virtual void SetKey(int code, bool down);
    virtual void PulseKey(int code);
    virtual void ReleaseKey(int code);
    virtual void SetMousePoint(const TPoint<std::int32_t>& point);

    // A wheel turn in units of 120 per notch (positive away from the user). Deltas are summed,
    // so touchpads that send fractions and fast spins that send several notches at once count
    // every whole notch: each becomes one pressed state of 136 or 137, the next one pending
    // until a query has taken the previous.
    void AddWheelDelta(int delta);

    // The state of a code 0-255 (tests and subclasses).
    KeyState GetState(int code) const;

protected:
    static bool IsKeyCode(int code) { return code >= 0 && code < 256; }
    static void Advance(KeyState& state, std::uint32_t& pressTime, bool down, std::uint32_t now,
                        std::uint32_t repeatDelay);
    void TakeQueuedStates();
    void TakePendingNotches();
    bool HasQueue(int code) const { return IsKeyCode(code) && !m_queue[static_cast<std::size_t>(code)].empty(); }
    KeyState& State(int code) { return m_state[static_cast<std::size_t>(code)]; }
    std::uint32_t& PressTime(int code) { return m_pressTime[static_cast<std::size_t>(code)]; }
    bool IsPushed(int code) const { return m_pushed[static_cast<std::size_t>(code)]; }

    TPoint<float> m_mousePoint{0.0f, 0.0f};
    TPoint<std::int32_t> m_mousePointInt{0, 0};

private:
    KeyState Last(int code);

    std::uint32_t m_repeatDelay = 500;
    float m_mouseScale = 1.0f;
    float m_mouseOffsetX = 0.0f;
    float m_mouseOffsetY = 0.0f;
    std::array<KeyState, 256> m_state{};
    std::array<std::uint32_t, 256> m_pressTime{};
    std::array<bool, 256> m_pushed{};
    std::array<std::deque<KeyState>, 256> m_queue;
    int m_wheelRemainder = 0;
    std::array<int, 2> m_pendingNotches{};
};

// The first input object made; the key configuration, touch, layers and the slider use it.
extern CInputBase* CurrentInput;

}  // namespace solvane
