/*
 * Holds each key code's state and lets callers inject input through per-code queues. Update takes
 * one queued state per code and one pending wheel notch per direction at a time, so every injected
 * edge lasts at least one frame. Advance is the state machine polled subclasses drive: Up,
 * Pressed, Held or Repeating, Released, Up. The first object constructed becomes CurrentInput
 * until it is destroyed.
 */
#include "window/CInputBase.h"

namespace solvane {

CInputBase* CurrentInput = nullptr;

CInputBase::CInputBase()
{
    Clear();
    // Later objects do not replace the first one as CurrentInput.
    if (CurrentInput == nullptr) {
        CurrentInput = this;
    }
}

CInputBase::~CInputBase()
{
    if (CurrentInput == this) {
        CurrentInput = nullptr;
    }
}

void CInputBase::TakeQueuedStates()
{
    for (std::size_t code = 0; code < m_queue.size(); ++code) {
        if (!m_queue[code].empty()) {
            // One state per Update: SetKey(code, true) queues Pressed then Held, giving a press
            // edge for one frame and held after it.
            m_state[code] = m_queue[code].front();
            m_queue[code].pop_front();
        }
    }
}

void CInputBase::TakePendingNotches()
{
    for (int i = 0; i < 2; ++i) {
        KeyState& state = State(InputKey::WheelUp + i);
        int& pending = m_pendingNotches[static_cast<std::size_t>(i)];
        // A pending notch is pressed only after the previous one was consumed back to KeyUp, so
        // each notch is its own press.
        if (state == KeyUp && pending > 0) {
            state = KeyPressed;
            --pending;
        }
    }
}

void CInputBase::Update(std::uint32_t)
{
    TakeQueuedStates();
    TakePendingNotches();
}

void CInputBase::Clear()
{
    // Queues, pending notches and the wheel remainder are left as they are.
    m_state.fill(KeyUp);
    m_pressTime.fill(0);
    m_pushed.fill(false);
}

KeyState CInputBase::GetState(int code) const
{
    return IsKeyCode(code) ? m_state[static_cast<std::size_t>(code)] : KeyUp;
}

bool CInputBase::IsPush(int code)
{
    const KeyState s = GetState(code);
    return s == KeyPressed || s == KeyRepeating;
}

bool CInputBase::IsDown(int code)
{
    const KeyState s = GetState(code);
    return s == KeyPressed || s == KeyHeld || s == KeyRepeating;
}

bool CInputBase::IsDownEdge(int code)
{
    return GetState(code) == KeyPressed;
}

bool CInputBase::IsUpEdge(int code)
{
    return GetState(code) == KeyReleased;
}

bool CInputBase::IsMouseInRect(const TRect<float>& rect)
{
    const TPoint<float> p = GetMousePoint();
    return rect.GetLeft() <= p.GetX() && p.GetX() <= rect.GetRight() && rect.GetTop() <= p.GetY() &&
           p.GetY() <= rect.GetBottom();
}

bool CInputBase::IsMouseInClient()
{
    return true;
}

TPoint<float> CInputBase::GetMousePoint()
{
    return m_mousePoint;
}

TPoint<std::int32_t> CInputBase::GetMousePointInt()
{
    return m_mousePointInt;
}

void CInputBase::SetMouseOffset(float x, float y)
{
    m_mouseOffsetX = x;
    m_mouseOffsetY = y;
}

KeyState CInputBase::Last(int code)
{
    std::deque<KeyState>& queue = m_queue[static_cast<std::size_t>(code)];
    // Returns the state the code ends in once its queue drains, then drops the Up and Held
    // entries, keeping only the edges. For example, the queue [Pressed, Held] returns Held and
    // becomes [Pressed]. A release then appends Released and Up, so a quick tap still shows both
    // edges.
    const KeyState last = queue.empty() ? m_state[static_cast<std::size_t>(code)] : queue.back();
    std::erase_if(queue, [](KeyState s) { return s == KeyUp || s == KeyHeld; });
    return last;
}

void CInputBase::SetKey(int code, bool down)
{
    if (!IsKeyCode(code)) {
        return;
    }
    const KeyState last = Last(code);
    std::deque<KeyState>& queue = m_queue[static_cast<std::size_t>(code)];
    if (down) {
        // A press while already down, or a release while already up, queues nothing.
        if (last != KeyPressed && last != KeyHeld) {
            queue.push_back(KeyPressed);
            queue.push_back(KeyHeld);
            m_pushed[static_cast<std::size_t>(code)] = true;
        }
    } else if (last != KeyReleased && last != KeyUp) {
        queue.push_back(KeyReleased);
        queue.push_back(KeyUp);
        m_pushed[static_cast<std::size_t>(code)] = false;
    }
}

void CInputBase::PulseKey(int code)
{
    if (!IsKeyCode(code)) {
        return;
    }
    Last(code);
    std::deque<KeyState>& queue = m_queue[static_cast<std::size_t>(code)];
    // A full tap is queued even while the key is down.
    queue.push_back(KeyPressed);
    queue.push_back(KeyReleased);
    queue.push_back(KeyUp);
}

void CInputBase::ReleaseKey(int code)
{
    if (!IsKeyCode(code)) {
        return;
    }
    std::deque<KeyState>& queue = m_queue[static_cast<std::size_t>(code)];
    // Queued edges are dropped, and the code reads KeyUp at the next Update.
    queue.clear();
    queue.push_back(KeyUp);
    m_pushed[static_cast<std::size_t>(code)] = false;
}

void CInputBase::SetMousePoint(const TPoint<std::int32_t>& point)
{
    m_mousePointInt = point;
    // Example: a point x of 100, an offset of 20 and a scale of 0.5 give 40.
    m_mousePoint = TPoint<float>((static_cast<float>(point.GetX()) - m_mouseOffsetX) * m_mouseScale,
                                 (static_cast<float>(point.GetY()) - m_mouseOffsetY) * m_mouseScale);
}

void CInputBase::AddWheelDelta(int delta)
{
    // A turn against the direction of the remainder starts counting afresh.
    if ((delta > 0 && m_wheelRemainder < 0) || (delta < 0 && m_wheelRemainder > 0)) {
        m_wheelRemainder = 0;
    }
    m_wheelRemainder += delta;
    // Every 120 units make one notch, and the rest carries over with its sign. For example, 60 and
    // then 60 give one notch. Then -240 first resets the remainder, giving two WheelDown notches:
    // one pressed now if the code is up, and one pending.
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder -= notches * 120;
    if (notches == 0) {
        return;
    }
    const int index = notches > 0 ? 0 : 1;
    int count = notches > 0 ? notches : -notches;
    KeyState& state = State(InputKey::WheelUp + index);
    if (state == KeyUp) {
        state = KeyPressed;
        --count;
    }
    m_pendingNotches[static_cast<std::size_t>(index)] += count;
}

void CInputBase::Advance(KeyState& state, std::uint32_t& pressTime, bool down, std::uint32_t now,
                         std::uint32_t repeatDelay)
{
    if (down) {
        if (state == KeyUp || state == KeyReleased) {
            state = KeyPressed;
            pressTime = now;
        } else {
            // Measured as a difference so that the clock wrapping past 2^32 does not fire it early.
            state = now - pressTime > repeatDelay ? KeyRepeating : KeyHeld;
        }
    } else {
        // Any down state becomes Released for one frame, then Up. A repeating key stays repeating
        // on every frame it remains down.
        state = (state == KeyPressed || state == KeyHeld || state == KeyRepeating) ? KeyReleased : KeyUp;
    }
}

}  // namespace solvane
