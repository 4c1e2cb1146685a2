/*
 * Keeps one record per finger id and turns downs, moves and ups into gesture hooks. A gesture
 * begins with the first finger, or with extra fingers that land within 500 ms of the previous
 * down, and it ends when the last finger lifts. Update, called once per frame, can turn it into a
 * long press. After that the hooks stay silent until every finger is up. m_gestureCount links the
 * calls and is reset to 0 when each gesture ends.
 */
#include "window/CMultiTouchBase.h"

#include "base/SystemFunctions.h"

#include <cstdlib>
#include <vector>

namespace solvane {

void CMultiTouchBase::OnTouchDown(std::int32_t id, const TPoint<std::int32_t>& point, std::uint32_t time)
{
    // A limit of 2 ignores a third finger entirely while a two-finger gesture is on; that finger
    // gets no record, so its later moves and ups are dropped too.
    if (m_maxTouches >= 0 && m_gestureCount >= m_maxTouches) {
        return;
    }
    TouchRecord record;
    record.current = point;
    record.start = point;
    record.currentTime = time;
    record.startTime = time;
    record.downTime = time;
    m_touches[id] = record;
    if (m_longPressFired) {
        return;
    }
    const int n = GetTouchCount();
    if (n == 1) {
        m_gestureCount = 1;
        m_gesturePoint = point;
        OnGestureBegin(1);
    } else if (time - m_lastDownTime < 500u) {
        m_gestureCount = n;
        m_gesturePoint = TPoint<std::int32_t>(-1, -1);
        OnGestureBegin(n);
    }
    m_lastDownTime = time;
}

void CMultiTouchBase::OnTouchMove(std::int32_t id, const TPoint<std::int32_t>& point, std::uint32_t time)
{
    const auto found = m_touches.find(id);
    if (found == m_touches.end()) {
        return;
    }
    TouchRecord& record = found->second;
    // The history keeps earlier positions, not the new one; from the 100th move on, the oldest
    // entry is dropped.
    record.history.emplace_back(record.current, record.currentTime);
    if (record.history.size() > 99) {
        record.history.pop_front();
    }
    record.current = point;
    record.currentTime = time;
    if (!m_longPressFired && m_touches.size() == 1) {
        m_gesturePoint = point;
        OnGestureMove();
    }
}

void CMultiTouchBase::OnTouchUp(std::int32_t id, const TPoint<std::int32_t>&, std::uint32_t time)
{
    const auto found = m_touches.find(id);
    if (found == m_touches.end()) {
        return;
    }
    bool flicked = false;
    const TouchRecord& record = found->second;
    // A flick is tested only for a one-finger gesture lifted within 500 ms of its down. It
    // compares the current point with the oldest kept position.
    if (!m_longPressFired && m_flickSensitivity >= 0 && m_gestureCount == 1 && !record.history.empty() &&
        time - record.downTime <= 500u) {
        const TPoint<std::int32_t> h = record.history.front().first;
        if (h.GetX() >= 0 && h.GetY() >= 0) {
            const int dx = record.current.GetX() - h.GetX();
            const int dy = record.current.GetY() - h.GetY();
            // With sensitivity 40, oldest (100,100) and current (160,120) give dx 60 and dy 20, so
            // OnFlick(1). Negative dx gives 3, positive dy 2 and negative dy 0.
            if (std::abs(dx) > std::abs(dy) && std::abs(dx) > m_flickSensitivity) {
                OnFlick(dx > 0 ? 1 : 3, h);
                flicked = true;
            } else if (std::abs(dy) > m_flickSensitivity) {
                OnFlick(dy > 0 ? 2 : 0, h);
                flicked = true;
            }
        }
    }
    m_touches.erase(found);
    if (!m_touches.empty()) {
        return;
    }
    if (m_longPressFired) {
        m_longPressFired = false;
        return;
    }
    // A flick stands in for the gesture's end, so OnGestureEnd is not called after it.
    if (!flicked) {
        OnGestureEnd(m_gestureCount);
    }
    m_gestureCount = 0;
}

void CMultiTouchBase::CancelAll()
{
    // The ids are copied first because OnTouchUp erases records while the map would be walked. The
    // point passed is ignored, but the usual flick and end tests still run.
    std::vector<std::int32_t> ids;
    for (const auto& entry : m_touches) {
        ids.push_back(entry.first);
    }
    const std::uint32_t now = GetMilliseconds();
    for (std::int32_t id : ids) {
        OnTouchUp(id, TPoint<std::int32_t>(-1, -1), now);
    }
}

void CMultiTouchBase::Update()
{
    if (m_longPressFired || !m_useTouchHold || m_gestureCount != 1 || m_touches.empty()) {
        return;
    }
    const TouchRecord& t = m_touches.begin()->second;
    if (GetMilliseconds() - t.downTime <= 1000u) {
        return;
    }
    // Only the kept earlier positions are checked; any that strays more than 10 pixels on either
    // axis from the start cancels the long press.
    for (const auto& [point, time] : t.history) {
        if (std::abs(point.GetX() - t.start.GetX()) > 10 || std::abs(point.GetY() - t.start.GetY()) > 10) {
            return;
        }
    }
    OnLongPress();
    m_longPressFired = true;
    m_gestureCount = 0;
}

}  // namespace solvane
