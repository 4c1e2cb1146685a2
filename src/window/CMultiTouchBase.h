/*
 * Declares the gesture tracker: the per-finger record, the settings, and the hooks that subclasses
 * override. By default every hook does nothing, there is no touch limit, long press is off, and
 * flicks need more than 40 pixels.
 */
#pragma once

#include "base/TPoint.h"

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

namespace solvane {

// Tracks the current touches and recognises one-finger touch and drag, two- and three-finger
// touches, long press and flicks; reports them through the hooks.
class CMultiTouchBase {
public:
    // One finger's state: start is where it went down, and downTime is when; both stay fixed while
    // current and currentTime follow each move.
    struct TouchRecord {
        TPoint<std::int32_t> current;
        std::uint32_t currentTime = 0;
        TPoint<std::int32_t> start;
        std::uint32_t startTime = 0;
        std::uint32_t downTime = 0;
        std::deque<std::pair<TPoint<std::int32_t>, std::uint32_t>> history;  // at most 99 entries
    };
    using TouchMap = std::map<std::int32_t, TouchRecord>;

    CMultiTouchBase() = default;
    virtual ~CMultiTouchBase() = default;

    // The long-press test, once per frame.
    virtual void Update();
    virtual TPoint<std::int32_t> GetGesturePoint() const { return m_gesturePoint; }
    virtual int GetTouchCount() const { return static_cast<int>(m_touches.size()); }
    // Returns the map by value, so callers get a snapshot.
    virtual TouchMap GetTouches() const { return m_touches; }
    virtual void SetMaxTouches(std::int32_t maxTouches) { m_maxTouches = maxTouches; }
    virtual void SetUseTouchHold(bool on) { m_useTouchHold = on; }
    virtual void SetFlickSensitivity(std::int32_t pixels) { m_flickSensitivity = pixels; }
    virtual void OnTouchDown(std::int32_t id, const TPoint<std::int32_t>& point, std::uint32_t time);
    virtual void OnTouchMove(std::int32_t id, const TPoint<std::int32_t>& point, std::uint32_t time);
    virtual void CancelAll();
    virtual void OnTouchUp(std::int32_t id, const TPoint<std::int32_t>& point, std::uint32_t time);

    int GetGestureCount() const { return m_gestureCount; }

protected:
    virtual void OnGestureBegin(int count) {}
    virtual void OnLongPress() {}
    virtual void OnGestureMove() {}
    virtual void OnGestureEnd(int count) {}
    virtual void OnFlick(int direction, const TPoint<std::int32_t>& from) {}

private:
    TouchMap m_touches;
    // (-1,-1) while the gesture has more than one finger; otherwise it follows the single finger.
    TPoint<std::int32_t> m_gesturePoint{-1, -1};
    // The number of fingers the current gesture began with, 0 between gestures and after a long
    // press.
    int m_gestureCount = 0;
    std::uint32_t m_lastDownTime = 0;
    bool m_longPressFired = false;
    // Negative means no limit on concurrent touches.
    std::int32_t m_maxTouches = -1;
    bool m_useTouchHold = false;
    // Negative turns flicks off.
    std::int32_t m_flickSensitivity = 40;
};

}  // namespace solvane
