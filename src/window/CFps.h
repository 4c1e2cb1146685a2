#pragma once

#include <cstdint>
#include <functional>

namespace solvane {

// Paces frames to a steady rate with whole-millisecond sleeps, carrying the fraction so the
// cadence does not drift; asks the caller to skip a draw when a frame is late.
class CFps {
public:
    explicit CFps(std::uint32_t framesPerSecond = 60);
    virtual ~CFps() = default;

    // Waits until the next frame is due; sets now, the skip-draw flag and the cadence.
    void Wait();

    std::uint32_t GetNow() const { return m_now; }
    bool IsSkipDraw() const { return m_skipDraw; }
    bool IsFastForward() const { return m_fastForward; }
    void SetFastForward(bool on) { m_fastForward = on; }
    float GetInterval() const { return m_interval; }

    // Test hooks: the millisecond clock and the sleep (empty functions restore the real ones).
    void SetClock(std::function<std::uint32_t()> now, std::function<void(std::uint32_t)> sleep);

private:
    std::uint32_t ReadClock() const;

    std::uint32_t m_framesPerSecond;
    float m_interval;
    std::uint32_t m_now = 0;
    std::uint32_t m_reference = 0;
    float m_carry = 0.0f;
    bool m_skipDraw = false;
    bool m_fastForward = false;
    std::function<std::uint32_t()> m_clock;
    std::function<void(std::uint32_t)> m_sleep;
};

}  // namespace solvane
