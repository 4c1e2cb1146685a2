#include "window/CFps.h"

#include "base/SystemFunctions.h"
#include "platform/Clock.h"

#include <cmath>

namespace solvane {

CFps::CFps(std::uint32_t framesPerSecond)
    : m_framesPerSecond(framesPerSecond), m_interval(1000.0f / static_cast<float>(framesPerSecond))
{
}

void CFps::SetClock(std::function<std::uint32_t()> now, std::function<void(std::uint32_t)> sleep)
{
    m_clock = std::move(now);
    m_sleep = std::move(sleep);
}

std::uint32_t CFps::ReadClock() const
{
    return m_clock ? m_clock() : GetMilliseconds();
}

void CFps::Wait()
{
    m_now = ReadClock();
    if (m_fastForward) {
        m_reference = 0;
        m_skipDraw = false;
        return;
    }
    if (m_reference == 0) {
        m_reference = m_now;
        m_skipDraw = false;
        return;
    }
    const std::uint32_t elapsed = m_now - m_reference;
    if (elapsed >= 1000u) {
        // A stall re-anchors the cadence instead of running frames to catch up.
        m_carry = 0.0f;
        m_skipDraw = false;
        m_fastForward = false;
        m_reference = m_now;
        m_interval = 1000.0f / static_cast<float>(m_framesPerSecond);
        return;
    }
    const float left = m_interval + m_carry - static_cast<float>(elapsed);
    if (left < 0.0f) {
        // Late: the target moves on by one interval. Skipping every late draw would show
        // nothing for a second when every update is slow, so at most one draw in a row is shed.
        m_carry = m_interval + m_carry;
        m_skipDraw = !m_skipDraw;
        return;
    }
    if (left < 1.0f) {
        m_reference = m_now;
        m_carry = left;
        m_skipDraw = false;
        return;
    }
    const auto sleep = static_cast<std::uint32_t>(std::floor(left));
    if (m_sleep) {
        m_sleep(sleep);
    } else {
        platform::SleepMilliseconds(sleep);
    }
    const std::uint32_t after = ReadClock();
    m_reference = after;
    m_carry = left - static_cast<float>(after - m_now);
    m_now = after;
    m_skipDraw = false;
}

}  // namespace solvane
