#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace solvane {

class CMixer;

// Stands in for the sound device when none opens: polled once per frame, it mixes as many frames
// as the clock says a device would have played and drops them. Cursors, ends, fades and waits
// then move as with a device, only nothing is heard.
class CSilentOutput {
public:
    // A longer gap (the process was stopped or held) is mixed as this much: the sounds go on
    // where they were rather than costing the frame the mixing of the whole gap.
    static constexpr std::uint32_t MaxCatchUpMilliseconds = 1000;

    explicit CSilentOutput(std::shared_ptr<CMixer> mixer);
    CSilentOutput(const CSilentOutput&) = delete;
    CSilentOutput& operator=(const CSilentOutput&) = delete;

    // Mixes the frames due since the last call (the first call only starts the clock).
    void Update();

private:
    std::shared_ptr<CMixer> m_mixer;
    bool m_started = false;
    std::uint32_t m_lastTime = 0;
    std::uint64_t m_elapsedMilliseconds = 0;
    std::uint64_t m_renderedFrames = 0;
    std::vector<float> m_scratch;
};

}  // namespace solvane
